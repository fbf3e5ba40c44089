// Characters no key of the layout types, typed into xterm running cat: each
// arrives exactly as asked, capitals included, whatever Shift and Caps Lock
// say; a text with more such characters than the server has spare key codes
// arrives whole; and the keymap is the same after a run as before it.
#include <gtest/gtest.h>

#include "tests/x11/KeysDown.h"
#include "tests/x11/Process.h"
#include "tests/x11/Xvfb.h"
#include "tests/x11/XvfbTest.h"

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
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

bool onPath(const std::string& name) {
    std::istringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every key code's symbols, as `xmodmap -pke` lists them (by number).
std::string keymap() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return "(no display)";
    int lo = 0, hi = 0, width = 0;
    XDisplayKeycodes(d, &lo, &hi);
    KeySym* syms = XGetKeyboardMapping(d, static_cast<KeyCode>(lo), hi - lo + 1, &width);
    std::string out;
    for (int k = lo; k <= hi; ++k) {
        out += std::to_string(k) + " =";
        for (int i = 0; i < width; ++i) {
            const KeySym s = syms[(k - lo) * width + i];
            out += " ";
            out += s == NoSymbol ? "NoSymbol" : std::to_string(s);
        }
        out += "\n";
    }
    XFree(syms);
    XCloseDisplay(d);
    return out;
}

// Key codes no symbol is mapped to.
int spareKeyCodes() {
    int spares = 0;
    std::istringstream lines(keymap());
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line.substr(line.find('=') + 1));
        bool empty = true;
        for (std::string w; words >> w;) empty = empty && w == "NoSymbol";
        spares += empty;
    }
    return spares;
}

// The distinct characters of UTF-8 text beyond ASCII.
std::size_t distinctBeyondAscii(const std::string& text) {
    std::set<std::string> seen;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = 1;
        while (i + n < text.size() && (text[i + n] & 0xC0) == 0x80) ++n;
        if (n > 1) seen.insert(text.substr(i, n));
        i += n;
    }
    return seen.size();
}

// xterm running cat into a file, with the keyboard focus.
class Xterm {
public:
    explicit Xterm(const fs::path& out) : out_(out) {
        fs::remove(out_);
        // Raw, so every byte reaches cat at once and nothing is echoed; UTF-8
        // whatever the test runs under.
        child_ = Child({"xterm", "-geometry", "80x10+0+0", "-e", "sh", "-c",
                        "stty raw -echo && exec cat > '" + out_.string() + "'"},
                       {"LC_ALL=C.UTF-8"}, false, true);
    }

    // True once cat is reading and xterm's window has the focus.
    bool ready() {
        Display* d = XOpenDisplay(nullptr);
        if (!d) return false;
        Window w = 0;
        const bool found = eventually([&] { return fs::exists(out_) && (w = findWindow(d)) != 0; }, 20s);
        bool focused = false;
        if (found)
            focused = eventually(
                [&] {
                    XSetInputFocus(d, w, RevertToParent, CurrentTime);
                    XSync(d, False);
                    Window now = 0;
                    int revert = 0;
                    XGetInputFocus(d, &now, &revert);
                    return now == w;
                },
                10s);
        XCloseDisplay(d);
        return focused;
    }

    // What cat wrote, once `expected` bytes have come or 10 s have passed
    // without it, and anything extra that follows close behind.
    std::string received(std::size_t expected) {
        eventually([&] { return readFile(out_).size() >= expected; }, 10s);
        usleep(300000);
        return readFile(out_);
    }

private:
    // A viewable top-level window of class XTerm.
    Window findWindow(Display* d) {
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return 0;
        for (unsigned i = 0; i < n && !found; ++i) {
            XClassHint hint{};
            XWindowAttributes attributes{};
            if (XGetClassHint(d, kids[i], &hint)) {
                if (std::string(hint.res_class) == "XTerm" && XGetWindowAttributes(d, kids[i], &attributes) &&
                    attributes.map_state == IsViewable)
                    found = kids[i];
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
        }
        if (kids) XFree(kids);
        return found;
    }

    fs::path out_;
    Child child_;
};

class XtermTest : public testing_x11::XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (!ServerReady()) return;
        if (!onPath("xterm")) GTEST_SKIP() << "xterm is not installed";
    }
    void TearDown() override { server_.setLayout("us"); }
};

