// Command-line text into Windows-1252: what passes, what is refused and where.
#include "cli/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// offset is read only for refused rows. It counts input bytes from 0 up to the lead byte of the
// bad sequence: two ASCII bytes before an overlong pair give 2, and "ok " before a surrogate gives
// 3.
struct Case {
    const char* name;
    std::string in;
    bool ok;
    std::string out;  // ok: the Windows-1252 text; else the problem
    std::size_t offset = 0;
};

TEST(Utf8ToCp1252, Table) {
    const Case cases[] = {
        {"ascii", "Hello<ENTER>", true, "Hello<ENTER>"},
        {"empty", "", true, ""},
        {"latin-1 range", "Gr\xC3\xBC\xC3\x9F\x65 \xC2\xA0\xC3\xBF", true, "Gr\xFC\xDF\x65 \xA0\xFF"},
        {"1252 specials", "\xE2\x82\xAC \xE2\x80\x9C\xE2\x80\x9D \xC5\xB8 \xE2\x84\xA2", true,
         "\x80 \x93\x94 \x9F \x99"},
        // Refused, naming where.
        {"overlong NUL",
         "ab\xC0\x80"
         "cd",
         false, "an overlong form", 2},
        {"overlong <",
         "x\xC0\xBC"
         "ENTER>",
         false, "an overlong form", 1},
        {"overlong 3 bytes", "\xE0\x80\xBC", false, "an overlong form", 0},
        {"overlong 4 bytes", "a\xF0\x80\x80\xBC", false, "an overlong form", 1},
        {"surrogate", "ok \xED\xA0\x80", false, "a surrogate", 3},
        {"last surrogate", "\xED\xBF\xBF", false, "a surrogate", 0},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, "a code point beyond U+10FFFF", 0},
        {"F5 lead", "\xC3\xA9\xF5\x80\x80\x80", false, "a code point beyond U+10FFFF", 2},
        {"5-byte form", "\xF8\x88\x80\x80\x80", false, "a code point beyond U+10FFFF", 0},
        {"truncated after UTF-8", "\xC3\xA9\xE2\x82", false, "an incomplete sequence", 2},
        {"truncated mid-text", "\xC3\xA9 \xE2\x82z", false, "an incomplete sequence", 3},
        {"stray continuation", "\xC3\xA9\xA9", false, "a continuation byte without a lead byte", 2},
        {"FF byte", "\xC3\xA9\xFF", false, "a byte UTF-8 never uses", 2},
        {"no 1252 place", "a\xC4\x80", false, "U+0100", 1},
        {"C1 control",
         "\xC2\x9B"
         "31m",
         false, "U+009B", 0},
        {"1252 undefined U+0081", "\xC2\x81", false, "U+0081", 0},
        {"emoji", "\xF0\x9F\x98\x80", false, "U+1F600", 0},
        // Text with high bytes none of which form a UTF-8 sequence is
        // Windows-1252 already (a Latin-1 locale, a legacy file) and passes.
        {"latin-1 text", "Gr\xFC\xDF\x65", true, "Gr\xFC\xDF\x65"},
        {"1252 text", "\x80 5, \x93quoted\x94", true, "\x80 5, \x93quoted\x94"},
        {"lone lead at the end", "abc\xC3", true, "abc\xC3"},
    };
    // Only text is compared for accepted rows, and only problem and offset for refused ones. A
    // refused row's text, and an accepted row's offset, are never checked.
    for (const Case& c : cases) {
        const cli::Cp1252Text r = cli::Utf8ToCp1252(c.in);
        EXPECT_EQ(r.ok, c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(r.text, c.out) << c.name;
        } else {
            EXPECT_EQ(r.problem, c.out) << c.name;
            EXPECT_EQ(r.offset, c.offset) << c.name;
        }
    }
}

// Builds every byte from 1 to 255 except the five skipped ones, including 0x81, which the table
// refuses as U+0081. It converts them to UTF-8 and back. The result must be marked as having been
// UTF-8 and must match the original byte for byte; byte 0 is never in the string.
TEST(Utf8ToCp1252, EveryDefinedCp1252ByteRoundTrips) {
    std::string all;
    for (int b = 1; b < 256; ++b)
        if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D) all += static_cast<char>(b);
    const std::string utf8 = cli::Cp1252ToUtf8(all);
    const cli::Cp1252Text r = cli::Utf8ToCp1252(utf8);
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_TRUE(r.wasUtf8);
    EXPECT_EQ(r.text, all);
}

// Cp1252Error turns a failed result and the name of the text into the user's message, and the
// message gives the offset rather than the bytes. A UTF-8 fault ends by asking for UTF-8, while a
// character without a Windows-1252 byte is named by its code point.
TEST(Utf8ToCp1252, MessagesShowTheOffsetNeverTheBytes) {
    const std::string overlong = cli::Cp1252Error(cli::Utf8ToCp1252("ab\xC0\x80"), "the script");
    EXPECT_EQ(overlong, "the script is not valid UTF-8: an overlong form at byte offset 2; give it as UTF-8");
    const std::string control = cli::Cp1252Error(cli::Utf8ToCp1252("\xC2\x9B"), "--target-title");
    EXPECT_EQ(control,
              "--target-title: the character U+009B at byte offset 0 has no place in Windows-1252, "
              "the text the engine types");
}

}  // namespace

// PrintableText keeps well-formed UTF-8, multi-byte characters included, exactly as given. It
// writes every control byte, DEL and C1 control, and each byte of a malformed sequence, as a
// lowercase \xNN escape. In the title-setting row, ESC and BEL therefore come out as plain text.
TEST(PrintableText, ControlsAndMalformedBytesAreEscapedAndOtherTextStays) {
    const struct {
        std::string given, shown;
    } cases[] = {
        {"--device=sim", "--device=sim"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},  // a title-setting sequence
        {"a\nb\tc\x7f", "a\\x0ab\\x09c\\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // UTF-8 text as typed
        {"\xc2\x9b"
         "31m",
         "\\xc2\\x9b31m"},  // C1 CSI in UTF-8
        {"\x9b"
         "31m",
         "\\x9b31m"},                         // raw 8-bit CSI
        {"\xe9t\xe9", "\\xe9t\\xe9"},         // Latin-1, not UTF-8
        {"\xc3", "\\xc3"},                    // cut short
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
    };
    // The expected, escaped form labels a failure, so the raw input bytes are never written to the
    // test log.
    for (const auto& c : cases) EXPECT_EQ(cli::PrintableText(c.given), c.shown) << c.shown;
}
