// A channel held as Shift, through a real X server: the server's keymap
// shows Shift down while the replayed channel is active, and up again after
// every way a hold ends.
#include <gtest/gtest.h>

#include "tests/support/WaitFor.h"
#include "tests/x11/KeysDown.h"
#include "tests/x11/Xvfb.h"
#include "tests/x11/XvfbTest.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_x11::Child;
using testing_x11::keysDown;
using testing_x11::program;

// How long ago `file` was last written.
std::chrono::nanoseconds untouchedFor(const fs::path& file) {
    // A failed stat gives a zero duration, so a record not yet written reads as just touched and
    // the wait on it keeps polling instead of passing.
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return {};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // now is read on CLOCK_REALTIME because st_mtim is a wall-clock time. The nanosecond part may
    // be negative and the sum carries it: 3 s and -400000000 ns make 2.6 s.
    return std::chrono::seconds(now.tv_sec - st.st_mtim.tv_sec) +
           std::chrono::nanoseconds(now.tv_nsec - st.st_mtim.tv_nsec);
}

// The fixture runs on the Xvfb server of XvfbTest. SetUp records Shift's keycode, pedal starts
// telvanor on a replay file, and the two waits poll keysDown() through a connection of their own.
class HoldTest : public testing_x11::XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        // With no ready server no display is opened, and shift_ stays empty.
        if (!ServerReady()) return;
        Display* d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
        // keysDown() lists each held keycode followed by a space, so shift_ takes the same form,
        // for example "50 " for a keycode of 50. That lets shiftHeld compare whole strings: Shift
        // down and nothing else.
        shift_ = std::to_string(XKeysymToKeycode(d, XK_Shift_L)) + " ";
        XCloseDisplay(d);
    }

    // telvanor holding Shift for channel 1 through `rows` readings of 3.5 V, ten a second.
    Child pedal(int rows, std::vector<std::string> extra = {}, const std::vector<std::string>& env = {}) {
        // The settings give channel 1 QYRZTKEmuMode1=2 with the script <SHIFT>, at the rate the
        // replay rows below are spaced for.
        std::ofstream(dir_ / "pedal.ini")
            << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\nQYRZTKEmuMode1=2\nQYRZTKEmuScript1=<SHIFT>\n";
        std::ofstream replay(dir_ / "pedal.csv");
        replay << "ms,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8\n";
        // Rows are 100 ms apart, so pedal(10) replays one second of 3.5 V and pedal(600) a minute.
        // A minute is long enough that the signal tests end the run while Shift is still held.
        for (int i = 0; i < rows; ++i) replay << i * 100 << ",3.500,0,0,0,0,0,0,0\n";
        replay.close();
        std::vector<std::string> argv{program("telvanor"),
                                      "--ui=none",
                                      "--device=replay:" + (dir_ / "pedal.csv").string(),
                                      "--keys=x11",
                                      "--settings=" + (dir_ / "pedal.ini").string(),
                                      "--run"};
        // Extra flags go after --run, as --signal-clicks and --record do in the Stop/Run test.
        argv.insert(argv.end(), extra.begin(), extra.end());
        return Child(argv, env);
    }
    bool shiftHeld(std::chrono::milliseconds limit = 10s) {
        // This passes only while Shift is the sole key down; any other held key keeps it failing
        // until the limit.
        return testsupport::WaitFor([&] { return keysDown() == shift_; }, limit, 5ms);
    }
    bool nothingHeld(std::chrono::milliseconds limit = 10s) {
        // This needs the whole keymap empty, which is stricter than Shift alone being up.
        return testsupport::WaitFor([] { return keysDown().empty(); }, limit, 5ms);
    }

    std::string shift_;
};

TEST_F(HoldTest, ShiftComesUpWhenTheModuleGoesQuiet) {
    // One second of readings: Shift must be seen down, then come up by itself once the replay runs
    // out, before the test terminates the process.
    Child telvanor = pedal(10);
    ASSERT_TRUE(shiftHeld()) << keysDown();
    EXPECT_TRUE(nothingHeld()) << keysDown();
    telvanor.terminate();
}

TEST_F(HoldTest, ShiftComesUpOnEveryEndingSignalWithoutTheGuard) {
    // Each signal gets a fresh process, and SCOPED_TRACE names the signal in any failure.
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(strsignal(sig));
        Child telvanor = pedal(600, {}, {"TELVANOR_KEYGUARD=0"});
        ASSERT_TRUE(shiftHeld()) << keysDown();
        kill(telvanor.pid(), sig);
        const int status = telvanor.wait(10s);
        // An exit status of 0 is required, so a death by the signal itself fails even if Shift
        // came up.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // The keymap is read once, with no polling, so Shift must already be up when wait returns.
        EXPECT_EQ(keysDown(), "");
    }
}

TEST_F(HoldTest, ShiftComesUpOnStopAndOnRun) {
    const fs::path record = dir_ / "record.csv";
    // --signal-clicks is what lets SIGUSR2 and SIGUSR1 act as Stop and Run below. --record gives a
    // file whose modification time shows whether ticks go on.
    Child telvanor = pedal(600, {"--signal-clicks", "--record=" + record.string()}, {"TELVANOR_KEYGUARD=0"});
    ASSERT_TRUE(shiftHeld()) << keysDown();
    kill(telvanor.pid(), SIGUSR2);  // Stop
    EXPECT_TRUE(nothingHeld()) << keysDown();
    // Each tick records its reading, ten a second: a record left alone for
    // two periods shows the ticks have stopped, and Shift stays up.
    EXPECT_TRUE(testsupport::WaitFor([&] { return untouchedFor(record) > 200ms; }, 10s, 5ms))
        << "ticking while stopped";
    // This is checked again after the quiet period, so a late tick cannot have pressed Shift
    // again.
    EXPECT_EQ(keysDown(), "");
    kill(telvanor.pid(), SIGUSR1);  // Run
    EXPECT_TRUE(shiftHeld()) << keysDown();
    kill(telvanor.pid(), SIGTERM);
    telvanor.wait(10s);
    EXPECT_EQ(keysDown(), "");
}

TEST_F(HoldTest, AfterAHardKillTheGuardLetsShiftUp) {
    Child telvanor = pedal(600);
    ASSERT_TRUE(shiftHeld()) << keysDown();
    // SIGKILL cannot be caught, so telvanor itself gets no chance to release Shift, and
    // nothingHeld allows 2 s for it to come up.
    kill(telvanor.pid(), SIGKILL);
    telvanor.wait(10s);
    EXPECT_TRUE(nothingHeld(2s)) << keysDown();
}

}  // namespace
