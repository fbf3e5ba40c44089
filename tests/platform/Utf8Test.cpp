// The one UTF-8 encoder, at the edges of each sequence length.
#include "platform/Utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8Test, EachCodePointTakesTheShortestForm) {
    // Each pair sits at the edge of a sequence length, e.g. 0x80 splits as 00010 and 000000 into
    // C2 80; the NUL is built by count because a literal would stop at it.
    const std::pair<char32_t, std::string> cases[] = {
        {0x00, std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F642, "\xF0\x9F\x99\x82"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [c, bytes] : cases) {
        // A leading byte proves the encoder appends rather than overwrites.
        std::string out = "x";
        platform::appendUtf8(out, c);
        // On failure the code point is printed in hex.
        EXPECT_EQ(out, "x" + bytes) << std::hex << static_cast<unsigned>(c);
    }
}

}  // namespace
