// However telvanor and telvanor-send end, no key stays down in the X server
// and no key code stays lent: every signal that ends a process from outside
// ends them the clean way (they exit by themselves); a hard end (kill -9, a
// crash, Qt leaving on a broken connection) is cleaned up by the key guard,
// which never releases a key a keyboard of the user's holds.
#include <gtest/gtest.h>

#include "platform/x11/X11Desktop.h"
#include "tests/x11/KeysDown.h"
#include "tests/x11/Process.h"
#include "tests/x11/Xvfb.h"
#include "tests/x11/XvfbTest.h"
#include "tools/KeySink.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_x11::Child;
using testing_x11::describeStatus;
using testing_x11::endsWithin;
using testing_x11::exitedWith;
using testing_x11::guardOf;
using testing_x11::keysDown;
using testing_x11::program;

// Signals whose default action ends a process and that come from outside.
const std::vector<int>& terminatingSignals() {
    static const std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT,   SIGTERM,  SIGUSR1,      SIGUSR2,
                                             SIGALRM, SIGPIPE,   SIGVTALRM, SIGPROF,  SIGXCPU,      SIGXFSZ,
                                             SIGPOLL, SIGSTKFLT, SIGPWR,    SIGRTMIN, SIGRTMIN + 7, SIGRTMAX};
    return signals;
}

// The key codes that type ^, ` or É now.
std::string lentCodes() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return "(no display)";
    std::string out;
    for (KeySym s : {XK_asciicircum, XK_grave, XK_Eacute})
        if (const KeyCode k = XKeysymToKeycode(d, s)) out += std::to_string(k) + " ";
    XCloseDisplay(d);
    return out;
}

// Polls `done` until it holds or `limit` has passed since `from`.
bool within(std::chrono::steady_clock::time_point from, std::chrono::milliseconds limit,
            const std::function<bool()>& done) {
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() - from > limit) return done();
        std::this_thread::sleep_for(1ms);
    }
}

// The top-level window of a process (Qt sets _NET_WM_PID), 0 when none.
Window windowOf(Display* d, pid_t pid) {
    const Atom wmPid = XInternAtom(d, "_NET_WM_PID", False);
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, kids[i], wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                   &after, &data) == Success &&
                data && count == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid)
                found = kids[i];
            if (data) XFree(data);
        }
        if (kids) XFree(kids);
    }
    return found;
}

// Whether a key is pressed within `limit`, whichever window has the focus
// (raw events reach every client that asks for them).
bool aKeyPressedWithin(std::chrono::milliseconds limit) {
    Display* d = XOpenDisplay(nullptr);
    int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
    if (!d || !XQueryExtension(d, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(d, &major, &minor) != Success) {
        if (d) XCloseDisplay(d);
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    XSync(d, False);
    const bool pressed = within(std::chrono::steady_clock::now(), limit, [&] {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.xcookie.type == GenericEvent && e.xcookie.extension == opcode &&
                e.xcookie.evtype == XI_RawKeyPress)
                return true;
        }
        return false;
    });
    XCloseDisplay(d);
    return pressed;
}

// A key on the server's own keyboard device, as a user's hand would press it
// (XTest can act on a named slave device).
void userKey(KeyCode k, bool down) {
    Display* d = XOpenDisplay(nullptr);
    int count = 0;
    XDeviceInfo* devices = XListInputDevices(d, &count);
    for (int i = 0; i < count; ++i) {
        if (devices[i].use != IsXExtensionKeyboard || std::strstr(devices[i].name, "XTEST")) continue;
        if (XDevice* dev = XOpenDevice(d, devices[i].id)) {
            XTestFakeDeviceKeyEvent(d, dev, k, down, nullptr, 0, CurrentTime);
            XCloseDevice(d, dev);
            break;
        }
    }
    XFreeDeviceList(devices);
    XSync(d, False);
    XCloseDisplay(d);
}

