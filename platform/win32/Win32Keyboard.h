// Keyboard service on Windows: the system's own keybd_event, VkKeyScanA,
// MapVirtualKeyA and GetKeyState, answering for the layout active at the
// moment of the call. Cannot type into an elevated program's windows.
#pragma once

#include "platform/Keyboard.h"

#include <memory>

namespace win32 {

std::unique_ptr<platform::Keyboard> createKeyboard();

}  // namespace win32
