// Keyboard service through the kernel's virtual input device (/dev/uinput).
// Cannot follow a layout change made after start.
#pragma once

#include "platform/Keyboard.h"
#include "platform/SessionActivity.h"

#include <memory>
#include <string>

namespace platform::uinput {

// The name the device carries, for finding it among /dev/input/event*.
constexpr const char* kDeviceName = "Telvanor virtual keyboard";

// Creates the device, its layout read from the first source that has one
// (see KeymapSources.h). Null, with what to do about it in `why`, when
// /dev/uinput cannot be opened. Sources that were set but could not be
// used are said once on standard error. With a `session`, nothing is typed
// while it is not the active one (SessionGate.h).
std::unique_ptr<Keyboard> createKeyboard(std::string& why, const char* path = "/dev/uinput",
                                         SessionActivity* session = nullptr);

// The key the device presses for the layout's `key` (evdev code); 0 for a
// key it never presses. The device declares exactly these keys.
unsigned short deviceKey(unsigned short key);

// The device node opened for a device of our own (O_NONBLOCK, O_CLOEXEC);
// -1, with what to do about it in `why`, when it cannot be.
int openUinput(const char* path, std::string& why);

// Whether the device node can be opened for writing; `why` says what to do when not.
bool canOpen(std::string& why, const char* path = "/dev/uinput");

}  // namespace platform::uinput
