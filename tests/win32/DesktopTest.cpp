// The win32 desktop under the window finder: real windows' titles, classes and
// child texts, and a window whose thread stops answering.
#include "keys/WindowFinder.h"
#include "platform/Services.h"
#include "platform/win32/Win32Desktop.h"
#include "tests/win32/TestWindows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using namespace std::chrono_literals;

bool Lists(const CWindowFinder& finder, HWND window) {
    return std::find(finder.found().begin(), finder.found().end(), window) != finder.m_listFound.end();
}

// Each test gets a real win32 desktop installed as the Desktop service for the test's lifetime;
// desktop is declared before desktopSlot so that it is built first and destroyed last, since the
// slot holds a reference to it.
class Win32DesktopTest : public ::testing::Test {
protected:
    std::unique_ptr<platform::Desktop> desktop = win32::createDesktop();
    platform::ScopedService<platform::Desktop> desktopSlot{*desktop};
};

TEST_F(Win32DesktopTest, TheFinderMatchesRealWindowsByTitleClassAndChildText) {
    wintest::RecordingWindow target("Telvanor Finder Target", "TelvanorFinderClass");
    wintest::RecordingWindow other("Telvanor Other Window");
    // The panel has no text, so the needle sits two levels below the target and is only found if
    // child text is searched through all descendants.
    HWND panel = target.AddChild("");
    target.AddChild("needle in a child's child", panel);
    other.AddChild("nothing here");

    struct Case {
        const char* title;
        const char* className;
        const char* childText;
        bool exact, matchCase;
        bool findsTarget, findsOther;
    };
    // A title matches as a substring unless exact is set, but a class name must match whole:
    // "TelvanorFinder" finds nothing. "Telvanor" as a title finds both windows, while "NEEDLE"
    // finds the target only when case is ignored.
    const Case cases[] = {
        {"Finder Target", nullptr, nullptr, false, true, true, false},
        {"finder target", nullptr, nullptr, false, false, true, false},
        {"finder target", nullptr, nullptr, false, true, false, false},
        {"Finder Target", nullptr, nullptr, true, true, false, false},
        {"Telvanor Finder Target", nullptr, nullptr, true, true, true, false},
        {"Telvanor", nullptr, nullptr, false, true, true, true},
        {nullptr, "TelvanorFinderClass", nullptr, false, true, true, false},
        {nullptr, "telvanorfinderclass", nullptr, false, false, true, false},
        {nullptr, "TelvanorFinder", nullptr, false, true, false, false},
        {"Telvanor", nullptr, "NEEDLE", false, false, true, false},
        {"Telvanor", nullptr, "NEEDLE", false, true, false, false},
    };
    // The trace names the case that failed, with "-" standing for a null criterion.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title ? c.title : "-") + " / " + (c.className ? c.className : "-") +
                     " / " + (c.childText ? c.childText : "-"));
        CWindowFinder finder(c.title, c.className, c.childText, c.exact, true, c.matchCase);
        EXPECT_EQ(Lists(finder, target.hwnd()), c.findsTarget);
        EXPECT_EQ(Lists(finder, other.hwnd()), c.findsOther);
    }
}

TEST_F(Win32DesktopTest, ActivateAllBringsTheTargetToTheFront) {
    wintest::RecordingWindow target("Telvanor Activation Target");
    wintest::RecordingWindow other("Telvanor Activation Other");
    // The other window is brought to the front first, so that the target being in front later can
    // only come from ActivateAll.
    ASSERT_TRUE(other.Activate());
    CWindowFinder finder("Activation Target", nullptr, nullptr, false, true, true);
    ASSERT_EQ(finder.m_listFound.size(), 1u);
    EXPECT_TRUE(finder.ActivateAll());
    // The foreground change arrives through messages, so it is polled with messages pumped rather
    // than checked once.
    EXPECT_TRUE(wintest::PumpUntil([&] { return GetForegroundWindow() == target.hwnd(); }));
}

TEST_F(Win32DesktopTest, AWindowThatStopsAnsweringCostsTheTimeLimitAndHasNoText) {
    wintest::HangingWindow hung("Telvanor Hung Window", "needle behind a hung thread");
    // Answering, it is found (a freshly started process may take a moment to answer at all).
    bool found = false;
    // Up to 50 tries 100 ms apart, about five seconds in all, before the hang is tested.
    for (int attempt = 0; attempt < 50 && !found; ++attempt) {
        CWindowFinder finder("Telvanor Hung Window", nullptr, "needle", false, true, true);
        found = Lists(finder, hung.hwnd());
        if (!found) Sleep(100);
    }
    EXPECT_TRUE(found);
    // The thread sleeps for 3 s, so a search that waited on it would take longer than the 1500 ms
    // bound below.
    hung.Hang(3000ms);
    const auto start = std::chrono::steady_clock::now();
    CWindowFinder finder("Telvanor Hung Window", nullptr, "needle", false, true, true);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(Lists(finder, hung.hwnd()));
    // One hung descendant costs the 200 ms limit, not the 3 s the thread sleeps.
    EXPECT_GE(took, 190ms);
    EXPECT_LT(took, 1500ms);
    // The elapsed time is printed for information only; only the bounds above decide the test.
    std::printf("[ note ] finder search past a hung window: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

}  // namespace
