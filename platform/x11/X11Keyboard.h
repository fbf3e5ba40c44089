// Keyboard service on an X server, through the XTest extension. Cannot type
// a control character the layout has no key for.
#pragma once

#include "platform/Keyboard.h"

#include <memory>

// Xlib's Display, declared here so that including this header brings in none
// of Xlib's macros (None, Bool, Status).
struct _XDisplay;

namespace platform::x11 {

// On the process's shared connection. Null when there is no display or the
// server lacks XTest; the reason has then been written to standard error.
// Each stroke is flushed to the server as it is made. With `batched`, strokes
// wait in the connection's buffer until flushKeys(): for a program that calls
// it before every pause and at its end, so that every stroke still reaches the
// server before the next Sleep, without a system call per stroke.
std::unique_ptr<Keyboard> createKeyboard(bool batched = false);
void flushKeys();

struct GuardPage;
// The page of the guard that the keyboard on the shared connection started,
// for what else that connection holds down (pointer buttons); null while no
// such keyboard with a guard lives.
GuardPage* keyboardGuardPage();

// On a connection the caller owns and keeps open for the keyboard's lifetime.
std::unique_ptr<Keyboard> createKeyboard(_XDisplay* dpy);

}  // namespace platform::x11
