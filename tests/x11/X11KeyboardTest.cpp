// The XTest keyboard against a real X server: what arrives in a window that
// has the focus, on the US and the German layout, and that no key stays down.
// GoogleTest first: Xlib's macros (None, Bool) would break its templates.
#include <gtest/gtest.h>

#include "keys/KeySequence.h"
#include "platform/Keyboard.h"
#include "platform/Services.h"
#include "platform/x11/UsScanCodes.h"
#include "platform/x11/X11Keyboard.h"
#include "platform/x11/XConnection.h"
#include "tests/x11/KeysDown.h"
#include "tests/x11/Xvfb.h"
#include "tests/x11/XvfbTest.h"
#include "tools/KeySink.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_x11::keysDown;

class X11KeyboardTest : public testing_x11::XvfbTest {
protected:
    // Receives until `expected` bytes have come or nothing more comes.
    static std::string receive(KeySink& sink, std::size_t expected) {
        std::string text;
        while (text.size() < expected && sink.next(text, 3s)) {
        }
        // Anything extra would show up right behind.
        sink.next(text, 200ms);
        return text;
    }
};

std::string printableAscii() {
    std::string s;
    for (char c = ' '; c <= '~'; ++c) s += c;
    return s;
}

struct LayoutCase {
    const char* layout;
    const char* untypeable;
};

class TypingTest : public X11KeyboardTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(TypingTest, EveryPrintableCharacterArrivesAsItself) {
    ASSERT_TRUE(server_.setLayout(GetParam().layout));
    KeySink sink("typing", "typing");
    ASSERT_TRUE(sink.takeFocus(10s));

    auto keyboard = platform::x11::createKeyboard();
    ASSERT_TRUE(keyboard);
    platform::ScopedService<platform::Keyboard> installed(*keyboard);

    std::string typeable, untypeable;
    for (char c : printableAscii()) (keyboard->VkKeyScanA(c) == -1 ? untypeable : typeable) += c;
    EXPECT_EQ(untypeable, GetParam().untypeable);

    {
        CKeySequence seq(printableAscii().c_str());
        EXPECT_TRUE(seq.Send());
    }
    EXPECT_EQ(receive(sink, typeable.size()), typeable);
    keyboard.reset();
    EXPECT_EQ(keysDown(), "");
}

INSTANTIATE_TEST_SUITE_P(Layouts, TypingTest, ::testing::Values(LayoutCase{"us", ""}, LayoutCase{"de", ""}),
                         [](const auto& info) { return std::string(info.param.layout); });

struct ScanCase {
    const char* layout;
    char c;
    SHORT expected;
};

class ScanTest : public X11KeyboardTest {};

TEST_F(ScanTest, AnswersAsWindowsDoesForTheServersLayout) {
    // German: Windows' own codes for its punctuation and umlaut keys (kbdgr).
    const ScanCase cases[] = {
        {"us", 'a', 0x041},    {"us", 'A', 0x141},    {"us", '@', 0x132},    {"us", '1', 0x031},
        {"us", ' ', 0x020},    {"us", '\r', 0x00D},   {"us", '\n', 0x20D},   {"us", '\t', 0x009},
        {"us", ';', 0x0BA},    {"us", '/', 0x0BF},    {"us", '`', 0x0C0},    {"us", '\\', 0x0DC},
        {"us", '\x1f', -1},    {"de", 'z', 0x05A},    {"de", 'y', 0x059},    {"de", '@', 0x651},
        {"de", '\xb5', 0x64D}, {"de", '\x80', 0x645}, {"de", '\xfc', 0x0BA}, {"de", '\xdc', 0x1BA},
        {"de", '\xf6', 0x0C0}, {"de", '\xe4', 0x0DE}, {"de", '\xdf', 0x0DB}, {"de", '?', 0x1DB},
        {"de", '\\', 0x6DB},   {"de", '^', 0x0DC},    {"de", '\xb4', 0x0DD}, {"de", '`', 0x1DD},
        {"de", '#', 0x0BF},    {"de", '\'', 0x1BF},   {"de", '<', 0x0E2},    {"de", '>', 0x1E2},
        {"de", '|', 0x6E2},    {"de", '+', 0x0BB},    {"de", '*', 0x1BB},    {"de", '~', 0x6BB},
        {"de", ',', 0x0BC},    {"de", '.', 0x0BE},    {"de", '-', 0x0BD},    {"de", '_', 0x1BD},
    };
    std::string current;
    std::unique_ptr<platform::Keyboard> keyboard;
    for (const ScanCase& c : cases) {
        if (current != c.layout) {
            ASSERT_TRUE(server_.setLayout(c.layout));
            current = c.layout;
            if (!keyboard) keyboard = platform::x11::createKeyboard();
            ASSERT_TRUE(keyboard);
            // A running keyboard learns of the change from the server's event,
            // which it looks for every 50 ms.
            XSync(platform::x11::display(), False);
            usleep(60000);
        }
        EXPECT_EQ(keyboard->VkKeyScanA(c.c), c.expected)
            << c.layout << " '" << c.c << "' (0x" << std::hex << (c.c & 0xFF) << ")";
    }
}

