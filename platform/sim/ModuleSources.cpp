#include "platform/sim/ModuleSources.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <string_view>

namespace sim {

Reading Waveform::at(platform::Clock::duration t) {
    double seconds = std::chrono::duration<double>(t).count();
    Reading out{};
    for (int i = 0; i < 8; ++i) {
        double period = 4.0 + i * (5.0 / 7.0);
        double phase = i * 0.9;
        double value = 512.0 + 400.0 * std::sin(2.0 * std::numbers::pi * seconds / period + phase);
        out[static_cast<size_t>(i)] = static_cast<std::uint16_t>(std::lround(value));
    }
    return out;
}

struct FileSource::State {
    std::mutex mutex;
    std::string lastError;
    int failures = 0;
};

FileSource::FileSource(std::string path) : path_(std::move(path)), state_(std::make_shared<State>()) {}

std::optional<Reading> ParseReading(const std::string& text, std::string& why) {
    Reading out{};
    size_t count = 0;
    size_t i = 0;
    while (true) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i == text.size()) break;
        size_t start = i;
        unsigned long value = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            value = value * 10 + static_cast<unsigned long>(text[i] - '0');
            if (value > 65535) break;
            ++i;
        }
        bool endsWell = i == text.size() || std::isspace(static_cast<unsigned char>(text[i]));
        if (i == start || value > 65535 || !endsWell) {
            size_t end = start;
            while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
            // Built step by step: GCC 12 warns falsely on the chained form.
            std::string word = text.substr(start, std::min<size_t>(end - start, 20));
            why.assign(1, '"');
            why.append(word).append("\" is not a value 0..65535");
            return std::nullopt;
        }
        if (count == 8) {
            why = "more than eight values";
            return std::nullopt;
        }
        out[count++] = static_cast<std::uint16_t>(value);
    }
    if (count != 8) {
        why = "eight values are needed, found " + std::to_string(count);
        return std::nullopt;
    }
    return out;
}

namespace {

// Opens only a regular file: a FIFO or a device would block the read, or
// never end it.
std::FILE* OpenRegular(const std::string& path, std::string& why) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!ec && status.type() != std::filesystem::file_type::regular) {
        why = path + " is not a regular file";
        return nullptr;
    }
#ifdef _WIN32
    std::FILE* f = std::fopen(path.c_str(), "rb");
#else
    std::FILE* f = nullptr;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        why = path + " is not a regular file";
        return nullptr;
    }
    if (fd >= 0 && !(f = fdopen(fd, "rb"))) close(fd);
#endif
    if (!f) why = "cannot open " + path + ": " + std::strerror(errno);
    return f;
}

}  // namespace

std::optional<Reading> FileSource::operator()() const {
    std::string error;
    std::optional<Reading> reading;
    if (std::FILE* f = OpenRegular(path_, error)) {
        std::string text;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < 65536)
            text.append(buffer, n);
        bool failed = std::ferror(f) != 0;
        std::fclose(f);
        if (failed) {
            error = "cannot read " + path_;
        } else {
            reading = ParseReading(text, error);
            if (!reading) error.insert(0, path_ + ": ");
        }
    }
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->lastError = error;
    if (!reading) ++state_->failures;
    return reading;
}

std::string FileSource::lastError() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->lastError;
}

int FileSource::failures() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->failures;
}

namespace {

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t comma = line.find(',', start);
        fields.push_back(
            TrimBlanks(line.substr(start, comma == std::string_view::npos ? comma : comma - start)));
        if (comma == std::string_view::npos) return fields;
        start = comma + 1;
    }
}

// Digits, then optionally '.' and up to `decimals` digits, as thousandths;
// nothing for anything else.
std::optional<long long> Thousandths(std::string_view text, std::size_t decimals) {
    std::size_t i = 0;
    long long whole = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && i < 9)
        whole = whole * 10 + (text[i++] - '0');
    if (i == 0) return std::nullopt;
    long long fraction = 0;
    std::size_t places = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++places)
            if (places < 3) fraction = fraction * 10 + (text[i] - '0');
    }
    if (i != text.size() || places > decimals) return std::nullopt;
    for (std::size_t p = std::min<std::size_t>(places, 3); p < 3; ++p) fraction *= 10;
    return whole * 1000 + fraction;
}

}  // namespace

std::optional<std::vector<Reading>> ParseReplay(const std::string& text, std::string& why,
                                                std::vector<long long>* times) {
    static constexpr std::string_view kHeader = "ms,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8";
    std::vector<Reading> rows;
    std::string_view rest = text;
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);  // as spreadsheets save it
    for (int number = 1; !rest.empty() || number == 1; ++number) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto fail = [&](const std::string& problem) {
            why = "line " + std::to_string(number) + ": " + problem;
            return std::nullopt;
        };
        if (number == 1) {
            std::string header;
            for (char c : line) header += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (header.compare(0, kHeader.size(), kHeader) != 0 ||
                (header.size() > kHeader.size() && header[kHeader.size()] != ','))
                return fail("the header must begin ms,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8");
            continue;
        }
        if (TrimBlanks(line).empty()) continue;
        const auto fields = SplitFields(line);
        if (fields.size() < 9)
            return fail("a row needs the time and eight voltages, found " + std::to_string(fields.size()) +
                        " columns");
        const auto micros = Thousandths(fields[0], 3);
        if (!micros) return fail("\"" + std::string(fields[0].substr(0, 20)) + "\" is not a time in ms");
        Reading reading{};
        for (std::size_t ch = 0; ch < 8; ++ch) {
            const auto millivolts = Thousandths(fields[ch + 1], 3);
            const std::string column = "ch" + std::to_string(ch + 1);
            if (!millivolts)
                return fail(column + ": \"" + std::string(fields[ch + 1].substr(0, 20)) +
                            "\" is not volts with up to three decimals");
            const long long raw = (*millivolts * 1023 * 2 + 5000) / 10000;  // rounded, halves up
            if (raw > 65535)
                return fail(column + ": " + std::string(fields[ch + 1]) + " V is beyond the module's range");
            reading[ch] = static_cast<std::uint16_t>(raw);
        }
        rows.push_back(reading);
        if (times) times->push_back(*micros);
    }
    return rows;
}

struct ReplaySource::State {
    std::mutex mutex;
    std::vector<Reading> rows;
    std::vector<long long> micros;
    std::size_t next = 0;
};

std::optional<ReplaySource> ReplaySource::Load(const std::string& path, std::string& why) {
    std::FILE* f = OpenRegular(path, why);
    if (!f) return std::nullopt;
    std::string text;
    char buffer[65536];
    size_t n;
    constexpr size_t kMaxSize = size_t{64} << 20;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() <= kMaxSize)
        text.append(buffer, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed || text.size() > kMaxSize) {
        why = failed ? "cannot read " + path : path + " is larger than 64 MiB";
        return std::nullopt;
    }
    std::vector<long long> micros;
    auto rows = ParseReplay(text, why, &micros);
    if (!rows) {
        why.insert(0, path + " ");
        return std::nullopt;
    }
    ReplaySource source;
    source.state_ = std::make_shared<State>();
    source.state_->rows = std::move(*rows);
    source.state_->micros = std::move(micros);
    return source;
}

std::optional<Reading> ReplaySource::operator()() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->next == state_->rows.size()) return std::nullopt;
    return state_->rows[state_->next++];
}

std::optional<std::chrono::nanoseconds> ReplaySource::lastTime() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->next == 0) return std::nullopt;
    return std::chrono::microseconds(state_->micros[state_->next - 1]);
}

std::size_t ReplaySource::rows() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->rows.size();
}

}  // namespace sim
