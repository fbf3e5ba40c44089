// Pointer service on Windows: SendInput's relative motion, wheels in 1/120
// of a notch and three buttons, each button noted on the key guard's page
// so that it comes up even when the process is ended from outside. Motion
// goes through the user's pointer speed and acceleration, as a mouse's does.
// Cannot reach a window of a higher integrity level or the secure desktop.
#pragma once

#include "platform/Pointer.h"

#include <memory>

namespace win32 {

std::unique_ptr<platform::Pointer> createPointer();

// What the launcher says, once, when a channel drives a joystick axis.
inline constexpr const char* kNoJoystickText =
    "a virtual joystick needs a driver of its own on Windows, which Telvanor does not have; the channels "
    "that drive a joystick axis stay idle";

}  // namespace win32
