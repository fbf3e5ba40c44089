// The records of the Windows backends: the system's keyboard and desktop, the
// real dialog, and the module through FTDI's D2XX library ("d2xx") or its
// virtual COM port ("com", "com:COMn"). The COM port cannot be found without
// the module's description in the Plug and Play records; name it then. The
// pointer is SendInput's; a virtual joystick needs a driver of its own on
// Windows, so the joystick's record makes none and says so.
#pragma once

#include "platform/Backend.h"
#include "platform/Desktop.h"
#include "platform/DeviceDriver.h"
#include "platform/DialogHost.h"
#include "platform/Keyboard.h"
#include "platform/Pointer.h"

namespace win32 {

extern const platform::Backend<platform::Keyboard> kKeyboardBackend;
extern const platform::Backend<platform::Desktop> kDesktopBackend;
extern const platform::Backend<platform::DialogHost> kDialogHostBackend;
extern const platform::Backend<platform::Pointer> kPointerBackend;
extern const platform::Backend<platform::Joystick> kJoystickBackend;
// Apart, so that a keys-only program links no device driver.
extern const platform::Backend<platform::DeviceDriver> kD2xxBackend;
extern const platform::Backend<platform::DeviceDriver> kComBackend;

}  // namespace win32
