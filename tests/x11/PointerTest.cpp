// Channels driving the pointer through a real X server: telvanor replays
// readings, and a second client watches where the pointer goes, which
// buttons the server holds down, and the wheel's clicks.
#include <gtest/gtest.h>

#include "tests/support/WaitFor.h"
#include "tests/x11/Xvfb.h"
#include "tests/x11/XvfbTest.h"

#include <signal.h>
#include <sys/wait.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_x11::Child;
using testing_x11::program;

// A snapshot of the pointer in root coordinates and its button mask; every field stays zero when
// no display opens.
struct PointerState {
    int x = 0, y = 0;
    unsigned mask = 0;
};

// Each call opens and closes its own connection, so every poll reads the server's current state.
PointerState pointerNow() {
    PointerState s;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return s;
    Window root, child;
    int wx, wy;
    // Only the root position and the mask are kept; the child window and the window-relative
    // position are thrown away.
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &s.x, &s.y, &wx, &wy, &s.mask);
    XCloseDisplay(d);
    return s;
}

void warpTo(int x, int y) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
    // XSync makes the warp reach the server before the connection closes, so the start position is
    // in place before telvanor starts.
    XSync(d, False);
    XCloseDisplay(d);
}

// The count includes the header line and is zero while the file does not exist.
int linesIn(const std::filesystem::path& file) {
    std::ifstream in(file);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

class PointerTest : public testing_x11::XvfbTest {
protected:
    // telvanor with channel 1's settings `channel`, replaying `volts` for
    // channel 1 for `rows` readings, ten a second, then `after` for `tail` more.
    Child run(const std::string& channel, double volts, int rows, double after = 0, int tail = 0,
              std::vector<std::string> extra = {}) {
        std::ofstream(dir_ / "pointer.ini") << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\n" << channel;
        std::ofstream replay(dir_ / "pointer.csv");
        replay << "ms,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8\n";
        for (int i = 0; i < rows + tail; ++i)
            replay << i * 100 << "," << (i < rows ? volts : after) << ",0,0,0,0,0,0,0\n";
        replay.close();
        std::vector<std::string> argv{program("telvanor"),
                                      "--ui=none",
                                      "--device=replay:" + (dir_ / "pointer.csv").string(),
                                      "--keys=x11",
                                      "--settings=" + (dir_ / "pointer.ini").string(),
                                      "--run"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return Child(argv);
    }
    static bool buttonDown(unsigned mask) {
        // Any bit of mask counts as down; other buttons are not checked.
        return testsupport::WaitFor([&] { return (pointerNow().mask & mask) != 0; }, 10s, 5ms);
    }
    static bool buttonsUp(std::chrono::milliseconds limit = 10s) {
        return testsupport::WaitFor(
            [] { return (pointerNow().mask & (Button1Mask | Button2Mask | Button3Mask)) == 0; }, limit, 5ms);
    }
};

// Channel 1 drives pointer-x around 2500 mV, with a dead zone of 100 and speed 400. The cases
// below expect that speed to give 400 px for a second at full deflection.
constexpr const char* kStick =
    "QYRZTKEmuOutput1=pointer-x\nQYRZTKEmuCentreMilliVolts1=2500\nQYRZTKEmuDeadZone1=100\n"
    "QYRZTKEmuSpeed1=400\n";

TEST_F(PointerTest, HeldDeflectionMovesTheExpectedDistanceBothWaysAndNoneAtTheCentre) {
    struct Case {
        const char* name;
        const char* extra;
        double volts;
        int startX, want;
    } const cases[] = {
        // A second of readings, then the centre: 400 px a second at full deflection.
        {"full right", "", 5.0, 100, 400},
        {"full left", "", 0.0, 900, -400},
        {"square curve at half way: a quarter", "QYRZTKEmuCurve1=200\n", 3.8, 100, 100},
        {"inside the dead zone", "", 2.55, 500, 0},
        {"at the centre", "", 2.5, 500, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Right moves start at 100 and left moves at 900, so a 400 px move either way ends near
        // 500 without reaching the screen's left edge.
        warpTo(c.startX, 300);
        const auto record = dir_ / "record.csv";
        // The record is removed so the wait counts only this run's rows; a stale file of 21 lines
        // would pass it at once.
        std::filesystem::remove(record);
        Child telvanor =
            run(std::string(kStick) + c.extra, c.volts, 10, 2.5, 10, {"--record=" + record.string()});
        // Every reading replayed (a header and 20 rows), then the last one's half second.
        ASSERT_TRUE(testsupport::WaitFor([&] { return linesIn(record) >= 21; }, 20s, 10ms));
        // 600 ms covers the last row's 100 ms and the half second named above, so any movement
        // from the final reading has landed.
        std::this_thread::sleep_for(600ms);
        const PointerState s = pointerNow();
        telvanor.terminate();
        const int moved = s.x - c.startX;
        if (c.want == 0) {
            EXPECT_EQ(moved, 0);
        } else {
            // Moving cases allow a tenth of the target, for example 400 ± 40 px. The centre and
            // dead-zone cases must not move at all.
            EXPECT_NEAR(moved, c.want, std::abs(c.want) / 10.0);
        }
        // Channel 1 drives only x, so the y of 300 set by warpTo must stay unchanged.
        EXPECT_EQ(s.y, 300);
    }
}

TEST_F(PointerTest, WheelNotchesReachARealClient) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.event_mask = ButtonPressMask;
    // The window is override-redirect, covers 1024x768 and selects ButtonPress. Wheel clicks with
    // the pointer at (500, 300) therefore arrive on this connection as button events.
    const Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1024, 768, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect | CWEventMask, &attrs);
    XMapRaised(d, w);
    // XSync maps the window before the warp and before telvanor starts, so no early click misses
    // it.
    XSync(d, False);
    warpTo(500, 300);
    // 10 notches a second, up, for a second.
    const auto record = dir_ / "record.csv";
    // Ten rows at 5 V and then ten at 0 V; only the first second is expected to scroll, upward.
    Child telvanor = run("QYRZTKEmuOutput1=wheel\n", 5.0, 10, 0, 10, {"--record=" + record.string()});
    int up = 0, down = 0;
    // Until every reading is replayed and the last one's half second is over.
    auto end = std::chrono::steady_clock::now() + 20s;
    bool replayed = false;
    while (std::chrono::steady_clock::now() < end) {
        if (!replayed && linesIn(record) >= 21) {
            replayed = true;
            // The 20 s deadline is cut to 600 ms once all 21 lines are recorded, so the loop ends
            // soon after the last reading however slowly the program started.
            end = std::chrono::steady_clock::now() + 600ms;
        }
        // Every queued event is drained on each pass, and anything but a ButtonPress is skipped.
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != ButtonPress) continue;
            if (e.xbutton.button == 4) ++up;
            if (e.xbutton.button == 5) ++down;
        }
        std::this_thread::sleep_for(5ms);
    }
    telvanor.terminate();
    XDestroyWindow(d, w);
    XCloseDisplay(d);
    // Between 9 and 11 up clicks pass. A single down click fails, including during the 0 V tail.
    EXPECT_NEAR(up, 10, 1);
    EXPECT_EQ(down, 0);
}

