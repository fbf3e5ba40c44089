// The x11 desktop on a real X server: which windows it lists and in which
// order, what it reads from them, and how it finds and moves the foreground,
// bare and under a reparenting window manager.
// GoogleTest first: Xlib's macros (None, Bool) would break its templates.
#include <gtest/gtest.h>

#include "keys/WindowFinder.h"
#include "platform/Services.h"
#include "platform/x11/X11Desktop.h"
#include "tests/support/WaitFor.h"
#include "tests/x11/Xvfb.h"
#include "tests/x11desktop/WindowManagerReady.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_x11::Xvfb;

// Tests compare what the desktop hands back against h(w), so they expect an X window id to travel
// as an HWND of the same integer value, e.g. window 0x200001 as pointer value 0x200001.
HWND h(Window w) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w)); }

// One server per suite; each test talks to it on a connection of its own, as
// the program and the user's applications would.
class X11DesktopTest : public ::testing::Test {
protected:
    // Each suite starts its own Xvfb instead of the shared one. Only a suite asking for a window
    // manager sets managed_, and show then also waits for the manager to take each window in.
    static void startServer(bool withWindowManager) {
        // Without Xvfb, server_ stays null; SetUp skips before it would dereference it.
        if (!Xvfb::installed()) return;
        server_ = std::make_unique<Xvfb>();
        if (server_->running() && withWindowManager)
            managed_ = server_->startWindowManager() &&
                       testing_x11::waitUntilWindowManagerManages(server_->display());
    }
    // Destroying the Xvfb terminates its window manager first, then the server.
    static void TearDownTestSuite() { server_.reset(); }

