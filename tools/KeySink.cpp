/*
 * Opens its own X connection and a small window that takes the keyboard focus and turns the key
 * presses it receives into text. `takeFocus` maps the window and waits for its MapNotify. It then
 * asks for the focus repeatedly, through a `_NET_ACTIVE_WINDOW` client message when a window
 * manager announces itself on the root, and otherwise with `XSetInputFocus`. After each request it
 * checks `XGetInputFocus`. `next` waits for one key press and appends its text. Both wait through
 * `waitEvent` against a deadline.
 */
#include "tools/KeySink.h"

#include "platform/Utf8.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Blocks until an event is queued or the deadline passes.
bool waitEvent(Display* dpy, Clock::time_point deadline) {
    // XPending also flushes queued requests. Because `left` is rounded down to whole milliseconds,
    // the extra millisecond makes poll's wait end at or after the deadline.
    while (!XPending(dpy)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left.count()) + 1);
    }
    return true;
}

// A window manager that follows this convention sets the property to one window, so a single item
// read means one runs.
bool windowManagerRuns(Display* dpy) {
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &after, &data) == Success &&
                       count == 1;
    if (data) XFree(data);
    return found;
}

}  // namespace

// When the display cannot be opened `dpy_` stays null and ok() is false; takeFocus and next need
// ok() to be true.
KeySink::KeySink(const char* title, const char* className) {
    dpy_ = XOpenDisplay(nullptr);
    if (!dpy_) return;
    const int screen = DefaultScreen(dpy_);
    window_ = XCreateSimpleWindow(dpy_, RootWindow(dpy_, screen), 10, 10, 400, 100, 1,
                                  BlackPixel(dpy_, screen), WhitePixel(dpy_, screen));
    XStoreName(dpy_, window_, title);
    XClassHint hint{const_cast<char*>(className), const_cast<char*>(className)};
    XSetClassHint(dpy_, window_, &hint);
    XWMHints wm{};
    // InputHint with input True tells a window manager that the window accepts keyboard focus.
    wm.flags = InputHint;
    wm.input = True;
    XSetWMHints(dpy_, window_, &wm);
    // StructureNotify delivers the MapNotify that takeFocus waits for, and KeyPress delivers what
    // next reads.
    XSelectInput(dpy_, window_, KeyPressMask | FocusChangeMask | StructureNotifyMask);
}

KeySink::~KeySink() {
    if (dpy_) XCloseDisplay(dpy_);
}

bool KeySink::takeFocus(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    XMapRaised(dpy_, window_);
    XEvent ev;
    // The focus can go only to a viewable window.
    for (;;) {
        if (!waitEvent(dpy_, deadline)) return false;
        XNextEvent(dpy_, &ev);
        if (ev.type == MapNotify && ev.xmap.window == window_) break;
    }
    const bool managed = windowManagerRuns(dpy_);
    while (Clock::now() < deadline) {
        if (managed) {
            XEvent msg{};
            msg.xclient.type = ClientMessage;
            msg.xclient.window = window_;
            msg.xclient.message_type = XInternAtom(dpy_, "_NET_ACTIVE_WINDOW", False);
            msg.xclient.format = 32;
            msg.xclient.data.l[0] = 2;  // from a pager: the request is the user's
            msg.xclient.data.l[1] = CurrentTime;
            XSendEvent(dpy_, DefaultRootWindow(dpy_), False,
                       SubstructureRedirectMask | SubstructureNotifyMask, &msg);
        } else {
            XSetInputFocus(dpy_, window_, RevertToParent, CurrentTime);
        }
        // XSync makes the server handle the request before the focus is queried.
        XSync(dpy_, False);
        Window focus;
        int revert;
        XGetInputFocus(dpy_, &focus, &revert);
        if (focus == window_) return true;
        // Between attempts it waits at most 50 ms and then discards every queued event, so the
        // request repeats about every 50 ms until the deadline.
        waitEvent(dpy_, std::min(deadline, Clock::now() + std::chrono::milliseconds(50)));
        while (XPending(dpy_)) XNextEvent(dpy_, &ev);
    }
    return false;
}

bool KeySink::next(std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    XEvent ev;
    for (;;) {
        if (!waitEvent(dpy_, deadline)) return false;
        XNextEvent(dpy_, &ev);
        // Refreshing keeps XLookupString in step with a changed keyboard mapping.
        if (ev.type == MappingNotify) {
            XRefreshKeyboardMapping(&ev.xmapping);
            continue;
        }
        if (ev.type != KeyPress) continue;
        char bytes[16];
        KeySym sym = NoSymbol;
        const int n = XLookupString(&ev.xkey, bytes, sizeof bytes, &sym, nullptr);
        // With Control held, or for a keysym with no character (c is 0), the bytes Xlib produced
        // are taken instead. For example, Ctrl+C gives byte 0x03 although its keysym maps to 'c'.
        const char32_t c = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(sym));
        if ((ev.xkey.state & ControlMask) || c == 0)
            text.append(bytes, static_cast<std::size_t>(n));  // control characters as Xlib spells them
        else
            platform::appendUtf8(text, c);
        // True after any key press, including one that appended nothing.
        return true;
    }
}
