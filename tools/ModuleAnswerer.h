// The input module's end of its serial protocol, with the faults of real
// hardware: bytes from the host go in, the module's replies come out through
// `send`, each when it is due. Shared by the module emulators, whatever link
// carries the bytes.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace module_emu {

// The whole of `path` when it is a regular file: a FIFO (or a device) named
// by mistake, or put in the file's place later, would block every reading.
inline bool readRegularFile(const std::string& path, std::string& text) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= 65536;
    char buffer[4096];
    ssize_t n;
    while (ok && (n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0)
            ok = false;
        else
            text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return ok;
}

using Reading = std::array<unsigned, 8>;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

constexpr unsigned char kPresenceQuery = 0x27;
constexpr unsigned char kReadCommand[9] = {0x5C, 0x5A, 0x58, 0x43, 0x56, 0x42, 0x4E, 0x4D, 0x2C};

enum class Fault { None, WrongPresence, TwoPresence, NoPresence, LatePresence, Silent, Late, Short, Long };

struct FaultName {
    const char* name;
    Fault fault;
};
constexpr FaultName kFaults[] = {
    {"none", Fault::None},
    {"wrong-presence", Fault::WrongPresence},
    {"two-presence", Fault::TwoPresence},
    {"no-presence", Fault::NoPresence},
    {"late-presence", Fault::LatePresence},
    {"silent", Fault::Silent},
    {"late", Fault::Late},
    {"short", Fault::Short},
    {"long", Fault::Long},
};

inline std::optional<Fault> parseFault(std::string s) {
    const auto first = s.find_first_not_of(' ');
    s.erase(0, first == std::string::npos ? s.size() : first);
    for (const auto& f : kFaults)
        if (s == f.name) return f.fault;
    return std::nullopt;
}

inline std::optional<Reading> parseReading(const std::string& text) {
    std::string spaced = text;
    for (char& c : spaced)
        if (c == ',') c = ' ';
    std::istringstream in(spaced);
    Reading r{};
    for (unsigned& v : r) {
        long long x;
        if (!(in >> x) || x < 0 || x > 65535) return std::nullopt;
        v = static_cast<unsigned>(x);
    }
    std::string rest;
    if (in >> rest) return std::nullopt;
    return r;
}

inline long long monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

class Answerer {
public:
    std::optional<Reading> values = Reading{512, 512, 512, 512, 512, 512, 512, 512};
    std::string file;
    Fault fault = Fault::None;
    int lateMs = 100;
    FILE* log = nullptr;                     // "reply NANOSECONDS" (CLOCK_MONOTONIC) per reply
    std::function<void(const Bytes&)> send;  // a reply leaves the module

    void feed(const unsigned char* data, std::size_t n) {
        input_.insert(input_.end(), data, data + n);
        answer();
    }

    // Forgets what was heard and what was about to be said, as a module
    // that loses its power does.
    void reset() {
        input_.clear();
        pending_.clear();
    }

    int msUntilDue() const {
        if (pending_.empty()) return -1;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(pending_.front().due - Clock::now())
                .count();
        return left > 0 ? static_cast<int>(left) : 0;
    }

    void sendDue() {
        while (!pending_.empty() && pending_.front().due <= Clock::now()) {
            emit(pending_.front().bytes);
            pending_.pop_front();
        }
    }

    // "values V1 .. V8" or "fault KIND"; false for anything else.
    bool command(const std::string& verb, const std::string& rest) {
        if (verb == "values") {
            const auto r = parseReading(rest);
            if (!r) return false;
            values = r;
            file.clear();
            return true;
        }
        if (verb == "fault") {
            const auto f = parseFault(rest);
            if (!f) return false;
            fault = *f;
            return true;
        }
        return false;
    }

private:
    struct Pending {
        Clock::time_point due;
        Bytes bytes;
    };

