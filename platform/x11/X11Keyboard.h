// Keyboard service on an X server, through the XTest extension.
#pragma once

#include "platform/Keyboard.h"

#include <memory>

// Xlib's Display, declared here so that including this header brings in none
// of Xlib's macros (None, Bool, Status).
struct _XDisplay;

namespace platform::x11 {

// On the process's shared connection. Null when there is no display or the
// server lacks XTest; the reason has then been written to standard error.
std::unique_ptr<Keyboard> createKeyboard();

// On a connection the caller owns and keeps open for the keyboard's lifetime.
std::unique_ptr<Keyboard> createKeyboard(_XDisplay* dpy);

}  // namespace platform::x11
