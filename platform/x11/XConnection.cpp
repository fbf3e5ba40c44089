#include "platform/x11/XConnection.h"

#include "platform/Report.h"

#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace platform::x11 {

namespace {

struct LostHandler {
    int id;
    Display* dpy;
    std::function<void(const char*)> handler;
};

std::vector<LostHandler>& lostHandlers() {
    static std::vector<LostHandler> handlers;
    return handlers;
}

thread_local ErrorTrap* innermostTrap = nullptr;

int reportError(Display* dpy, XErrorEvent* event) {
    // Outside a trap an error is a fault of ours, worth a line, not worth
    // ending the process over (Xlib's default would exit).
    static int reported = 0;
    if (reported++ < 5) {
        char text[128] = {};
        XGetErrorText(dpy, event->error_code, text, sizeof text);
        platform::report(std::string("X protocol error: ") + text + " (request " +
                         std::to_string(event->request_code) + "." + std::to_string(event->minor_code) + ")");
    }
    return 0;
}

int connectionBroke(Display* dpy) {
    const std::string name = DisplayString(dpy);
    std::vector<LostHandler> mine;
    for (auto& h : lostHandlers())
        if (h.dpy == dpy) mine.push_back(h);
    for (auto& h : mine) h.handler(name.c_str());
    platform::report("lost the connection to the X display " + name);
    std::fflush(nullptr);
    // Xlib can do nothing more on this connection and would exit(1) itself;
    // _exit keeps exit-time destructors from touching the dead connection.
    _exit(1);
}

void installHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    // A server that goes away must reach connectionBroke, not kill us by
    // SIGPIPE on the next write, so that held keys can still be released.
    struct sigaction old {};
    sigaction(SIGPIPE, nullptr, &old);
    if (old.sa_handler == SIG_DFL) std::signal(SIGPIPE, SIG_IGN);
    XSetErrorHandler(detail::trapError);
    XSetIOErrorHandler(connectionBroke);
}

}  // namespace

namespace detail {
int trapError(Display* dpy, XErrorEvent* event) {
    for (ErrorTrap* t = innermostTrap; t; t = t->outer_) {
        if (t->dpy_ != dpy) continue;
        if (t->errorCode_ == 0) t->errorCode_ = event->error_code;
        return 0;
    }
    return reportError(dpy, event);
}
}  // namespace detail

bool displayConfigured() {
    const char* name = std::getenv("DISPLAY");
    return name && *name;
}

Display* display() {
    static bool tried = false;
    static Display* dpy = nullptr;
    if (tried) return dpy;
    tried = true;
    installHandlers();
    if (!displayConfigured()) {
        platform::report(
            "no X display: DISPLAY is not set. Run it inside a desktop session, or set DISPLAY (for example "
            "DISPLAY=:0).");
        return nullptr;
    }
    dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        platform::report(
            std::string("cannot open the X display ") + std::getenv("DISPLAY") +
            ": no X server there, or no permission. Check DISPLAY and XAUTHORITY, or run it as the "
            "desktop's user.");
    }
    return dpy;
}

int onConnectionLost(Display* dpy, std::function<void(const char*)> handler) {
    static int nextId = 1;
    installHandlers();
    lostHandlers().push_back({nextId, dpy, std::move(handler)});
    return nextId++;
}

void forgetLostHandler(int id) {
    std::erase_if(lostHandlers(), [id](const LostHandler& h) { return h.id == id; });
}

ErrorTrap::ErrorTrap(Display* dpy) : dpy_(dpy), outer_(innermostTrap) {
    installHandlers();
    // Errors of requests sent before the trap belong to whoever sent them.
    XSync(dpy_, False);
    innermostTrap = this;
}

ErrorTrap::~ErrorTrap() {
    XSync(dpy_, False);
    innermostTrap = outer_;
}

bool ErrorTrap::failed() {
    XSync(dpy_, False);
    return errorCode_ != 0;
}

}  // namespace platform::x11
