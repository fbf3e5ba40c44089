// The launcher's window on a real X server, started before its module: Run
// waits for the module, and the channels type nothing into the window while
// it has the focus (code 27, Esc, would end it), but type into the window in front
// once another has the focus; a held key comes up while ours is in front.
#include <gtest/gtest.h>

#include "platform/x11/X11Desktop.h"
#include "tests/x11/KeysDown.h"
#include "tests/x11/Process.h"
#include "tests/x11/Xvfb.h"
#include "tests/x11/XvfbTest.h"
#include "tools/KeySink.h"

#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_x11::Child;
using testing_x11::describeStatus;
using testing_x11::eventually;
using testing_x11::exitedWith;
using testing_x11::keysDown;
using testing_x11::program;

// Replies the emulator has sent, from its --log.
int replies(const fs::path& log) {
    std::ifstream in(log);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.rfind("reply ", 0) == 0;
    return n;
}

// Alive and not yet a zombie.
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

class OwnWindowTest : public testing_x11::XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (!ServerReady()) return;
        if (!fs::exists(program("telvanor-qt.so"))) GTEST_SKIP() << "no window module in this build";
        dpy_ = XOpenDisplay(nullptr);
        ASSERT_NE(dpy_, nullptr);
        desktop_ = platform::x11::createDesktop(dpy_);
        a_ = std::to_string(XKeysymToKeycode(dpy_, XK_a)) + " ";
    }
    void TearDown() override {
        desktop_.reset();
        if (dpy_) XCloseDisplay(dpy_);
    }

    // The window in front, when it is one of `pid`'s.
    HWND frontOf(pid_t pid) {
        const HWND front = desktop_->GetForegroundWindow();
        DWORD process = 0;
        desktop_->GetWindowThreadProcessId(front, &process);
        return process == static_cast<DWORD>(pid) ? front : nullptr;
    }

    Display* dpy_ = nullptr;
    std::unique_ptr<platform::Desktop> desktop_;
    std::string a_;  // the key code of a, as keysDown() lists it
};

TEST_F(OwnWindowTest, RunWaitsForTheModuleAndTypesOnlyIntoAnotherWindowInFront) {
    // Channel 1 types code 27 on every reading (Ctrl+[ on the US layout, Esc to the dialog); channel 2 holds
    // a.
    const fs::path settings = dir_ / "s.ini";
    std::ofstream(settings) << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\nQYRZTKEmuKey1=27\n"
                               "QYRZTKEmuMode2=2\nQYRZTKEmuKey2=97\n";
    const fs::path link = dir_ / "module", log = dir_ / "emulator.log";
    KeySink sink("sink", "sink");
    Child telvanor({program("telvanor"), "--ui=qt", "--keys=x11", "--device=tty:" + link.string(),
                    "--settings=" + settings.string(), "--run", "--wait-for-module"},
                   {"QT_QPA_PLATFORM=xcb", "HOME=" + dir_.string()});
    HWND ours = nullptr;
    ASSERT_TRUE(eventually([&] { return (ours = frontOf(telvanor.pid())) != nullptr; }, 20s))
        << "the window never had the focus";

    // The module comes after Run: polling starts, and nothing is typed into
    // our own window, which an Esc would close.
    Child emulator({program("module-emulator"), "--link=" + link.string(), "--log=" + log.string(),
                    "--values=1023,1023,0,0,0,0,0,0"});
    ASSERT_TRUE(eventually([&] { return replies(log) >= 10; }, 20s))
        << "no polling; the program " << (running(telvanor.pid()) ? "runs" : "has ended");
    EXPECT_TRUE(running(telvanor.pid()));
    EXPECT_EQ(keysDown(), "");

    // Another window in front: every reading's code 27 arrives there, and a is held.
    ASSERT_TRUE(sink.takeFocus(10s));
    std::string text;
    const auto escapes = [&] { return std::count(text.begin(), text.end(), '\x1b'); };
    while (escapes() < 3 && sink.next(text, 5s)) {
    }
    EXPECT_EQ(escapes(), 3) << text;
    EXPECT_TRUE(eventually([&] { return keysDown() == a_; }, 5s)) << keysDown();

    // Ours in front again: a comes up, and the program goes on polling.
    ASSERT_TRUE(desktop_->SetForegroundWindow(ours));
    EXPECT_TRUE(eventually([&] { return keysDown() == ""; }, 5s)) << keysDown();
    const int before = replies(log);
    ASSERT_TRUE(eventually([&] { return replies(log) >= before + 10; }, 20s));
    EXPECT_TRUE(running(telvanor.pid()));
    EXPECT_EQ(keysDown(), "");

    kill(telvanor.pid(), SIGTERM);
    const int status = telvanor.wait(10s);
    EXPECT_TRUE(exitedWith(status, 0)) << describeStatus(status);
    EXPECT_EQ(keysDown(), "");
}

}  // namespace
