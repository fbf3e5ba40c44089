// The module emulator's values file on any text, against a plain second
// reading of it: exactly eight words, each decimal digits of a value
// 0..65535, is accepted with those values; anything else is refused with a
// reason.
#include "platform/sim/ModuleSources.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_values: %s\n", what);
    std::abort();
}

std::optional<sim::Reading> Reference(const std::string& text) {
    std::vector<std::string> words(1);
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!words.back().empty()) words.emplace_back();
        } else {
            words.back() += c;
        }
    }
    if (words.back().empty()) words.pop_back();
    if (words.size() != 8) return std::nullopt;
    sim::Reading out{};
    for (std::size_t i = 0; i < 8; ++i) {
        std::string digits = words[i];
        for (char c : digits)
            if (c < '0' || c > '9') return std::nullopt;
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
        if (digits.size() > 5 || std::stoul(digits) > 65535) return std::nullopt;
        out[i] = static_cast<std::uint16_t>(std::stoul(digits));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto reading = sim::ParseReading(text, error);
    if (reading != Reference(text)) Fail("differs from a plain reading of the words");
    if (!reading && error.empty()) Fail("refused without a reason");
    return 0;
}