TEST_F(ScanTest, ScanCodesAreThoseOfTheKeysPlaceInTheServersLayout) {
    // Where Windows' German layout has a key elsewhere than its US layout
    // (kbdgr): virtual-key code and scan code.
    const std::map<UINT, UINT> german = {
        {'Y', 0x2C},  {'Z', 0x15},  {0xBA, 0x1A}, {0xBB, 0x1B}, {0xBD, 0x35},
        {0xBF, 0x2B}, {0xC0, 0x27}, {0xDB, 0x0C}, {0xDC, 0x29}, {0xDD, 0x0D},
    };
    auto keyboard = platform::x11::createKeyboard();
    ASSERT_TRUE(keyboard);
    for (const char* layout : {"us", "de"}) {
        ASSERT_TRUE(server_.setLayout(layout));
        XSync(platform::x11::display(), False);
        usleep(60000);
        for (UINT vk = 1; vk < 256; ++vk) {
            const auto moved = german.find(vk);
            const UINT expected = std::string(layout) == "de" && moved != german.end()
                                      ? moved->second
                                      : platform::x11::usScanCode(vk);
            EXPECT_EQ(keyboard->MapVirtualKeyA(vk, 0), expected) << layout << " vk 0x" << std::hex << vk;
        }
        EXPECT_EQ(keyboard->MapVirtualKeyA(0x41, 1), 0u) << "only virtual key to scan code is answered";
    }
}

