// Text values of the settings file: UTF-8 when they are well-formed UTF-8,
// Windows-1252 otherwise, and written so that a UTF-8 editor shows them.
#include "actions/SettingsText.h"

#include <gtest/gtest.h>

namespace {

struct Read {
    const char* name;
    std::string file;
    std::string typed;    // Windows-1252
    std::string dropped;  // code points
};

TEST(SettingsTextTest, AValueIsUtf8WhenItCanBeAndWindows1252Otherwise) {
    const Read cases[] = {
        {"ASCII as it is", "ok<ENTER>", "ok<ENTER>", ""},
        {"UTF-8 from an editor", "\xC3\x96l \xC3\x89\xE2\x82\xAC", "\xD6l \xC9\x80", ""},
        {"Windows-1252 from the old dialog", "\xF6l \xE9\x80", "\xF6l \xE9\x80", ""},
        // One byte that cannot be UTF-8 makes the whole value Windows-1252.
        {"UTF-8 mixed with a Windows-1252 byte", "\xC3\xA9 \xE9", "\xC3\xA9 \xE9", ""},
        {"an overlong form is no UTF-8", "\xC0\xAF", "\xC0\xAF", ""},
        {"a surrogate is no UTF-8", "\xED\xA0\x80", "\xED\xA0\x80", ""},
        {"a cut sequence is no UTF-8", "x\xE2\x82", "x\xE2\x82", ""},
        {"characters Windows-1252 lacks are left out", "a\xCE\xA9z\xF0\x9F\x99\x82", "az", "U+03A9, U+1F642"},
        {"the code page's undefined bytes come back", "\xC2\x81\xC2\x9D", "\x81\x9D", ""},
    };
    for (const Read& c : cases) {
        std::string dropped = "stale";
        EXPECT_EQ(actions::TextFromFile(c.file, &dropped), c.typed) << c.name;
        EXPECT_EQ(dropped, c.dropped) << c.name;
    }
}

TEST(SettingsTextTest, WrittenTextIsUtf8AndReadsBackAsItWas) {
    EXPECT_EQ(actions::TextForFile("<CTRL>s"), "<CTRL>s");
    EXPECT_EQ(actions::TextForFile("\xF6l \xE9\x80"), "\xC3\xB6l \xC3\xA9\xE2\x82\xAC");
    std::string every;
    for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
    EXPECT_EQ(actions::TextFromFile(actions::TextForFile(every)), every);
}

}  // namespace
