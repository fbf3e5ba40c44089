// telvanor-send and telvanor as a user runs them, typing into a window of a
// private X server: what the window receives, on two layouts, and that no key
// is left down afterwards, also when a run is stopped half-way.
#include <gtest/gtest.h>

#include "tests/x11/KeysDown.h"
#include "tests/x11/Process.h"
#include "tests/x11/Xvfb.h"
#include "tests/x11/XvfbTest.h"
#include "tools/KeySink.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_x11::Child;
using testing_x11::describeStatus;
using testing_x11::exitedWith;
using testing_x11::keysDown;
using testing_x11::program;

class WholeProgramTest : public testing_x11::XvfbTest {
protected:
    // What the sink received until `expected` characters came, and after the
    // typist `typist` ended: its keys have reached the server by then.
    static std::string receive(KeySink& sink, std::size_t expected, Child& typist, int& status) {
        std::string text;
        while (text.size() < expected && sink.next(text, 5s)) {
        }
        status = typist.wait(30s);
        while (sink.next(text, 300ms)) {
        }
        return text;
    }
};

TEST_F(WholeProgramTest, SendTypesEveryPrintableCharacterOnTwoLayouts) {
    std::string all;
    for (char c = ' '; c <= '~'; ++c) all += c;
    // On German ^ and ` come from dead keys: they arrive as themselves all the same.
    for (const char* layout : {"us", "de"}) {
        ASSERT_TRUE(server_.setLayout(layout));
        KeySink sink("send", "send");
        ASSERT_TRUE(sink.takeFocus(10s));
        // Received while it types, as an application does: the key codes it
        // lends are given back when it ends.
        Child send({program("telvanor-send"), all});
        int status = 0;
        EXPECT_EQ(receive(sink, all.size(), send, status), all) << layout;
        EXPECT_TRUE(exitedWith(status, 0)) << layout << ": " << describeStatus(status);
        EXPECT_EQ(keysDown(), "") << layout;
    }
    // The lent key codes are given back: the German layout has no key for ^ or ` again.
    Display* d = XOpenDisplay(nullptr);
    EXPECT_EQ(XKeysymToKeycode(d, XK_asciicircum), 0);
    EXPECT_EQ(XKeysymToKeycode(d, XK_grave), 0);
    XCloseDisplay(d);
}

// Characters the layout has no key for, or only a dead key, arrive through
// lent key codes, between and under keys of the layout, also when the
// window has looked up no key before; the codes are given back.
TEST_F(WholeProgramTest, SendTypesCharactersTheLayoutHasNoKeyFor) {
    struct Case {
        const char* layout;
        std::string script, expected;  // UTF-8
        KeySym lent[2];
    };
    const Case cases[] = {
        // A lent code types its character, with SHIFT too.
        {"us",
         "caf\xC3\xA9 5\xE2\x82\xAC <SHIFT>\xC3\xA9\xC3\x89",
         "caf\xC3\xA9 5\xE2\x82\xAC \xC3\xA9\xC3\x89",
         {XK_eacute, XK_EuroSign}},
        {"de", "^x`", "^x`", {XK_asciicircum, XK_grave}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(server_.setLayout(c.layout));
        KeySink sink("lent", "lent");
        ASSERT_TRUE(sink.takeFocus(10s));
        Child send({program("telvanor-send"), c.script});
        int status = 0;
        EXPECT_EQ(receive(sink, c.expected.size(), send, status), c.expected) << c.layout;
        EXPECT_TRUE(exitedWith(status, 0)) << c.layout << ": " << describeStatus(status);
        EXPECT_EQ(keysDown(), "") << c.layout;
        Display* d = XOpenDisplay(nullptr);
        for (KeySym sym : c.lent) EXPECT_EQ(XKeysymToKeycode(d, sym), 0) << c.layout << " " << sym;
        XCloseDisplay(d);
    }
}

TEST_F(WholeProgramTest, SendDumpsTheCompiledEventsOfTheServersLayout) {
    // German has Z and Y in each other's place, and so their scan codes, as on Windows.
    ASSERT_TRUE(server_.setLayout("de"));
    Child send({program("telvanor-send"), "--dump", "zy@<DELAY 20>"});
    const int status = send.wait(10s);
    EXPECT_TRUE(exitedWith(status, 0)) << describeStatus(status);
    EXPECT_EQ(send.output(),
              "Plain Press 0x5a 0x15\n"
              "Plain Press 0x59 0x2c\n"
              "Plain Down 0x11 0x1d\n"
              "Plain Down 0x12 0x38\n"
              "Plain Press 0x51 0x10\n"
              "Plain Up 0x12 0x38\n"
              "Plain Up 0x11 0x1d\n"
              "Delay 20\n");
    EXPECT_EQ(keysDown(), "");
}

TEST_F(WholeProgramTest, SendStoppedHalfWayLeavesNoKeyDown) {
    KeySink sink("stop", "stop");
    ASSERT_TRUE(sink.takeFocus(10s));
    Child send({program("telvanor-send"), "<SHIFT_LOCK>a<DELAY 10000>b"});
    std::string text;
    while (text.empty() && sink.next(text, 10s)) {
    }
    EXPECT_EQ(text, "A");
    EXPECT_NE(keysDown(), "");  // SHIFT is locked down
    kill(send.pid(), SIGTERM);
    // Its own exit after releasing the keys, not a death by the signal.
    const int status = send.wait(5s);
    EXPECT_TRUE(exitedWith(status, 128 + SIGTERM)) << describeStatus(status);
    EXPECT_EQ(keysDown(), "");
}

TEST_F(WholeProgramTest, LauncherTypesEachFiringChannelInOrderTickAfterTick) {
    const fs::path settings = dir_ / "rules.ini";
    std::ofstream(settings) << "[MyQYRZTKEmuAp]\n"
                               "QYRZTKEmuRate=10\n"
                               "QYRZTKEmuHiLo1=0\nQYRZTKEmuVolts1=2\nQYRZTKEmuKey1=120\n"
                               "QYRZTKEmuHiLo2=1\nQYRZTKEmuVolts2=2\nQYRZTKEmuKey2=89\n"
                               "QYRZTKEmuHiLo3=0\nQYRZTKEmuVolts3=4\nQYRZTKEmuKey3=122\n"
                               "QYRZTKEmuHiLo5=0\nQYRZTKEmuVolts5=1\nQYRZTKEmuKey5=64\n";
    // Channel 1 at 5 V fires x; 2 at 1 V fires Y (below 2 V); 3 at 3 V stays
    // below 4 V; 4, 6, 7, 8 keep the defaults (above 3 V, 'A') at 0 V; 5 fires @.
    Child emulator({program("module-emulator"), "--values=1023,200,600,0,900,0,0,0"});
    const std::string port = emulator.readLine("/dev/", 10s);
    ASSERT_NE(port, "");
    ASSERT_TRUE(server_.setLayout("de"));
    KeySink sink("launcher", "launcher");
    ASSERT_TRUE(sink.takeFocus(10s));
    Child telvanor({program("telvanor"), "--ui=none", "--device=tty:" + port, "--keys=x11",
                    "--settings=" + settings.string(), "--run"});
    std::string text;
    while (text.size() < 15 && sink.next(text, 10s)) {
    }
    telvanor.terminate();
    ASSERT_GE(text.size(), 15u) << text;
    // Whole ticks from the first; the last may have been cut short by the stop.
    for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(text[i], "xY@"[i % 3]) << text;
    EXPECT_EQ(keysDown(), "");
}

}  // namespace
