// telvanor-send with a target window, as a user runs it on a desktop with a
// window manager: two windows of ours, and which of them the keys reach.
// GoogleTest first: Xlib's macros (None, Bool) would break its templates.
#include <gtest/gtest.h>

#include "tests/x11/Xvfb.h"
#include "tests/x11desktop/WindowManagerReady.h"
#include "tools/KeySink.h"

#include <sys/wait.h>

#include <X11/Xlib.h>

#include <thread>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_x11::Child;
using testing_x11::program;
using testing_x11::Xvfb;

class TargetSend : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!Xvfb::installed()) return;
        server_ = std::make_unique<Xvfb>();
        if (server_->running())
            managed_ = server_->startWindowManager() &&
                       testing_x11::waitUntilWindowManagerManages(server_->display()) &&
                       server_->setLayout("us");
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        if (!Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(server_ && server_->running()) << "Xvfb did not start";
        ASSERT_TRUE(managed_) << "openbox did not start";
        target_ = std::make_unique<KeySink>("Target Notes", "TargetApp");
        other_ = std::make_unique<KeySink>("Other Window", "OtherApp");
        ASSERT_TRUE(target_->takeFocus(10s));
        ASSERT_TRUE(other_->takeFocus(10s));  // mapped last: in front, over the target
    }

    // Brings a window that is already up to the front, as the user would,
    // and waits until the server has given it the focus.
    static bool focus(KeySink& sink) {
        Display* d = XOpenDisplay(server_->display().c_str());
        if (!d) return false;
        bool focused = false;
        for (int attempt = 0; attempt < 500 && !focused; ++attempt) {
            XEvent msg{};
            msg.xclient.type = ClientMessage;
            msg.xclient.window = sink.window();
            msg.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
            msg.xclient.format = 32;
            msg.xclient.data.l[0] = 2;
            XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
                       &msg);
            XSync(d, False);
            std::this_thread::sleep_for(10ms);
            Window w = 0;
            int revert = 0;
            XGetInputFocus(d, &w, &revert);
            focused = w == sink.window();
        }
        XCloseDisplay(d);
        return focused;
    }

    // Everything the window receives until it has been quiet for a while.
    static std::string received(KeySink& sink, std::chrono::milliseconds quiet = 400ms) {
        std::string text;
        while (sink.next(text, quiet)) {
        }
        return text;
    }

    static int exitCode(int status) {
        return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    }

    static int send(const std::vector<std::string>& args) {
        std::vector<std::string> argv{program("telvanor-send")};
        argv.insert(argv.end(), args.begin(), args.end());
        Child child(argv);
        return exitCode(child.wait(30s));
    }

    static inline std::unique_ptr<Xvfb> server_;
    static inline bool managed_ = false;
    std::unique_ptr<KeySink> target_, other_;
};

struct OptionCase {
    std::vector<std::string> args;
    bool found;
};

TEST_F(TargetSend, TypesOnlyIntoTheTargetItFinds) {
    const OptionCase cases[] = {
        {{"--target-title=notes"}, true},
        {{"--target-title=Target Notes", "--exact"}, true},
        {{"--target-title=Target", "--exact"}, false},
        {{"--target-title=notes", "--case-sensitive"}, false},
        {{"--target-class=targetapp"}, true},
        {{"--target-class=Target"}, false},
        {{"--target-title=Notes", "--target-class=OtherApp"}, false},
        {{"--target-title=Nowhere"}, false},
    };
    for (const OptionCase& c : cases) {
        std::string what;
        for (const auto& a : c.args) what += a + " ";
        ASSERT_TRUE(focus(*target_));
        std::vector<std::string> args = c.args;
        args.push_back("abc");
        EXPECT_EQ(send(args), c.found ? 0 : 1) << what;
        EXPECT_EQ(received(*target_), c.found ? "abc" : "") << what;
        EXPECT_EQ(received(*other_, 50ms), "") << what;
    }
}

TEST_F(TargetSend, ActivatesATargetBehindAnotherWindowAndTypes) {
    EXPECT_EQ(send({"--target-title=Notes", "abc"}), 0);
    EXPECT_EQ(received(*target_), "abc");
    EXPECT_EQ(received(*other_, 50ms), "");
}

TEST_F(TargetSend, WithoutATargetTypesNothingAndFails) {
    EXPECT_EQ(send({"--target-title=Nowhere", "abc"}), 1);
    EXPECT_EQ(received(*other_), "");
    EXPECT_EQ(received(*target_, 50ms), "");
}

// The focus moves to the other window while the script waits in a delay.
TEST_F(TargetSend, FocusLostDuringADelay) {
    for (const bool autoActivate : {true, false}) {
        ASSERT_TRUE(focus(*target_));
        std::vector<std::string> argv{program("telvanor-send"), "--target-title=Notes", "a<DELAY 1500>b"};
        if (autoActivate) argv.insert(argv.begin() + 1, "--auto-activate=0");
        Child child(argv);
        std::string first;
        ASSERT_TRUE(target_->next(first, 10s));
        EXPECT_EQ(first, "a");
        ASSERT_TRUE(focus(*other_));
        // With auto-activate the target is brought back before the next key;
        // without, the run stops there.
        EXPECT_EQ(exitCode(child.wait(30s)), autoActivate ? 0 : 1) << autoActivate;
        EXPECT_EQ(received(*target_), autoActivate ? "b" : "") << autoActivate;
        EXPECT_EQ(received(*other_, 50ms), "") << autoActivate;
    }
}

}  // namespace
