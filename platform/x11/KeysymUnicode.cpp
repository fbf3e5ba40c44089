#include "platform/x11/KeysymUnicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace platform::x11 {

namespace {

struct Run {
    std::uint32_t first, last;
    char32_t character;  // of the first
};

#include "KeysymRuns.inc"

}  // namespace

char32_t keysymToUtf32(unsigned long keysym) {
    if (keysym > 0xFFFFFFFFul) return 0;
    const auto ks = static_cast<std::uint32_t>(keysym);
    const auto after = std::upper_bound(std::begin(kRuns), std::end(kRuns), ks,
                                        [](std::uint32_t k, const Run& r) { return k < r.first; });
    if (after == std::begin(kRuns)) return 0;
    const Run& r = *std::prev(after);
    return ks <= r.last ? r.character + (ks - r.first) : 0;
}

unsigned long keysymOfCp1252(unsigned char b) { return kKeysymOfByte[b]; }

}  // namespace platform::x11
