// The finder on a double-byte ANSI code page (932, Japanese), run with
// LANG=ja_JP.UTF-8 so that Wine takes that page: a criterion never matches
// the trail byte of a double-byte character, and lower-casing leaves
// double-byte characters whole.
#include "keys/WindowFinder.h"
#include "platform/Services.h"
#include "platform/win32/Win32Desktop.h"
#include "tests/win32/TestWindows.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Code page 932: 0x83 0x41 is katakana A, whose trail byte is the ASCII 'A';
// 0x83 0x43 is katakana I.
constexpr const char* kKatakanaA = "\x83\x41";
constexpr const char* kKatakanaI = "\x83\x43";

bool Lists(const CWindowFinder& finder, HWND window) {
    return std::find(finder.found().begin(), finder.found().end(), window) != finder.found().end();
}

TEST(Dbcs, CriteriaMatchWholeDoubleByteCharactersOnly) {
    if (GetACP() != 932) GTEST_SKIP() << "needs the ANSI code page 932 (run with LANG=ja_JP.UTF-8)";
    auto desktop = win32::createDesktop();
    platform::ScopedService<platform::Desktop> slot(*desktop);
    const std::string title = std::string("Telvanor DBCS ") + kKatakanaA + kKatakanaI + "XY";
    wintest::RecordingWindow window(title.c_str());
    window.AddChild((std::string("child ") + kKatakanaA).c_str());

    struct Case {
        std::string title, childText;
        bool matchCase, finds;
    };
    const Case cases[] = {
        {"Telvanor DBCS", "", true, true},
        {std::string(kKatakanaA) + kKatakanaI, "", true, true},
        {kKatakanaI, "", true, true},
        {std::string("DBCS ") + kKatakanaA, "", false, true},
        {std::string("dbcs ") + kKatakanaA + kKatakanaI + "xy", "", false, true},
        // 'A' is the trail byte of katakana A and 'C' that of katakana I: never matched half.
        {"Telvanor DBCS \x41", "", true, false},
        {"\x41\x83", "", true, false},
        {"\x43XY", "", false, false},
        {"Telvanor DBCS", "A", true, false},
        {"Telvanor DBCS", "a", false, false},
        {"Telvanor DBCS", std::string("CHILD ") + kKatakanaA, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + " / " + c.childText + (c.matchCase ? " (case)" : ""));
        CWindowFinder finder(c.title.c_str(), nullptr, c.childText.empty() ? nullptr : c.childText.c_str(),
                             false, true, c.matchCase);
        EXPECT_EQ(Lists(finder, window.hwnd()), c.finds);
    }
}

}  // namespace
