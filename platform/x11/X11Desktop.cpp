// Desktop service through Xlib: the top-level windows, their names and
// classes, and the active window.
//
// Implements: top-level windows in stacking order from the top, hidden ones
// included; under a reparenting window manager the client windows (those
// with WM_STATE), never the frames. Titles from _NET_WM_NAME (UTF-8) or
// WM_NAME, in Windows-1252 ('?' for what it lacks); the class part of
// WM_CLASS; the foreground from _NET_ACTIVE_WINDOW, else from the input
// focus; activation by the EWMH request, else by raising and focusing; a
// window's process from _NET_WM_PID, when WM_CLIENT_MACHINE names this host.
// Cannot: child-window text is only what X names (toolkits seldom name their
// subwindows, and what a widget shows is not readable from outside); a
// withdrawn (unmapped, unmanaged) window cannot be activated.
#include "platform/x11/X11Desktop.h"

#include "platform/Clock.h"
#include "platform/Cp1252.h"
#include "platform/Services.h"
#include "platform/x11/XConnection.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::x11 {

namespace {

HWND toHwnd(Window w) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w)); }
Window toWindow(HWND h) { return static_cast<Window>(reinterpret_cast<std::uintptr_t>(h)); }

char toCp1252(char32_t c) {
    const int b = platform::cp1252Byte(c);
    return b < 0 ? '?' : static_cast<char>(b);
}

// Malformed sequences become one '?' per bad byte, never a cut-off title.
std::string utf8ToCp1252(const unsigned char* s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = len > 0 && i + static_cast<std::size_t>(len) <= n;
        for (int k = 1; ok && k < len; ++k) {
            if ((s[i + static_cast<std::size_t>(k)] & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (s[i + static_cast<std::size_t>(k)] & 0x3F);
        }
        if (!ok) {
            out += '?';
            ++i;
            continue;
        }
        if (c == 0) break;  // a title ends at its first NUL, as a C string does
        out += toCp1252(c);
        i += static_cast<std::size_t>(len);
    }
    return out;
}

std::string latin1ToCp1252(const unsigned char* s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n && s[i]; ++i) out += toCp1252(s[i]);
    return out;
}

// Win32 copy rules: at most maxCount - 1 bytes and a NUL; the count copied.
int copyOut(const std::string& text, char* buffer, int maxCount) {
    if (!buffer || maxCount <= 0) return 0;
    const int n = std::min<int>(static_cast<int>(text.size()), maxCount - 1);
    std::memcpy(buffer, text.data(), static_cast<std::size_t>(n));
    buffer[n] = '\0';
    return n;
}

class X11Desktop : public Desktop {
public:
    explicit X11Desktop(Display* dpy) : dpy_(dpy), root_(DefaultRootWindow(dpy)) {
        netWmName_ = XInternAtom(dpy_, "_NET_WM_NAME", False);
        utf8String_ = XInternAtom(dpy_, "UTF8_STRING", False);
        wmState_ = XInternAtom(dpy_, "WM_STATE", False);
        netActive_ = XInternAtom(dpy_, "_NET_ACTIVE_WINDOW", False);
        netSupported_ = XInternAtom(dpy_, "_NET_SUPPORTED", False);
        netCheck_ = XInternAtom(dpy_, "_NET_SUPPORTING_WM_CHECK", False);
        netClientList_ = XInternAtom(dpy_, "_NET_CLIENT_LIST", False);
        netWmPid_ = XInternAtom(dpy_, "_NET_WM_PID", False);
    }

    BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) override {
        // One trap for the walk and for every call the callback makes: the
        // windows are read one after the other, and any may vanish meanwhile.
        Trapped trapped(*this);
        // A snapshot, as Windows takes one: the callback may change the world.
        const std::vector<Window> clients = topLevelClients();
        for (Window w : clients)
            if (!proc(toHwnd(w), lParam)) return FALSE;
        return TRUE;
    }

    BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) override {
        Trapped trapped(*this);
        std::vector<Window> all;
        collectDescendants(toWindow(parent), all);
        for (Window w : all)
            if (!proc(toHwnd(w), lParam)) return FALSE;
        return TRUE;
    }

    int GetWindowTextA(HWND window, char* buffer, int maxCount) override {
        return copyOut(nameOf(toWindow(window)), buffer, maxCount);
    }

    int GetClassNameA(HWND window, char* buffer, int maxCount) override {
        std::string cls;
        Trapped trapped(*this);
        XClassHint hint{};
        if (toWindow(window) && XGetClassHint(dpy_, toWindow(window), &hint)) {
            if (hint.res_class)
                cls = latin1ToCp1252(reinterpret_cast<unsigned char*>(hint.res_class),
                                     std::strlen(hint.res_class));
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
        return copyOut(cls, buffer, maxCount);
    }

    // A window's text, seen from another program, is its name; property reads
    // never wait on the window's owner, so no time limit is needed.
    LRESULT GetTextMessage(HWND window, char* buffer, int maxCount) override {
        return copyOut(nameOf(toWindow(window)), buffer, maxCount);
    }

    HWND GetForegroundWindow() override {
        Trapped trapped(*this);
        if (windowManagerActive()) return toHwnd(activeWindow());
        return toHwnd(focusClient());
    }

    BOOL SetForegroundWindow(HWND handle) override {
        const Window window = toWindow(handle);
        // The next call within moments belongs to the same burst.
        struct Ended {
            X11Desktop& d;
            ~Ended() { d.lastActivation_ = std::chrono::steady_clock::now(); }
        } ended{*this};
        const auto start = std::chrono::steady_clock::now();
        if (start - lastActivation_ > kBurstGap) burstDeadline_ = start + kBurstWait;
        if (!window) return FALSE;
        Trapped trapped(*this);
        XWindowAttributes attrs{};
        if (!XGetWindowAttributes(dpy_, window, &attrs)) return FALSE;
        const bool managed = hasWmState(window);
        // Only a window on screen, or one the window manager can bring back
        // (iconified), can take the focus.
        if (attrs.map_state != IsViewable && !managed) return FALSE;

        if (windowManagerActive()) {
            if (activeWindow() == window && focusWithin(window)) return TRUE;
            XEvent msg{};
            msg.xclient.type = ClientMessage;
            msg.xclient.window = window;
            msg.xclient.message_type = netActive_;
            msg.xclient.format = 32;
            msg.xclient.data.l[0] = 2;  // as a pager does: the user's own request, not focus stealing
            msg.xclient.data.l[1] = CurrentTime;
            XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &msg);
            XFlush(dpy_);
        } else {
            XRaiseWindow(dpy_, window);
            XSetInputFocus(dpy_, window, RevertToParent, CurrentTime);
            if (trap_->failed()) return FALSE;
        }
        // Windows activates before it returns, and the gate types right after:
        // wait until the server has moved the focus, so the next key lands
        // there, for up to 1 s. The gate activates every window it found, one
        // right after the other: the calls of one burst wait 2 s at most in
        // all, so windows the manager will not activate cannot stall a Send
        // for a second each, while a window that takes the focus still gets
        // its second. A signal (a wake of the clock) ends the wait.
        const auto deadline = std::min(start + kActivationWait, burstDeadline_);
        for (;;) {
            const bool active = !windowManagerActive() || activeWindow() == window;
            if (active && focusWithin(window)) return TRUE;
            if (std::chrono::steady_clock::now() >= deadline) return FALSE;
            if (!pause(std::chrono::milliseconds(2))) {
                burstDeadline_ = std::chrono::steady_clock::now();  // the rest of the burst waits no more
                return FALSE;
            }
        }
    }

    // X has no threads of windows: 0, with the process where the window names one of this host.
    DWORD GetWindowThreadProcessId(HWND handle, DWORD* processId) override {
        if (processId) *processId = 0;
        const Window w = toWindow(handle);
        if (!w || !processId) return 0;
        Trapped trapped(*this);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        DWORD pid = 0;
        if (XGetWindowProperty(dpy_, w, netWmPid_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            type == XA_CARDINAL && format == 32 && count == 1 && data)
            pid = static_cast<DWORD>(reinterpret_cast<unsigned long*>(data)[0]);
        if (data) XFree(data);
        // A process id means nothing on another machine.
        if (pid && !onThisHost(w)) pid = 0;
        *processId = pid;
        return 0;
    }

    DWORD GetCurrentProcessId() override { return static_cast<DWORD>(getpid()); }

private:
    bool onThisHost(Window w) {
        XTextProperty prop{};
        if (!XGetWMClientMachine(dpy_, w, &prop) || !prop.value) return true;  // not said: taken as local
        const std::string machine(reinterpret_cast<char*>(prop.value), prop.nitems);
        XFree(prop.value);
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) != 0) return false;
        return machine == host;
    }

    static constexpr auto kActivationWait = std::chrono::milliseconds(1000);
    static constexpr auto kBurstWait = std::chrono::milliseconds(2000);
    static constexpr auto kBurstGap = std::chrono::milliseconds(100);

    // False when woken (a signal asks the program to end).
    bool pause(std::chrono::milliseconds d) {
        if (!platform::hasService<platform::Clock>()) {
            std::this_thread::sleep_for(d);
            return true;
        }
        auto& clock = platform::clock();
        const auto until = clock.now() + d;
        clock.waitUntil(until);
        return clock.now() >= until;
    }

    // An error trap costs two round trips, so nested calls share the outermost.
    class Trapped {
    public:
        explicit Trapped(X11Desktop& d) : d_(d) {
            if (d_.trapDepth_++ == 0) d_.trap_.emplace(d_.dpy_);
        }
        ~Trapped() {
            if (--d_.trapDepth_ == 0) d_.trap_.reset();
        }
        Trapped(const Trapped&) = delete;
        Trapped& operator=(const Trapped&) = delete;

    private:
        X11Desktop& d_;
    };

    // The client window each child of the root stands for, from the top.
    // Under an EWMH window manager its client list says which frame holds
    // which client, in a round trip or two per client; without a window
    // manager the root's children are the clients; under another window
    // manager each frame is searched for the window that carries WM_STATE.
    std::vector<Window> topLevelClients() {
        const std::vector<Window> tops = children(root_);
        std::vector<Window> out;
        out.reserve(tops.size());
        if (windowManagerActive()) {
            std::map<Window, Window> clientOfTop;
            for (Window c : windowListProperty(root_, netClientList_)) {
                const Window top = topLevelOf(c);
                if (top) clientOfTop.emplace(top, c);
            }
            for (Window top : tops) {
                const auto it = clientOfTop.find(top);
                out.push_back(it != clientOfTop.end() ? it->second : top);
            }
            return out;
        }
        const bool managed = rootRedirected();
        for (Window top : tops) out.push_back(managed ? clientOf(top) : top);
        return out;
    }

    // Some window manager, EWMH or not, redirects the root's children.
    bool rootRedirected() {
        XWindowAttributes attrs{};
        return XGetWindowAttributes(dpy_, root_, &attrs) &&
               (attrs.all_event_masks & SubstructureRedirectMask);
    }

    std::vector<Window> windowListProperty(Window w, Atom property) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<Window> out;
        if (XGetWindowProperty(dpy_, w, property, 0, 65536, False, XA_WINDOW, &type, &format, &count, &after,
                               &data) == Success &&
            type == XA_WINDOW && format == 32 && data) {
            const auto* ids = reinterpret_cast<unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i) out.push_back(static_cast<Window>(ids[i]));
        }
        if (data) XFree(data);
        return out;
    }

    // Children in stacking order from the top (XQueryTree lists them from the bottom).
    std::vector<Window> children(Window w) {
        Window rootRet = 0, parentRet = 0, *kids = nullptr;
        unsigned int n = 0;
        std::vector<Window> out;
        if (XQueryTree(dpy_, w, &rootRet, &parentRet, &kids, &n) && kids) {
            out.assign(kids, kids + n);
            XFree(kids);
        }
        std::reverse(out.begin(), out.end());
        return out;
    }

    void collectDescendants(Window w, std::vector<Window>& out) {
        if (!w) return;
        for (Window c : children(w)) {
            out.push_back(c);
            collectDescendants(c, out);
        }
    }

    bool hasWmState(Window w) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool has = XGetWindowProperty(dpy_, w, wmState_, 0, 0, False, AnyPropertyType, &type, &format,
                                            &count, &after, &data) == Success &&
                         type != None;
        if (data) XFree(data);
        return has;
    }

    // The client window a root child stands for: itself when it carries
    // WM_STATE or no descendant does (no window manager, an unmanaged or
    // withdrawn window), else the first descendant that does (its frame's client).
    Window clientOf(Window top) {
        if (hasWmState(top)) return top;
        std::vector<Window> queue = children(top);
        for (std::size_t i = 0; i < queue.size(); ++i) {
            if (hasWmState(queue[i])) return queue[i];
            const std::vector<Window> more = children(queue[i]);
            queue.insert(queue.end(), more.begin(), more.end());
        }
        return top;
    }

    Window topLevelOf(Window w) {
        while (w && w != root_) {
            Window rootRet = 0, parent = 0, *kids = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(dpy_, w, &rootRet, &parent, &kids, &n)) return 0;
            if (kids) XFree(kids);
            if (parent == root_) return w;
            w = parent;
        }
        return 0;
    }

    // The top-level window that holds the keyboard focus, as EnumWindows
    // names it; 0 when none does. Used only where no EWMH window manager runs.
    Window focusClient() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(dpy_, &focus, &revert);
        if (focus == None || focus == PointerRoot || focus == root_) return 0;
        const Window top = topLevelOf(focus);
        if (!top) return 0;
        return rootRedirected() ? clientOf(top) : top;
    }

    // Whether the keyboard focus is on `window` or inside it.
    bool focusWithin(Window window) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(dpy_, &focus, &revert);
        for (Window w = focus; w && w != root_ && w != PointerRoot;) {
            if (w == window) return true;
            Window rootRet = 0, parent = 0, *kids = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(dpy_, w, &rootRet, &parent, &kids, &n)) return false;
            if (kids) XFree(kids);
            w = parent;
        }
        return false;
    }

    bool readWindowProperty(Window w, Atom property, Window& out) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool ok = XGetWindowProperty(dpy_, w, property, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                           &after, &data) == Success &&
                        type == XA_WINDOW && format == 32 && count == 1 && data;
        if (ok) out = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
        if (data) XFree(data);
        return ok;
    }

    // A running EWMH window manager that keeps _NET_ACTIVE_WINDOW: its check
    // window exists and names itself, and it lists the property as supported.
    bool windowManagerActive() {
        Window check = 0, self = 0;
        if (!readWindowProperty(root_, netCheck_, check) || !check) return false;
        if (!readWindowProperty(check, netCheck_, self) || self != check) return false;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool supported = false;
        if (XGetWindowProperty(dpy_, root_, netSupported_, 0, 4096, False, XA_ATOM, &type, &format, &count,
                               &after, &data) == Success &&
            type == XA_ATOM && format == 32 && data) {
            const auto* atoms = reinterpret_cast<unsigned long*>(data);
            supported =
                std::find(atoms, atoms + count, static_cast<unsigned long>(netActive_)) != atoms + count;
        }
        if (data) XFree(data);
        return supported;
    }

    Window activeWindow() {
        Window w = 0;
        return readWindowProperty(root_, netActive_, w) ? w : 0;
    }

    std::string nameOf(Window w) {
        if (!w) return {};
        Trapped trapped(*this);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        bool have = false;
        // More than a title buffer can hold is never needed: 4 bytes a character, 1023 characters.
        if (XGetWindowProperty(dpy_, w, netWmName_, 0, 1024, False, utf8String_, &type, &format, &count,
                               &after, &data) == Success &&
            type == utf8String_ && format == 8 && data) {
            text = utf8ToCp1252(data, count);
            have = true;
        }
        if (data) XFree(data);
        if (have) return text;

        XTextProperty prop{};
        if (!XGetWMName(dpy_, w, &prop) || !prop.value) return {};
        if (prop.encoding == XA_STRING && prop.format == 8) {
            text = latin1ToCp1252(prop.value, prop.nitems);
        } else if (prop.encoding == utf8String_ && prop.format == 8) {
            text = utf8ToCp1252(prop.value, prop.nitems);
        } else {
            // COMPOUND_TEXT and other encodings: Xlib converts them.
            char** list = nullptr;
            int n = 0;
            if (Xutf8TextPropertyToTextList(dpy_, &prop, &list, &n) >= Success && list && n > 0 && list[0])
                text = utf8ToCp1252(reinterpret_cast<unsigned char*>(list[0]), std::strlen(list[0]));
            if (list) XFreeStringList(list);
        }
        XFree(prop.value);
        return text;
    }

    Display* dpy_;
    Window root_;
    std::chrono::steady_clock::time_point lastActivation_{};
    std::chrono::steady_clock::time_point burstDeadline_{};
    Atom netWmName_, utf8String_, wmState_, netActive_, netSupported_, netCheck_, netClientList_, netWmPid_;
    int trapDepth_ = 0;
    std::optional<ErrorTrap> trap_;
};

}  // namespace

std::unique_ptr<Desktop> createDesktop() {
    Display* dpy = display();
    if (!dpy) return nullptr;
    return createDesktop(dpy);
}

std::unique_ptr<Desktop> createDesktop(Display* dpy) { return std::make_unique<X11Desktop>(dpy); }

}  // namespace platform::x11
