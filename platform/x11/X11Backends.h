// The records of the X11 backends: the XTest keyboard and pointer, and the
// Xlib desktop.
// "auto" leaves a Wayland session to uinput and wayland, since X reaches only
// the XWayland windows there. In a build without Xlib the records are empty
// and the launcher's lists leave them out.
#pragma once

#include "platform/Backend.h"
#include "platform/Desktop.h"
#include "platform/Keyboard.h"
#include "platform/Pointer.h"

namespace platform::x11 {

#ifdef TELVANOR_HAVE_X11
extern const Backend<Keyboard> kKeyboardBackend;
extern const Backend<Desktop> kDesktopBackend;
// The pointer that comes with the x11 keys.
extern const Backend<Pointer> kPointerBackend;
#else
inline constexpr Backend<Keyboard> kKeyboardBackend{};
inline constexpr Backend<Desktop> kDesktopBackend{};
inline constexpr Backend<Pointer> kPointerBackend{};
#endif

}  // namespace platform::x11
