// Desktop service on an X server, through Xlib (EWMH where a window manager
// provides it). Cannot read what a toolkit's widget shows, only what X names.
#pragma once

#include "platform/Desktop.h"

#include <memory>

// Xlib's Display, declared here so that including this header brings in none
// of Xlib's macros (None, Bool, Status).
struct _XDisplay;

namespace platform::x11 {

// On the process's shared connection. Null when there is no display; the
// reason has then been written to standard error.
std::unique_ptr<Desktop> createDesktop();

// On a connection the caller owns and keeps open for the desktop's lifetime.
std::unique_ptr<Desktop> createDesktop(_XDisplay* dpy);

}  // namespace platform::x11
