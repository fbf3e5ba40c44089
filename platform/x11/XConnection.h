// The one connection to the X server that every x11 backend of a process
// shares, and what happens when it fails: a missing or unreachable display is
// reported once with the fix; protocol errors never end the process; a lost
// connection lets each backend undo what it left on the server (keys held
// down) before the process ends.
#pragma once

#include <X11/Xlib.h>

#include <functional>

namespace platform::x11 {

// Whether DISPLAY names a display at all. Opens nothing: the launchers'
// "auto" choices ask this first.
bool displayConfigured();

// The process's connection, opened on the first call. Null when DISPLAY is
// unset or the server cannot be reached; the reason and what to do about it
// are then written to standard error, once per process.
Display* display();

// Runs `handler` when the connection of `dpy` breaks, after which the process
// ends with status 1 (as Xlib's own default does). The handler must not use
// `dpy` any more; it gets the display's name to reach the server afresh.
// Handlers run in the order they were registered. Returns an id for
// forgetLostHandler.
int onConnectionLost(Display* dpy, std::function<void(const char* displayName)> handler);
void forgetLostHandler(int id);

// The XTEST extension's major opcode on `dpy`, 0 when the server lacks it.
int xtestOpcode(Display* dpy);

// A key press or release through XTEST (`opcode` from xtestOpcode), queued
// in the connection's buffer like any request. Made here rather than through
// libXtst, whose set-up asks the server about XInput and the generic event
// extension, and which a typing run would load for this one request.
void fakeKey(Display* dpy, int opcode, unsigned keycode, bool press);
// The same for a pointer button (1..7; 4-7 are the wheel), and for relative
// pointer motion.
void fakeButton(Display* dpy, int opcode, unsigned button, bool press);
void fakeMotion(Display* dpy, int opcode, int dx, int dy);

class ErrorTrap;
namespace detail {
int trapError(Display*, XErrorEvent*);
}

// Collects the X protocol errors of this thread for its lifetime instead of
// reporting them: windows vanish between being listed and being asked about,
// and that is no fault. Traps nest; the innermost collects.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* dpy);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits until the server has handled every request sent so far, then
    // tells whether any of them failed since the trap was set.
    bool failed();
    // The first error's code (BadWindow, ...), 0 when none.
    int errorCode() const { return errorCode_; }

private:
    friend int detail::trapError(Display*, XErrorEvent*);
    Display* dpy_;
    ErrorTrap* outer_;
    int errorCode_ = 0;
};

}  // namespace platform::x11