TEST_F(XtermTest, LentCharactersArriveExactlyAndTheKeymapIsLeftAsItWas) {
    struct Case {
        const char* layout;
        std::string script, expected;  // UTF-8
    };
    // Capitals and small letters alike, with Shift held and with Caps Lock
    // on; on US more distinct such characters than the server has spare key
    // codes, so codes are lent again to other characters.
    const std::string many = "ÄÖÜ äöü ÀÉ é È Ç ß Æ Œ Š Ÿ ÁÂÃÅ ÊËÌÍ ÎÏÑÒ ÓÔÕØ ÙÚÛÝ þð café 5€";
    const Case cases[] = {
        {"us", many + " <SHIFT>é<SHIFT>Ä <CAPSLOCK>éa<CAPSLOCK>", many + " éÄ éA"},
        {"de", "ÉÈÀ Š ^`", "ÉÈÀ Š ^`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        ASSERT_TRUE(server_.setLayout(c.layout));
        if (std::string(c.layout) == "us") {
            ASSERT_GT(distinctBeyondAscii(c.expected), static_cast<std::size_t>(spareKeyCodes()));
        }
        const std::string before = keymap();
        // Twice: the second run finds nothing the first one left.
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            Xterm xterm(dir_ / ("cat-" + std::string(c.layout) + std::to_string(run)));
            ASSERT_TRUE(xterm.ready()) << "xterm did not start or take the focus";
            Child send({program("telvanor-send"), "--keys=x11", c.script});
            const int status = send.wait(60s);
            EXPECT_TRUE(exitedWith(status, 0)) << describeStatus(status) << "\n" << send.output();
            EXPECT_EQ(xterm.received(c.expected.size()), c.expected);
            EXPECT_EQ(keysDown(), "");
            EXPECT_EQ(keymap(), before);
        }
    }
}

// The launcher types a channel's character through the same loans.
TEST_F(XtermTest, ChannelCharactersArriveExactlyAndTheKeymapIsLeftAsItWas) {
    const fs::path settings = dir_ / "rules.ini";
    // Channels 1 and 2 at 5 V fire Ä and É (Windows-1252 196 and 201); the
    // others stay at 0 V, below the default 3 V.
    std::ofstream(settings) << "[MyQYRZTKEmuAp]\n"
                               "QYRZTKEmuRate=10\n"
                               "QYRZTKEmuHiLo1=0\nQYRZTKEmuVolts1=2\nQYRZTKEmuKey1=196\n"
                               "QYRZTKEmuHiLo2=0\nQYRZTKEmuVolts2=2\nQYRZTKEmuKey2=201\n";
    Child emulator({program("module-emulator"), "--values=1023,1023,0,0,0,0,0,0"});
    const std::string port = emulator.readLine("/dev/", 10s);
    ASSERT_NE(port, "");
    const std::string before = keymap();
    Xterm xterm(dir_ / "cat");
    ASSERT_TRUE(xterm.ready()) << "xterm did not start or take the focus";
    Child telvanor({program("telvanor"), "--ui=none", "--device=tty:" + port, "--keys=x11",
                    "--settings=" + settings.string(), "--run"});
    const std::string pair = "ÄÉ";
    std::string text = xterm.received(3 * pair.size());
    telvanor.terminate();
    ASSERT_GE(text.size(), 3 * pair.size()) << text;
    for (std::size_t i = 0; i < 3 * pair.size(); ++i) EXPECT_EQ(text[i], pair[i % pair.size()]) << text;
    EXPECT_EQ(keysDown(), "");
    EXPECT_EQ(keymap(), before);
}

}  // namespace
