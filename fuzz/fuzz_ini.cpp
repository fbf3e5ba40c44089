// The settings file reader and writer through their two profile calls, over
// a file kept in memory (the disk's side has tests of its own: a file call per
// run held this target to a hundred runs a second). The fuzzer gives the file's
// first contents, then writes, key deletions and section deletions with any
// names and values. After each call:
// - a refused write leaves the file byte for byte as it was;
// - a written whole number reads back;
// - every other key read so far still reads as before;
// - the lines of the file change only where the call said: one value line
//   replaced, one or two lines (section header and key) added, one line or
//   one section removed (blank lines and line ends aside).
#include "fuzz/MemoryIniFile.h"
#include "platform/ini/IniProfile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_ini: %s\n", what);
    std::abort();
}

// The lines that are not blank, without their line ends (trailing CRs count
// as line end, as the reader trims them); a byte-order mark is a line of its own.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
        lines.push_back("\xEF\xBB\xBF");
        pos = 3;
    }
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        while (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(std::move(line));
        pos = nl + 1;
    }
    return lines;
}

// Whether `longer` is `shorter` with one contiguous block of lines added,
// of a size in [minBlock, maxBlock] (maxBlock 0: any size).
bool OneBlockMore(const std::vector<std::string>& shorter, const std::vector<std::string>& longer,
                  std::size_t minBlock, std::size_t maxBlock) {
    if (longer.size() < shorter.size()) return false;
    const std::size_t block = longer.size() - shorter.size();
    if (block < minBlock || (maxBlock && block > maxBlock)) return false;
    std::size_t head = 0;
    while (head < shorter.size() && shorter[head] == longer[head]) ++head;
    for (std::size_t i = head; i < shorter.size(); ++i)
        if (shorter[i] != longer[i + block]) return false;
    return true;
}

std::string Trimmed(const std::string& s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    std::size_t b = 0, e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool SameName(const std::string& a, const std::string& b) {
    const std::string x = Trimmed(a), y = Trimmed(b);
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (fold(x[i]) != fold(y[i])) return false;
    }
    return true;
}

std::string Name(FuzzedDataProvider& in) {
    static const char* const pool[] = {
        "MyQYRZTKEmuAp", "QYRZTKEmuRate", "QYRZTKEmuKey1", "s", "S", "k", " k "};
    if (in.ConsumeBool()) return pool[in.ConsumeIntegralInRange<std::size_t>(0, std::size(pool) - 1)];
    std::string s = in.ConsumeRandomLengthString(24);
    return s.substr(0, s.find('\0'));
}

struct Probe {
    std::string section, key;
};

// A key's value, or nothing when it is not there (two defaults tell).
std::optional<int> Read(ini::IniProfile& profile, const Probe& p, const std::string& file) {
    const int a =
        static_cast<int>(profile.GetPrivateProfileIntA(p.section.c_str(), p.key.c_str(), 1, file.c_str()));
    const int b =
        static_cast<int>(profile.GetPrivateProfileIntA(p.section.c_str(), p.key.c_str(), 2, file.c_str()));
    if (a != b) return std::nullopt;
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string file = "/fuzz/Telvanor.INI";
    fuzzini::SetFile(file, in.ConsumeRandomLengthString(2048));
    ini::IniProfile profile;
    std::vector<Probe> probes;

    for (int step = 0; step < 12 && in.remaining_bytes() > 0; ++step) {
        const int op = in.ConsumeIntegralInRange(0, 3);  // 0, 1 set; 2 delete key; 3 delete section
        const Probe target{Name(in), op == 3 ? std::string() : Name(in)};
        std::optional<std::string> value;
        std::optional<int> number;
        if (op == 0) {
            number = in.ConsumeIntegral<int>();
            value = std::to_string(*number);
        } else if (op == 1) {
            value = in.ConsumeRandomLengthString(32);
            value = value->substr(0, value->find('\0'));
        }
        if (op != 3) probes.push_back(target);

        std::vector<std::optional<int>> before;
        for (const Probe& p : probes) before.push_back(Read(profile, p, file));
        const bool existed = op != 3 && Read(profile, target, file).has_value();
        const std::optional<std::string> oldText = fuzzini::FileText(file);

        const BOOL ok =
            profile.WritePrivateProfileStringA(target.section.c_str(), op == 3 ? nullptr : target.key.c_str(),
                                               value ? value->c_str() : nullptr, file.c_str());
        const std::optional<std::string> newText = fuzzini::FileText(file);
        if (!ok) {
            if (newText != oldText) Fail("a refused write changed the file");
            if (profile.lastError().empty()) Fail("a refused write says nothing");
            continue;
        }
        if (number && Read(profile, target, file) != number) Fail("a written number does not read back");
        for (std::size_t i = 0; i < probes.size(); ++i) {
            const bool touched = SameName(probes[i].section, target.section) &&
                                 (op == 3 || SameName(probes[i].key, target.key));
            if (!touched && Read(profile, probes[i], file) != before[i]) Fail("another key changed");
        }
        const auto was = Lines(oldText.value_or(""));
        const auto now = Lines(newText.value_or(""));
        bool shape = false;
        if (op <= 1 && existed) {
            std::size_t differ = 0;
            for (std::size_t i = 0; i < was.size() && i < now.size(); ++i) differ += was[i] != now[i];
            shape = was.size() == now.size() && differ <= 1;
        } else if (op <= 1) {
            shape = OneBlockMore(was, now, 1, 2);
        } else if (op == 2) {
            shape = existed ? OneBlockMore(now, was, 1, 1) : was == now;
        } else {
            shape = OneBlockMore(now, was, 0, 0);
        }
        if (!shape) {
            std::fprintf(stderr, "op %d [%s] %s=%s\n--- before\n%s\n--- after\n%s\n---\n", op,
                         target.section.c_str(), target.key.c_str(), value ? value->c_str() : "(null)",
                         oldText.value_or("").c_str(), newText.value_or("").c_str());
            Fail("lines changed beyond the one call");
        }
    }
    return 0;
}