    // Two connections: apps_ plays the other applications, and ours_ belongs to the desktop under
    // test, so every read goes over the wire as it would between real processes.
    void SetUp() override {
        if (!Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(server_ && server_->running()) << "Xvfb did not start";
        apps_ = XOpenDisplay(server_->display().c_str());
        ours_ = XOpenDisplay(server_->display().c_str());
        // On failure the test ends here, and TearDown closes whichever connection did open.
        ASSERT_TRUE(apps_ && ours_);
        desktop_ = platform::x11::createDesktop(ours_);
        // CWindowFinder is built below with no desktop argument; for the lifetime of installed_,
        // *desktop_ is the Desktop service the tests expect it to search.
        installed_ = std::make_unique<platform::ScopedService<platform::Desktop>>(*desktop_);
    }

    void TearDown() override {
        // Teardown runs in reverse of SetUp: the service registration goes before the desktop it
        // refers to, and the desktop before the connection it was created on.
        installed_.reset();
        desktop_.reset();
        if (ours_) XCloseDisplay(ours_);
        if (apps_) XCloseDisplay(apps_);  // the applications' windows go with their connection
    }

    // A top-level window of "another application", unmapped.
    Window create(const char* netName, const char* wmName, const char* cls, Window parent = 0) {
        // 200x80 with a white background; a nonzero parent makes it a child window rather than a
        // top-level one.
        const Window w = XCreateSimpleWindow(apps_, parent ? parent : DefaultRootWindow(apps_), 0, 0, 200, 80,
                                             0, 0, 0xFFFFFF);
        // The length is strlen, so no terminating byte is stored in the property.
        if (netName)
            XChangeProperty(apps_, w, XInternAtom(apps_, "_NET_WM_NAME", False),
                            XInternAtom(apps_, "UTF8_STRING", False), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(netName),
                            static_cast<int>(std::strlen(netName)));
        if (wmName)
            XChangeProperty(apps_, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(wmName),
                            static_cast<int>(std::strlen(wmName)));
        if (cls) {
            // Only the class part, cls, is expected back from GetClassNameA; the instance part is
            // the same fixed word for every window.
            XClassHint hint{const_cast<char*>("instance"), const_cast<char*>(cls)};
            XSetClassHint(apps_, w, &hint);
        }
        // apps_ and ours_ are separate connections, so without this sync the desktop could read
        // the window before its properties reach the server.
        XSync(apps_, False);
        return w;
    }

    // Maps and waits until the server (and the window manager) shows it.
    void show(Window w) {
        // Mapping raised puts the window on top, so the order of show calls decides the stacking
        // the listing tests expect.
        XMapRaised(apps_, w);
        XSync(apps_, False);
        // With a window manager the window is reparented and managed some time after mapping, so
        // the wait also requires WM_STATE and an entry in _NET_CLIENT_LIST.
        testsupport::WaitFor(
            [&] {
                XWindowAttributes a{};
                return XGetWindowAttributes(apps_, w, &a) && a.map_state == IsViewable &&
                       (!managed_ || (hasWmState(w) && inClientList(w)));
            },
            5s, 5ms);
    }

    bool hasWmState(Window w) { return testing_x11::managedByWindowManager(apps_, w); }

    // The window manager lists a client a moment after it set its WM_STATE.
    bool inClientList(Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        // Xlib hands back format-32 properties as an array of long; when the property is absent,
        // data stays null and the loop below does not run.
        XGetWindowProperty(apps_, DefaultRootWindow(apps_), XInternAtom(apps_, "_NET_CLIENT_LIST", False), 0,
                           65536, False, XA_WINDOW, &type, &format, &n, &after, &data);
        bool found = false;
        for (unsigned long i = 0; data && i < n; ++i) found |= reinterpret_cast<unsigned long*>(data)[i] == w;
        if (data) XFree(data);
        return found;
    }

    // The listed windows, in order, kept to those in `mine`.
    std::vector<HWND> listed(const std::vector<Window>& mine) {
        std::vector<HWND> all;
        // The callback receives the vector through LPARAM and returns TRUE to go on to the next
        // window.
        desktop_->EnumWindows(
            [](HWND w, LPARAM p) {
                reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&all));
        std::vector<HWND> out;
        // The result keeps the desktop's order, not that of mine: if the desktop lists c, x, a and
        // mine is {a, c}, the result is {c, a}.
        for (HWND w : all)
            if (std::find_if(mine.begin(), mine.end(), [&](Window m) { return h(m) == w; }) != mine.end())
                out.push_back(w);
        return out;
    }

    std::string title(Window w, int max = 256) {
        char buf[256] = {};
        // max may be below the buffer size to test truncation; the returned count has to equal the
        // length of the text written, terminator excluded.
        const int n = desktop_->GetWindowTextA(h(w), buf, max);
        EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
        return buf;
    }

    static inline std::unique_ptr<Xvfb> server_;
    static inline bool managed_ = false;
    Display* apps_ = nullptr;
    Display* ours_ = nullptr;
    std::unique_ptr<platform::Desktop> desktop_;
    std::unique_ptr<platform::ScopedService<platform::Desktop>> installed_;
};

class BareX11Desktop : public X11DesktopTest {
protected:
    static void SetUpTestSuite() { startServer(false); }
};

class ManagedX11Desktop : public X11DesktopTest {
protected:
    static void SetUpTestSuite() { startServer(true); }
    void SetUp() override {
        X11DesktopTest::SetUp();
        // A skipped test must not go on to fail on managed_.
        if (!IsSkipped()) {
            ASSERT_TRUE(managed_) << "openbox did not start";
        }
    }
};

TEST_F(BareX11Desktop, ListsTopLevelWindowsFromTheTopHiddenOnesIncluded) {
    // Stacking from the bottom after creation is a, hidden, c; show(a) gives hidden, c, a, and
    // show(c) gives hidden, a, c, hence c, a, hidden from the top, with the unmapped window still
    // listed.
    const Window a = create(nullptr, "a", "A");
    const Window hidden = create(nullptr, "hidden", "H");
    const Window c = create(nullptr, "c", "C");
    show(a);  // raised over the hidden one
    show(c);
    EXPECT_EQ(listed({a, hidden, c}), (std::vector<HWND>{h(c), h(a), h(hidden)}));
    // Raising a makes the stack hidden, c, a, so a now comes first.
    XRaiseWindow(apps_, a);
    XSync(apps_, False);
    EXPECT_EQ(listed({a, hidden, c}), (std::vector<HWND>{h(a), h(c), h(hidden)}));
}

TEST_F(BareX11Desktop, TitlesInWindows1252AndTheClassPartOfWmClass) {
    // U+00E9 and U+2014 exist in Windows-1252, the snowman and omega do not.
    const Window net = create("Caf\xC3\xA9 \xE2\x98\x83 \xE2\x80\x94 \xCE\xA9", "ignored", "NetClass");
    const Window latin = create(nullptr, "\xC4rger", "Latin");
    const Window bad = create(
        "ab\xFF"
        "c",
        nullptr, nullptr);
    const Window none = create(nullptr, nullptr, nullptr);
    EXPECT_EQ(title(net), "Caf\xE9 ? \x97 ?");
    EXPECT_EQ(title(latin), "\xC4rger");
    EXPECT_EQ(title(bad), "ab?c");
    EXPECT_EQ(title(none), "");
    // maxCount 4 leaves room for three bytes plus the terminator, so n is 3.
    EXPECT_EQ(title(net, 4), "Caf");  // at most maxCount - 1 bytes

    char cls[256] = {};
    // 8 is the length of "NetClass".
    EXPECT_EQ(desktop_->GetClassNameA(h(net), cls, 256), 8);
    EXPECT_STREQ(cls, "NetClass");
    EXPECT_EQ(desktop_->GetClassNameA(h(none), cls, 256), 0);
    EXPECT_STREQ(cls, "");
}

// Older toolkits set WM_NAME as COMPOUND_TEXT: it reads as Windows-1252 like
// any other title, and the finder matches it.
TEST_F(BareX11Desktop, ACompoundTextTitleReadsAsWindows1252AndIsFound) {
    const Window w = create(nullptr, nullptr, "Compound");
    char text[] = "Caf\xC3\xA9 \xCE\xA9 Notes";  // U+00E9 and U+03A9 come in two of its character sets
    char* list[] = {text};
    XTextProperty prop{};
    ASSERT_EQ(Xutf8TextListToTextProperty(apps_, list, 1, XCompoundTextStyle, &prop), Success);
    ASSERT_EQ(prop.encoding, XInternAtom(apps_, "COMPOUND_TEXT", False));
    XSetWMName(apps_, w, &prop);
    XFree(prop.value);
    XSync(apps_, False);
    // é comes through as 0xE9, and Ω, which Windows-1252 lacks, as '?'.
    EXPECT_EQ(title(w), "Caf\xE9 ? Notes");
    // The pattern is in lower case while the title is not, so this configuration of the finder is
    // expected to match regardless of case, against the title as converted, '?' included.
    CWindowFinder finder("caf\xE9 ? no", nullptr, nullptr, false, true, false);
    EXPECT_NE(std::find(finder.m_listFound.begin(), finder.m_listFound.end(), h(w)),
              finder.m_listFound.end());
}

TEST_F(BareX11Desktop, VanishedWindowsReadAsEmpty) {
    const Window w = create(nullptr, "short-lived", "Gone");
    XDestroyWindow(apps_, w);
    XSync(apps_, False);
    EXPECT_EQ(title(w), "");
    // The buffer starts non-empty so that a zero return can be told apart from an untouched
    // buffer.
    char cls[16] = "x";
    EXPECT_EQ(desktop_->GetClassNameA(h(w), cls, 16), 0);
    EXPECT_EQ(desktop_->SetForegroundWindow(h(w)), FALSE);
}

TEST_F(BareX11Desktop, ChildTextIsTheNameOfADescendantAtAnyDepth) {
    const Window app = create(nullptr, "Mail", "MailApp");
    // The name sits two levels down, under the unnamed pane: the finder must search below direct
    // children to reach it, while "Untitled" under the other window must not match.
    const Window pane = create(nullptr, nullptr, nullptr, app);  // unnamed, as toolkits leave them
    create(nullptr, "Subject: Quarterly report", nullptr, pane);
    const Window other = create(nullptr, "Editor", "EditApp");
    create(nullptr, "Untitled", nullptr, other);

    CWindowFinder finder(nullptr, nullptr, "quarterly", false, true, false);
    ASSERT_EQ(finder.m_listFound.size(), 1u);
    EXPECT_EQ(finder.m_listFound[0], h(app));

    char text[1024] = {};
    // The pane itself carries no name, so asking it directly gives no text.
    EXPECT_EQ(desktop_->GetTextMessage(h(pane), text, 1024), 0);
}

TEST_F(BareX11Desktop, ForegroundIsTheTopLevelWindowWithTheFocus) {
    const Window a = create(nullptr, "a", "A");
    const Window inner = create(nullptr, nullptr, nullptr, a);
    const Window b = create(nullptr, "b", "B");
    const Window hidden = create(nullptr, "hidden", "H");
    show(a);
    show(b);
    XMapWindow(apps_, inner);
    // The focus is on a child of a, and the foreground is expected to be its top-level window a.
    XSetInputFocus(apps_, inner, RevertToParent, CurrentTime);
    XSync(apps_, False);
    EXPECT_EQ(desktop_->GetForegroundWindow(), h(a));

    // hidden was never mapped, so activating it fails and leaves the foreground as it was.
    EXPECT_EQ(desktop_->SetForegroundWindow(h(hidden)), FALSE);
    EXPECT_EQ(desktop_->GetForegroundWindow(), h(a));

    EXPECT_EQ(desktop_->SetForegroundWindow(h(b)), TRUE);
    EXPECT_EQ(desktop_->GetForegroundWindow(), h(b));
    // Activation also raises b over a.
    EXPECT_EQ(listed({a, b}), (std::vector<HWND>{h(b), h(a)}));

    // With the focus on PointerRoot no top-level window holds it, so the foreground is null.
    XSetInputFocus(apps_, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(apps_, False);
    EXPECT_EQ(desktop_->GetForegroundWindow(), nullptr);
}

TEST_F(ManagedX11Desktop, ListsClientWindowsNotFrames) {
    const Window a = create("managed a", nullptr, "A");
    const Window b = create("managed b", nullptr, "B");
    const Window withdrawn = create("withdrawn", nullptr, "W");
    show(a);
    show(b);
    // Where the unmanaged one stands among the frames is the window manager's affair.
    std::vector<HWND> mine = listed({a, b, withdrawn});
    EXPECT_EQ(std::count(mine.begin(), mine.end(), h(withdrawn)), 1);
    std::erase(mine, h(withdrawn));
    EXPECT_EQ(mine, (std::vector<HWND>{h(b), h(a)}));

    // The frames the window manager put around them are never offered.
    Window root = 0, frame = 0, *kids = nullptr;
    unsigned int n = 0;
    // For a reparented client, the parent QueryTree returns is the frame openbox made.
    XQueryTree(apps_, a, &root, &frame, &kids, &n);
    if (kids) XFree(kids);
    ASSERT_NE(frame, DefaultRootWindow(apps_)) << "openbox did not reparent";
    std::vector<HWND> all;
    desktop_->EnumWindows(
        [](HWND w, LPARAM p) {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    EXPECT_EQ(std::count(all.begin(), all.end(), h(frame)), 0);

    CWindowFinder finder("managed", nullptr, nullptr, false, true, false);
    // withdrawn does not contain "managed", so only the two shown windows match, in stacking
    // order.
    EXPECT_EQ(finder.m_listFound, (std::vector<HWND>{h(b), h(a)}));
}

TEST_F(ManagedX11Desktop, ActivationGoesThroughTheWindowManager) {
    const Window a = create("first", nullptr, "A");
    const Window b = create("second", nullptr, "B");
    const Window withdrawn = create("withdrawn", nullptr, "W");
    show(a);
    show(b);
    ASSERT_EQ(desktop_->SetForegroundWindow(h(b)), TRUE);
    EXPECT_EQ(desktop_->GetForegroundWindow(), h(b));

    // Behind the other one: brought up, focused, and reported in front at once.
    EXPECT_EQ(desktop_->SetForegroundWindow(h(a)), TRUE);
    // Checked right away with no waiting: the desktop must report a as the foreground at once,
    // even though openbox performs the activation.
    EXPECT_EQ(desktop_->GetForegroundWindow(), h(a));
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(apps_, &focus, &revert);
    // The focus is on the client window a itself, not on its frame.
    EXPECT_EQ(focus, a);
    EXPECT_EQ(listed({a, b}), (std::vector<HWND>{h(a), h(b)}));

    EXPECT_EQ(desktop_->SetForegroundWindow(h(withdrawn)), FALSE);
    EXPECT_EQ(desktop_->GetForegroundWindow(), h(a));
}

}  // namespace