class EndingTest : public testing_x11::XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (!ServerReady()) return;
        useLayout("us");
    }
    void TearDown() override { server_.setLayout("us"); }

    // A window made after the layout is set reads its keys in that layout.
    void useLayout(const char* layout) {
        sink_.reset();
        ASSERT_TRUE(server_.setLayout(layout));
        sink_.emplace("ending", "ending");
        ASSERT_TRUE(sink_->takeFocus(10s));
    }

    // Waits until the sink has received `text` more.
    bool received(const std::string& text, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (got_.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline)
            sink_->next(got_, 200ms);
        const bool found = got_.find(text) != std::string::npos;
        if (!found) ADD_FAILURE() << "received only \"" << got_ << "\"";
        got_.clear();
        return found;
    }

    // Once the typist is gone: what it typed last belongs to no later run.
    void drain() {
        std::string rest;
        while (sink_->next(rest, 100ms)) {
        }
    }

    // telvanor-send holding SHIFT down in a long pause, once it has typed.
    Child holdingSend(const std::string& firstChar, const std::vector<std::string>& env = {}) {
        Child send({program("telvanor-send"), firstChar + "<SHIFT_LOCK>a<DELAY 30000>b"}, env);
        EXPECT_TRUE(received("A")) << "telvanor-send did not start typing";
        EXPECT_NE(keysDown(), "") << "SHIFT is locked down";
        return send;
    }

    // A launcher's window takes the focus when it shows, and nothing is typed
    // into it: once it has the focus, the sink takes it back.
    void sinkTakesFocusFrom(Display* d, pid_t pid) {
        const auto desktop = platform::x11::createDesktop(d);
        within(std::chrono::steady_clock::now(), 10s, [&] {
            DWORD owner = 0;
            desktop->GetWindowThreadProcessId(desktop->GetForegroundWindow(), &owner);
            return owner == static_cast<DWORD>(pid);
        });
        desktop->SetForegroundWindow(reinterpret_cast<HWND>(sink_->window()));
    }

    // telvanor polling a simulated module whose channel 1 types `key` ten times a second.
    Child launcher(const std::string& ui, const std::vector<std::string>& env = {}, char key = 'a') {
        const fs::path settings = dir_ / "rules.ini", values = dir_ / "values";
        std::ofstream(settings) << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\nQYRZTKEmuKey1=" << int(key) << "\n";
        std::ofstream(values) << "1023 0 0 0 0 0 0 0\n";
        return Child({program("telvanor"), "--ui=" + ui, "--device=sim:" + values.string(), "--keys=x11",
                      "--settings=" + settings.string(), "--run"},
                     env);
    }

    std::optional<KeySink> sink_;
    std::string got_;
};

// The guard is off here: only the program's own clean end is looked at.
TEST_F(EndingTest, SendEndsTheCleanWayOnEveryTerminatingSignal) {
    for (int sig : terminatingSignals()) {
        SCOPED_TRACE(strsignal(sig));
        Child send = holdingSend("x", {"TELVANOR_KEYGUARD=0"});
        kill(send.pid(), sig);
        const int status = send.wait(10s);
        EXPECT_TRUE(exitedWith(status, 128 + sig)) << describeStatus(status);
        EXPECT_EQ(keysDown(), "");
    }
}

TEST_F(EndingTest, LauncherEndsTheCleanWayOnEveryTerminatingSignal) {
    for (int sig : terminatingSignals()) {
        SCOPED_TRACE(strsignal(sig));
        Child telvanor = launcher("none", {"TELVANOR_KEYGUARD=0"});
        ASSERT_TRUE(received("a")) << "telvanor did not start typing";
        kill(telvanor.pid(), sig);
        const int status = telvanor.wait(10s);
        EXPECT_TRUE(exitedWith(status, 0)) << describeStatus(status);
        EXPECT_EQ(keysDown(), "");
        drain();
    }
}