TEST_F(X11KeyboardTest, EveryKeyTheScriptTokensNameIsAKeyOfTheLayout) {
    auto keyboard = platform::x11::createKeyboard();
    ASSERT_TRUE(keyboard);
    std::vector<BYTE> vks = {VK_BACK,    VK_TAB,    VK_RETURN,  VK_SHIFT,    VK_CONTROL, VK_MENU,   VK_PAUSE,
                             VK_CAPITAL, VK_ESCAPE, VK_PRIOR,   VK_NEXT,     VK_END,     VK_HOME,   VK_LEFT,
                             VK_UP,      VK_RIGHT,  VK_DOWN,    VK_SNAPSHOT, VK_INSERT,  VK_DELETE, VK_LWIN,
                             VK_RWIN,    VK_APPS,   VK_NUMLOCK, VK_SCROLL,   VK_SPACE};
    for (int i = 0; i < 10; ++i) vks.push_back(static_cast<BYTE>(VK_NUMPAD0 + i));
    for (int i = 0; i < 12; ++i) vks.push_back(static_cast<BYTE>(VK_F1 + i));
    for (BYTE vk : vks) {
        // Twice, so that the lock keys end as they began.
        for (int round = 0; round < 2; ++round) {
            keyboard->keybd_event(vk, 0, KEYEVENTF_EXTENDEDKEY, 0);
            XSync(platform::x11::display(), False);
            EXPECT_NE(keysDown(), "") << "vk 0x" << std::hex << int(vk);
            keyboard->keybd_event(vk, 0, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
            XSync(platform::x11::display(), False);
            EXPECT_EQ(keysDown(), "") << "vk 0x" << std::hex << int(vk);
        }
    }
}

TEST_F(X11KeyboardTest, CapsLockStateComesFromTheIndicator) {
    auto keyboard = platform::x11::createKeyboard();
    ASSERT_TRUE(keyboard);
    EXPECT_EQ(keyboard->GetKeyState(VK_CAPITAL) & 0xFF, 0);
    keyboard->keybd_event(VK_CAPITAL, 0x3A, KEYEVENTF_EXTENDEDKEY, 0);
    // Held down: Windows answers with the whole high byte set.
    EXPECT_EQ(keyboard->GetKeyState(VK_CAPITAL) & 0xFFFF, 0xFF81);
    keyboard->keybd_event(VK_CAPITAL, 0x3A, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
    EXPECT_EQ(keyboard->GetKeyState(VK_CAPITAL), 1);
    keyboard->keybd_event(VK_CAPITAL, 0x3A, KEYEVENTF_EXTENDEDKEY, 0);
    keyboard->keybd_event(VK_CAPITAL, 0x3A, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
    EXPECT_EQ(keyboard->GetKeyState(VK_CAPITAL), 0);
    EXPECT_EQ(keyboard->GetKeyState(VK_NUMLOCK) & 0xFF, 0);
}

TEST_F(X11KeyboardTest, KeysLeftDownAreReleasedWhenTheKeyboardGoes) {
    auto keyboard = platform::x11::createKeyboard();
    ASSERT_TRUE(keyboard);
    keyboard->keybd_event(VK_SHIFT, 0x2A, KEYEVENTF_EXTENDEDKEY, 0);
    keyboard->keybd_event(VK_CONTROL, 0x1D, KEYEVENTF_EXTENDEDKEY, 0);
    keyboard->keybd_event('Q', 0x10, KEYEVENTF_EXTENDEDKEY, 0);
    XSync(platform::x11::display(), False);
    EXPECT_NE(keysDown(), "");
    keyboard.reset();
    EXPECT_EQ(keysDown(), "");
}

TEST_F(X11KeyboardTest, KeysLeftDownAreReleasedWhenTheConnectionBreaks) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Display* own = XOpenDisplay(nullptr);
        auto keyboard = platform::x11::createKeyboard(own);
        if (!keyboard) _exit(3);
        keyboard->keybd_event(VK_SHIFT, 0x2A, KEYEVENTF_EXTENDEDKEY, 0);
        keyboard->keybd_event('Q', 0x10, KEYEVENTF_EXTENDEDKEY, 0);
        XSync(own, False);
        // The server drops us; the next stroke finds the connection gone.
        shutdown(ConnectionNumber(own), SHUT_RDWR);
        keyboard->keybd_event('W', 0x11, KEYEVENTF_EXTENDEDKEY, 0);
        XSync(own, False);
        _exit(4);  // not reached: a lost connection ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(keysDown(), "");
}

TEST_F(X11KeyboardTest, CtrlAltOnAnAltGrKeyTypesTheAltGrCharacter) {
    ASSERT_TRUE(server_.setLayout("de"));
    KeySink sink("altgr", "altgr");
    ASSERT_TRUE(sink.takeFocus(10s));
    auto keyboard = platform::x11::createKeyboard();
    ASSERT_TRUE(keyboard);
    // Ctrl+Alt+Q is AltGr+Q: '@'; Ctrl+Alt stay down across two keys.
    keyboard->keybd_event(VK_CONTROL, 0x1D, KEYEVENTF_EXTENDEDKEY, 0);
    keyboard->keybd_event(VK_MENU, 0x38, KEYEVENTF_EXTENDEDKEY, 0);
    for (BYTE vk : {BYTE('Q'), BYTE('E')}) {
        keyboard->keybd_event(vk, 0, KEYEVENTF_EXTENDEDKEY, 0);
        keyboard->keybd_event(vk, 0, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
    }
    keyboard->keybd_event(VK_MENU, 0x38, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
    keyboard->keybd_event(VK_CONTROL, 0x1D, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
    EXPECT_EQ(receive(sink, 4), "@\xe2\x82\xac");
    EXPECT_EQ(keysDown(), "");
}

// The keys the server sees go down (+code) and up (-code), in order, from
// XInput's raw events on a connection of its own.
class RawKeys {
public:
    RawKeys() : d_(XOpenDisplay(nullptr)) {
        int event = 0, error = 0, major = 2, minor = 0;
        if (!d_ || !XQueryExtension(d_, "XInputExtension", &opcode_, &event, &error) ||
            XIQueryVersion(d_, &major, &minor) != Success)
            return;
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
        XISelectEvents(d_, DefaultRootWindow(d_), &mask, 1);
        XSync(d_, False);
    }
    ~RawKeys() {
        if (d_) XCloseDisplay(d_);
    }
    bool watching() const { return d_ && opcode_; }
    int code(KeySym sym) const { return XKeysymToKeycode(d_, sym); }

    // The keys since the last call. The server has what the keyboard sent
    // once the keyboard's connection has made a round trip; the events it
    // made of it come to us before the answer to our own.
    std::vector<int> take() {
        XSync(platform::x11::display(), False);
        XSync(d_, False);
        std::vector<int> keys;
        while (XPending(d_)) {
            XEvent e;
            XNextEvent(d_, &e);
            if (e.type != GenericEvent || e.xcookie.extension != opcode_ || !XGetEventData(d_, &e.xcookie))
                continue;
            const auto* raw = static_cast<const XIRawEvent*>(e.xcookie.data);
            keys.push_back(raw->evtype == XI_RawKeyPress ? raw->detail : -raw->detail);
            XFreeEventData(d_, &e.xcookie);
        }
        return keys;
    }

private:
    Display* d_;
    int opcode_ = 0;
};

void stroke(platform::Keyboard& keyboard, BYTE vk, bool down) {
    keyboard.keybd_event(vk, 0, KEYEVENTF_EXTENDEDKEY | (down ? 0 : KEYEVENTF_KEYUP), 0);
}

// Decided alike with the uinput keyboard, as Windows does it: AltGr is the
// right Alt key; Ctrl+Alt is AltGr only on a key whose AltGr level types
// something else (not on F1, whose Ctrl+Alt level switches consoles); the
// Ctrl left down when AltGr ends stays up until a key needs it; VK_CLEAR is
// the number pad's 5; DEL is Ctrl+Backspace.
TEST_F(X11KeyboardTest, ModifiersAndNamedKeysAreTheUinputKeyboards) {
    RawKeys raw;
    ASSERT_TRUE(raw.watching());
    const int rightAlt = raw.code(XK_Alt_R), ctrl = raw.code(XK_Control_L), alt = raw.code(XK_Alt_L),
              f1 = raw.code(XK_F1), pad5 = raw.code(XK_KP_Begin);
    auto keyboard = platform::x11::createKeyboard();
    ASSERT_TRUE(keyboard);
    EXPECT_EQ(keyboard->VkKeyScanA('\x7f'), 0x208);
    stroke(*keyboard, 0x0C, true);
    stroke(*keyboard, 0x0C, false);
    EXPECT_EQ(raw.take(), (std::vector<int>{pad5, -pad5}));

    ASSERT_TRUE(server_.setLayout("de"));
    const int q = raw.code(XK_q);
    XSync(platform::x11::display(), False);
    usleep(60000);
    raw.take();
    struct Case {
        BYTE vk;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {'Q', {ctrl, alt, -ctrl, -alt, rightAlt, q, -q, -rightAlt}},
        {VK_F1, {ctrl, alt, f1, -f1, -alt, -ctrl}},
    };
    for (const Case& c : cases) {
        // As the keystroke engine sends "@" and <CTRL+ALT><F1>: Ctrl up last.
        for (BYTE vk : {VK_CONTROL, VK_MENU}) stroke(*keyboard, vk, true);
        stroke(*keyboard, c.vk, true);
        stroke(*keyboard, c.vk, false);
        for (BYTE vk : {VK_MENU, VK_CONTROL}) stroke(*keyboard, vk, false);
        EXPECT_EQ(raw.take(), c.expected) << "vk 0x" << std::hex << int(c.vk);
    }
    EXPECT_EQ(keysDown(), "");
}

// With more characters the layout has no key for than the server has spare
// key codes, codes are lent again; each only a second after the server had
// the release of its last key, by the server's own clock, so that a client
// reading behind still finds it as it was. Giving back waits the same.
TEST_F(X11KeyboardTest, ALentCodeChangesOnlyASecondAfterItsLastRelease) {
    Display* watch = XOpenDisplay(nullptr);
    ASSERT_TRUE(watch);
    int xiOpcode = 0, event = 0, error = 0, major = 2, minor = 0;
    ASSERT_TRUE(XQueryExtension(watch, "XInputExtension", &xiOpcode, &event, &error));
    ASSERT_EQ(XIQueryVersion(watch, &major, &minor), Success);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(watch, DefaultRootWindow(watch), &mask, 1);
    int xkbEvent = 0, opcode = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    ASSERT_TRUE(XkbQueryExtension(watch, &opcode, &xkbEvent, &error, &xkbMajor, &xkbMinor));
    XkbSelectEvents(watch, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);

    int lo = 0, hi = 0, width = 0, spares = 0;
    XDisplayKeycodes(watch, &lo, &hi);
    KeySym* syms = XGetKeyboardMapping(watch, static_cast<KeyCode>(lo), hi - lo + 1, &width);
    for (int k = 0; k <= hi - lo; ++k) {
        bool empty = true;
        for (int i = 0; i < width; ++i) empty = empty && syms[k * width + i] == NoSymbol;
        spares += empty;
    }
    XFree(syms);
    XSync(watch, False);

    // À and the 63 Windows-1252 letters after it: no key types them on US.
    const int extra = 5;
    ASSERT_LE(spares + extra, 64);
    {
        auto keyboard = platform::x11::createKeyboard();
        ASSERT_TRUE(keyboard);
        std::vector<BYTE> vks;
        for (int i = 0; i < spares + extra; ++i) {
            const SHORT answer = keyboard->VkKeyScanA(static_cast<char>(0xC0 + i));
            ASSERT_NE(answer, -1) << "character 0x" << std::hex << 0xC0 + i;
            vks.push_back(LOBYTE(answer));
        }
        for (BYTE vk : vks) {
            keyboard->keybd_event(vk, 0, KEYEVENTF_EXTENDEDKEY, 0);
            keyboard->keybd_event(vk, 0, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
        }
    }
    XSync(watch, False);

    std::map<int, Time> released;  // by key code: its last release
    std::map<int, bool> changed;   // changed since that release
    int lentAgain = 0, checked = 0;
    while (XPending(watch)) {
        XEvent e;
        XNextEvent(watch, &e);
        if (e.type == xkbEvent && reinterpret_cast<XkbEvent&>(e).any.xkb_type == XkbMapNotify) {
            const XkbMapNotifyEvent& map = reinterpret_cast<XkbEvent&>(e).map;
            if (!(map.changed & XkbKeySymsMask)) continue;
            for (int k = map.first_key_sym; k < map.first_key_sym + map.num_key_syms; ++k) {
                const auto r = released.find(k);
                if (r == released.end()) continue;
                ++checked;
                changed[k] = true;
                // The server stamps with a coarse clock: a tick's slack.
                EXPECT_GE(static_cast<long>(map.time - r->second), 990) << "key code " << k;
            }
        } else if (e.type == GenericEvent && e.xcookie.extension == xiOpcode &&
                   XGetEventData(watch, &e.xcookie)) {
            const auto* raw = static_cast<const XIRawEvent*>(e.xcookie.data);
            if (raw->evtype == XI_RawKeyRelease) {
                if (changed[raw->detail]) ++lentAgain;
                changed[raw->detail] = false;
                released[raw->detail] = raw->time;
            }
            XFreeEventData(watch, &e.xcookie);
        }
    }
    XCloseDisplay(watch);
    EXPECT_GE(lentAgain, extra);
    EXPECT_GE(checked, spares + extra);
    EXPECT_EQ(keysDown(), "");
}

}  // namespace