// The left button is held the same way the hold tests hold Shift, with QYRZTKEmuMode1=2.
constexpr const char* kDrag = "QYRZTKEmuOutput1=button-left\nQYRZTKEmuMode1=2\n";

TEST_F(PointerTest, HeldButtonIsDownAndComesUpWhenTheModuleGoesQuiet) {
    // One second at 3.5 V: the button must go down, then come up by itself once the replay runs
    // out.
    Child telvanor = run(kDrag, 3.5, 10);
    ASSERT_TRUE(buttonDown(Button1Mask));
    EXPECT_TRUE(buttonsUp());
    telvanor.terminate();
}

TEST_F(PointerTest, HeldButtonComesUpOnStopAndOnSigterm) {
    Child telvanor = run(kDrag, 3.5, 600, 0, 0, {"--signal-clicks"});
    ASSERT_TRUE(buttonDown(Button1Mask));
    kill(telvanor.pid(), SIGUSR2);  // Stop
    EXPECT_TRUE(buttonsUp());
    kill(telvanor.pid(), SIGUSR1);  // Run
    ASSERT_TRUE(buttonDown(Button1Mask));
    kill(telvanor.pid(), SIGTERM);
    const int status = telvanor.wait(10s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // A 0 ms limit gives no grace after the exit: the button must already be up.
    EXPECT_TRUE(buttonsUp(0ms));
}

TEST_F(PointerTest, AfterAHardKillTheGuardLetsTheButtonUp) {
    Child telvanor = run("QYRZTKEmuOutput1=button-right\nQYRZTKEmuMode1=2\n", 3.5, 600);
    // button-right shows as Button3Mask, and SIGKILL leaves telvanor no handler to release it, so
    // buttonsUp allows 2 s.
    ASSERT_TRUE(buttonDown(Button3Mask));
    kill(telvanor.pid(), SIGKILL);
    telvanor.wait(10s);
    EXPECT_TRUE(buttonsUp(2s));
}

}  // namespace
