// telvanor-send with a broad target under a window manager that will not
// activate the windows it matches: the gate's activations share one bounded
// wait (2 s) instead of a second each, and a signal ends that wait, also one
// that came before the wait began.
#include <gtest/gtest.h>

#include "tests/x11/Process.h"
#include "tests/x11/Xvfb.h"
#include "tests/x11desktop/WindowManagerReady.h"

#include <signal.h>
#include <sys/wait.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testing_x11::Child;
using testing_x11::describeStatus;
using testing_x11::exitedWith;
using testing_x11::program;
using testing_x11::Xvfb;

// A server of its own with openbox, so the other tests keep their bare one.
class ActivationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!Xvfb::installed()) return;
        const char* before = std::getenv("DISPLAY");
        shared_ = before ? before : "";
        server_ = std::make_unique<Xvfb>();
        managed_ = server_->running() && server_->startWindowManager() &&
                   testing_x11::waitUntilWindowManagerManages(server_->display());
        setenv("DISPLAY", shared_.c_str(), 1);
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        if (!Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(managed_) << "Xvfb with openbox did not start";
        apps_ = XOpenDisplay(server_->display().c_str());
        ASSERT_TRUE(apps_);
        // The user's window, in front.
        const Window front = XCreateSimpleWindow(apps_, DefaultRootWindow(apps_), 0, 0, 200, 100, 0, 0, 0);
        XMapRaised(apps_, front);
        XSync(apps_, False);
        ASSERT_TRUE(activeIs(front));
        // Windows that bypass the manager: it ignores every request to activate them.
        for (int i = 0; i < kWindows; ++i) {
            XSetWindowAttributes a{};
            a.override_redirect = True;
            const Window w =
                XCreateWindow(apps_, DefaultRootWindow(apps_), 10 * i, 10 * i, 100, 50, 0, CopyFromParent,
                              InputOutput, CopyFromParent, CWOverrideRedirect, &a);
            const std::string name = "stall " + std::to_string(i);
            XChangeProperty(apps_, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(name.c_str()),
                            static_cast<int>(name.size()));
            XMapRaised(apps_, w);
        }
        XSync(apps_, False);
        // The requests to activate a window reach every client that listens on the root.
        watch_ = XOpenDisplay(server_->display().c_str());
        ASSERT_TRUE(watch_);
        XSelectInput(watch_, DefaultRootWindow(watch_), SubstructureNotifyMask);
        XSync(watch_, False);
    }
    void TearDown() override {
        if (watch_) XCloseDisplay(watch_);
        if (apps_) XCloseDisplay(apps_);
    }

    // Waits for telvanor-send's first request to activate a window: its wait begins.
    bool activationRequested(std::chrono::milliseconds limit) {
        const Atom netActive = XInternAtom(watch_, "_NET_ACTIVE_WINDOW", False);
        return testing_x11::eventually(
            [&] {
                XEvent e;
                while (XCheckTypedEvent(watch_, ClientMessage, &e))
                    if (e.xclient.message_type == netActive) return true;
                return false;
            },
            limit);
    }

    bool activeIs(Window w) {
        const Atom active = XInternAtom(apps_, "_NET_ACTIVE_WINDOW", False);
        for (int i = 0; i < 1000; ++i) {
            Atom type;
            int format;
            unsigned long n, after;
            unsigned char* data = nullptr;
            XGetWindowProperty(apps_, DefaultRootWindow(apps_), active, 0, 1, False, XA_WINDOW, &type,
                               &format, &n, &after, &data);
            const bool is = data && n == 1 && *reinterpret_cast<unsigned long*>(data) == w;
            if (data) XFree(data);
            if (is) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    Child send() {
        return Child({program("telvanor-send"), "--target-title=stall", "x"},
                     {"DISPLAY=" + server_->display()});
    }

    static constexpr int kWindows = 6;
    static inline std::unique_ptr<Xvfb> server_;
    static inline std::string shared_;
    static inline bool managed_ = false;
    Display* apps_ = nullptr;
    Display* watch_ = nullptr;
};

TEST_F(ActivationTest, WindowsTheManagerWillNotActivateShareOneWait) {
    Child s = send();
    ASSERT_TRUE(activationRequested(20s)) << "telvanor-send never asked to activate a window";
    const auto start = std::chrono::steady_clock::now();
    const int status = s.wait(30s);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(exitedWith(status, 1)) << describeStatus(status);
    // One bounded wait for the burst, not a second per window.
    EXPECT_LT(took, std::chrono::seconds(kWindows - 2));
}

TEST_F(ActivationTest, ASignalEndsTheWait) {
    Child s = send();
    ASSERT_TRUE(activationRequested(20s)) << "telvanor-send never asked to activate a window";
    const auto signalled = std::chrono::steady_clock::now();
    kill(s.pid(), SIGINT);
    const int status = s.wait(30s);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 1500ms);  // not the rest of 2 s
    EXPECT_TRUE(exitedWith(status, 128 + SIGINT)) << describeStatus(status);
}

// The signal comes while the keyboard starts, before the clock a signal wakes is there.
TEST_F(ActivationTest, ASignalBeforeTheWaitEndsItToo) {
    Child s = send();
    ASSERT_TRUE(testing_x11::eventually([&] { return testing_x11::catches(s.pid(), {SIGINT}); }, 20s));
    const auto signalled = std::chrono::steady_clock::now();
    kill(s.pid(), SIGINT);
    const int status = s.wait(30s);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 1500ms);  // not the whole 2 s
    EXPECT_TRUE(exitedWith(status, 128 + SIGINT)) << describeStatus(status);
}

}  // namespace
