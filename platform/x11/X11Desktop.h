// Desktop service on an X server, through Xlib (EWMH where a window manager
// provides it).
#pragma once

#include "platform/Desktop.h"

#include <X11/Xlib.h>

#include <memory>

namespace platform::x11 {

// On the process's shared connection. Null when there is no display; the
// reason has then been written to standard error.
std::unique_ptr<Desktop> createDesktop();

// On a connection the caller owns and keeps open for the desktop's lifetime.
std::unique_ptr<Desktop> createDesktop(Display* dpy);

}  // namespace platform::x11
