// Pointer service on an X server, through XTest on the process's shared
// connection: relative motion, buttons 1-3, and the wheel as buttons 4-7.
// Buttons held down are written to the keyboard guard's page, so the guard
// releases them too when the process ends without doing it (kill -9, a crash).
#pragma once

#include "platform/Pointer.h"

#include <memory>

namespace platform::x11 {

// Null when there is no display or the server lacks XTest (said on stderr).
std::unique_ptr<Pointer> createPointer();

}  // namespace platform::x11
