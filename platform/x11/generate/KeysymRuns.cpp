// Writes the X11 keyboard's keysym tables, taken from xkbcommon when the
// program is built, so that a run on X11 needs xkbcommon for nothing:
// kRuns, runs of keysyms whose characters follow on ({first keysym, last
// keysym, character of the first}), and kKeysymOfByte, the keysym of each
// Windows-1252 character.
#include "platform/Cp1252.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <cstdio>

namespace {

struct Range {
    std::uint32_t from, to;
};

// Legacy keysyms, directly encoded Unicode and the vendors' keysyms; the
// rest of the 32-bit space has no character.
constexpr Range kScanned[] = {{0, 0x0111FFFF}, {0x10000000, 0x1008FFFF}};

}  // namespace

int main() {
    std::printf("// Generated from xkbcommon; do not edit.\nconstexpr Run kRuns[] = {\n");
    for (const Range& r : kScanned) {
        std::uint32_t first = 0, last = 0, start = 0;
        bool open = false;
        for (std::uint64_t k = r.from; k <= r.to; ++k) {
            const auto ks = static_cast<std::uint32_t>(k);
            const std::uint32_t c = xkb_keysym_to_utf32(ks);
            if (open && c != 0 && ks == last + 1 && c == start + (ks - first)) {
                last = ks;
                continue;
            }
            if (open) std::printf("    {0x%X, 0x%X, 0x%X},\n", first, last, start);
            open = c != 0;
            first = last = ks;
            start = c;
        }
        if (open) std::printf("    {0x%X, 0x%X, 0x%X},\n", first, last, start);
    }
    std::printf("};\nconstexpr std::uint32_t kKeysymOfByte[256] = {\n");
    for (int b = 0; b < 256; ++b) {
        const char32_t c = platform::cp1252CodePoint(static_cast<unsigned char>(b));
        std::printf("    0x%X,\n", c == 0 ? 0u : xkb_utf32_to_keysym(static_cast<std::uint32_t>(c)));
    }
    std::printf("};\n");
    return std::ferror(stdout) ? 1 : 0;
}