    void answer() {
        while (!input_.empty()) {
            if (input_.front() == kPresenceQuery) {
                input_.erase(input_.begin());
                presence();
                continue;
            }
            std::size_t match = 0;
            while (match < input_.size() && match < sizeof kReadCommand &&
                   input_[match] == kReadCommand[match])
                ++match;
            if (match == sizeof kReadCommand) {
                input_.erase(input_.begin(), input_.begin() + sizeof kReadCommand);
                reading();
                continue;
            }
            if (match == input_.size()) return;  // the rest of a command is still on its way
            input_.erase(input_.begin());        // noise
        }
    }

    void presence() {
        switch (fault) {
            case Fault::WrongPresence: return reply({'X'});
            case Fault::TwoPresence: return reply({'Q', 'Q'});
            case Fault::NoPresence: return;
            case Fault::LatePresence: return reply({'Q'}, lateMs);
            default: return reply({'Q'});
        }
    }

    void reading() {
        std::optional<Reading> r = values;
        if (!file.empty()) {
            std::string text;
            r = readRegularFile(file, text) ? parseReading(text) : std::nullopt;
        }
        if (!r) return;
        Bytes bytes;
        for (unsigned v : *r) {
            bytes.push_back(static_cast<unsigned char>(v >> 8));
            bytes.push_back(static_cast<unsigned char>(v & 0xFF));
        }
        switch (fault) {
            case Fault::Silent: return;
            case Fault::Late: return reply(bytes, lateMs);
            case Fault::Short: bytes.pop_back(); break;
            case Fault::Long: bytes.push_back(0); break;
            default: break;
        }
        reply(bytes);
    }

    void reply(Bytes bytes, int delayMs = 0) {
        if (delayMs == 0 && pending_.empty()) return emit(bytes);
        pending_.push_back({Clock::now() + std::chrono::milliseconds(delayMs), std::move(bytes)});
    }

    void emit(const Bytes& bytes) {
        if (send) send(bytes);
        if (log) {
            std::fprintf(log, "reply %lld\n", monotonicNs());
            std::fflush(log);
        }
    }

    Bytes input_;
    std::deque<Pending> pending_;
};

// The options every emulator of the module takes: --values, --file, --fault,
// --late-ms, --log. False when `arg` is none of them; `error` then stays
// empty, else it says what is wrong with the one given.
inline bool takeOption(Answerer& module, const std::string& arg, std::string& error) {
    auto value = [&](const char* prefix) -> std::optional<std::string> {
        const std::size_t n = std::strlen(prefix);
        if (arg.compare(0, n, prefix) == 0) return arg.substr(n);
        return std::nullopt;
    };
    if (auto v = value("--values=")) {
        module.values = parseReading(*v);
        if (!module.values) error = "--values needs eight raw values 0..65535 (1023 stands for 5 V)";
    } else if (auto f = value("--file=")) {
        module.file = *f;
        struct stat st {};
        if (stat(f->c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            error = "--file: " + *f + " is not a regular file";
    } else if (auto k = value("--fault=")) {
        const auto fault = parseFault(*k);
        if (fault)
            module.fault = *fault;
        else
            error = "unknown fault " + *k;
    } else if (auto ms = value("--late-ms=")) {
        module.lateMs = std::atoi(ms->c_str());
    } else if (auto lg = value("--log=")) {
        module.log = std::fopen(lg->c_str(), "w");
        if (!module.log) error = "cannot write " + *lg;
    } else {
        return false;
    }
    return true;
}

// Hands each whole line that has come on standard input, empty ones left
// out, to `handle`; `partial` keeps the start of one still on its way.
// False once standard input is closed.
inline bool readCommands(std::string& partial, const std::function<void(const std::string&)>& handle) {
    char buf[256];
    const ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) return false;
    partial.append(buf, static_cast<std::size_t>(n));
    for (std::size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1)) {
        const std::string line = partial.substr(0, end);
        if (!line.empty()) handle(line);
    }
    return true;
}

}  // namespace module_emu