TEST_F(EndingTest, QtLauncherEndsTheCleanWayOnTerminatingSignals) {
    for (int sig : {SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE, SIGRTMIN}) {
        SCOPED_TRACE(strsignal(sig));
        Child telvanor = launcher("qt", {"TELVANOR_KEYGUARD=0"});
        Display* d = XOpenDisplay(nullptr);
        ASSERT_TRUE(
            within(std::chrono::steady_clock::now(), 10s, [&] { return windowOf(d, telvanor.pid()) != 0; }));
        sinkTakesFocusFrom(d, telvanor.pid());
        XCloseDisplay(d);
        ASSERT_TRUE(aKeyPressedWithin(10s)) << "telvanor did not start typing";
        kill(telvanor.pid(), sig);
        const int status = telvanor.wait(10s);
        EXPECT_TRUE(exitedWith(status, 0)) << describeStatus(status);
        EXPECT_EQ(keysDown(), "");
    }
}

// kill -9, an abort and the faults a handler cannot resume from: the guard
// has released what the dead process held when it ends itself. (How soon is
// a figure of tools/soak/keys.sh, not a bound a busy machine can keep.)
TEST_F(EndingTest, GuardReleasesTheKeysOfAProcessThatDiesHard) {
    for (int sig : {SIGKILL, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
        SCOPED_TRACE(strsignal(sig));
        Child send = holdingSend("x");
        const int guard = guardOf(send.pid());
        ASSERT_GE(guard, 0) << "telvanor-send has no key guard";
        kill(send.pid(), sig);
        const int status = send.wait(10s);
        EXPECT_FALSE(exitedWith(status, 128 + sig)) << "ended hard: " << describeStatus(status);
        EXPECT_TRUE(endsWithin(guard, 10s)) << "the guard did not end";
        close(guard);
        EXPECT_EQ(keysDown(), "");
    }
}

// A SHIFT the user holds (pressed after ours) stays down for the user.
TEST_F(EndingTest, GuardLeavesAKeyTheUserHolds) {
    Child send = holdingSend("x");
    const std::string ours = keysDown();
    ASSERT_FALSE(ours.empty());
    const KeyCode shift = static_cast<KeyCode>(std::stoi(ours));
    const int guard = guardOf(send.pid());
    ASSERT_GE(guard, 0) << "telvanor-send has no key guard";
    userKey(shift, true);
    kill(send.pid(), SIGKILL);
    send.wait(10s);
    // Once the guard has done its work and gone, not merely a while after.
    EXPECT_TRUE(endsWithin(guard, 10s)) << "the guard did not end";
    close(guard);
    EXPECT_EQ(keysDown(), std::to_string(shift) + " ");
    userKey(shift, false);
    EXPECT_EQ(keysDown(), "");
    // The server's keymap follows the device that sent the last key: make it
    // XTest's again, as the other tests expect.
    Display* d = XOpenDisplay(nullptr);
    XTestFakeKeyEvent(d, shift, True, CurrentTime);
    XTestFakeKeyEvent(d, shift, False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
}

// Qt leaves on a broken X connection with exit(), past the keyboard's end.
TEST_F(EndingTest, GuardReleasesWhenQtLeavesOnABrokenConnection) {
    Child telvanor = launcher("qt", {}, 'A');
    Display* d = XOpenDisplay(nullptr);
    Window w = 0;
    ASSERT_TRUE(within(std::chrono::steady_clock::now(), 10s,
                       [&] { return (w = windowOf(d, telvanor.pid())) != 0; }));
    sinkTakesFocusFrom(d, telvanor.pid());
    const int guard = guardOf(telvanor.pid());
    ASSERT_GE(guard, 0) << "telvanor has no key guard";
    // Caught with a key down: SHIFT is down for ~20 ms of every 100.
    bool holding = false;
    for (const auto start = std::chrono::steady_clock::now();
         !holding && std::chrono::steady_clock::now() - start < 30s;) {
        if (keysDown().empty()) continue;
        kill(telvanor.pid(), SIGSTOP);
        holding = !keysDown().empty();
        if (!holding) kill(telvanor.pid(), SIGCONT);
    }
    ASSERT_TRUE(holding);
    XKillClient(d, w);
    XSync(d, False);
    XCloseDisplay(d);
    kill(telvanor.pid(), SIGCONT);
    const int status = telvanor.wait(10s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << describeStatus(status);
    EXPECT_TRUE(endsWithin(guard, 10s)) << "the guard did not end";
    close(guard);
    EXPECT_EQ(keysDown(), "");
}

// On German, ^ and É are typed through lent key codes: every end gives them back.
TEST_F(EndingTest, EveryEndGivesTheLentKeyCodesBack) {
    useLayout("de");
    for (int sig : {SIGHUP, SIGQUIT, SIGUSR1, SIGKILL, SIGABRT}) {
        SCOPED_TRACE(strsignal(sig));
        const bool hard = sig == SIGKILL || sig == SIGABRT;
        Child send = holdingSend(
            "^\xC3\x89", hard ? std::vector<std::string>{} : std::vector<std::string>{"TELVANOR_KEYGUARD=0"});
        EXPECT_NE(lentCodes(), "");
        const int guard = hard ? guardOf(send.pid()) : -1;
        if (hard) {
            ASSERT_GE(guard, 0) << "telvanor-send has no key guard";
        }
        kill(send.pid(), sig);
        const int status = send.wait(10s);
        // A clean end gives the code back before it exits; a hard one leaves it to the guard.
        if (hard) {
            EXPECT_TRUE(endsWithin(guard, 10s)) << "the guard did not end";
            close(guard);
        } else {
            EXPECT_TRUE(exitedWith(status, 128 + sig)) << describeStatus(status);
        }
        EXPECT_EQ(keysDown(), "");
        EXPECT_EQ(lentCodes(), "");
    }
}

// A new keymap while it runs takes the lent code back: the next ^ is lent a
// spare afresh, and the end gives back only that one, never writing over
// the key the new keymap gave the first.
TEST_F(EndingTest, ANewKeymapTakesTheLoanBack) {
    useLayout("de");
    {
        // setxkbmap while it runs wipes the lent code; the next ^ is lent again.
        Child send({program("telvanor-send"), "^<DELAY 1500>^"});
        ASSERT_TRUE(received("^"));
        ASSERT_TRUE(server_.setLayout("de"));
        EXPECT_TRUE(received("^"));
        EXPECT_EQ(send.wait(10s), 0);
        EXPECT_EQ(lentCodes(), "");
    }
    Child send({program("telvanor-send"), "^<DELAY 1500>^"});
    ASSERT_TRUE(received("^"));
    Display* d = XOpenDisplay(nullptr);
    const KeyCode first = XKeysymToKeycode(d, XK_asciicircum);
    ASSERT_NE(first, 0);
    KeySym f13 = XK_F13;
    XChangeKeyboardMapping(d, first, 1, &f13, 1);  // as a keymap that uses this key
    XSync(d, False);
    EXPECT_TRUE(received("^"));
    EXPECT_EQ(send.wait(10s), 0);
    XCloseDisplay(d);
    d = XOpenDisplay(nullptr);
    int width = 0;
    KeySym* now = XGetKeyboardMapping(d, first, 1, &width);
    EXPECT_EQ(now[0], static_cast<KeySym>(XK_F13));
    XFree(now);
    XCloseDisplay(d);
    EXPECT_EQ(lentCodes(), "");
}

// A signal while telvanor-send gives the lent code back finds its clock still
// there. The keyboard's end keeps the loan 500 ms after its last use, in the
// one sleep of the program that is not on its clock: the signal comes there.
TEST_F(EndingTest, ASignalWhileTheLentCodeIsGivenBack) {
    useLayout("de");
    bool signalled = false;
    // Only a machine too busy to look in on it during those 500 ms runs it again.
    for (int attempt = 0; attempt < 3 && !signalled; ++attempt) {
        Child send({program("telvanor-send"), "^"});
        ASSERT_TRUE(received("^"));
        signalled = testing_x11::eventually(
            [&] {
                const long call = testing_x11::blockedIn(send.pid());
                return call == SYS_nanosleep || call == SYS_clock_nanosleep;
            },
            2s);
        if (!signalled) continue;
        kill(send.pid(), SIGTERM);
        const int status = send.wait(10s);
        EXPECT_TRUE(WIFEXITED(status)) << describeStatus(status);
        EXPECT_EQ(lentCodes(), "");
    }
    EXPECT_TRUE(signalled) << "telvanor-send was never seen in its keyboard's end";
}

}  // namespace
