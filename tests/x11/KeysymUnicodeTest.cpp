// The X11 keyboard's own keysym tables against the xkbcommon they were made
// from: a wrong run boundary or lookup would type the wrong character.
#include "platform/Cp1252.h"
#include "platform/x11/KeysymUnicode.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>

using platform::x11::keysymOfCp1252;
using platform::x11::keysymToUtf32;

TEST(KeysymUnicode, EveryKeysymGivesXkbcommonsCharacter) {
    struct Range {
        std::uint64_t from, to, step;
    };
    const Range ranges[] = {
        {0, 0xFFFF, 1},                   // legacy keysyms, keypad and control keys
        {0x01000000, 0x01120000, 1},      // directly encoded Unicode, both ends
        {0x10000000, 0x10090000, 1},      // vendors' keysyms
        {0x00010000, 0x00FFFFFF, 0xFFF},  // gaps between them
        {0x01120000, 0x0FFFFFFF, 0xFFFF1},
        {0x10090000, 0xFFFFFFFF, 0xFFFFF1},
    };
    int wrong = 0;
    for (const Range& r : ranges)
        for (std::uint64_t k = r.from; k <= r.to && wrong < 5; k += r.step) {
            const auto ks = static_cast<std::uint32_t>(k);
            const char32_t want = xkb_keysym_to_utf32(ks);
            if (keysymToUtf32(ks) != want) {
                ++wrong;
                ADD_FAILURE() << std::hex << "keysym 0x" << ks << ": 0x"
                              << static_cast<std::uint32_t>(keysymToUtf32(ks)) << ", xkbcommon 0x"
                              << static_cast<std::uint32_t>(want);
            }
        }
    EXPECT_EQ(keysymToUtf32(0xFFFFFFFFul), xkb_keysym_to_utf32(0xFFFFFFFFu));
    EXPECT_EQ(keysymToUtf32(0x100000000ul), 0u);
}

TEST(KeysymUnicode, EveryWindows1252CharacterHasXkbcommonsKeysym) {
    for (int b = 0; b < 256; ++b) {
        const char32_t c = platform::cp1252CodePoint(static_cast<unsigned char>(b));
        const std::uint32_t want = c == 0 ? 0 : xkb_utf32_to_keysym(static_cast<std::uint32_t>(c));
        EXPECT_EQ(keysymOfCp1252(static_cast<unsigned char>(b)), want) << "byte " << b;
    }
    EXPECT_EQ(keysymOfCp1252(0x80), 0x20ACu);  // the euro sign's own keysym
}
