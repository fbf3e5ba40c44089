// Desktop service on Windows: EnumWindows, EnumChildWindows, GetWindowTextA,
// GetClassNameA, WM_GETTEXT through SendMessageTimeoutA (a hung window costs at
// most the limit and counts as having no text), GetForegroundWindow,
// SetForegroundWindow, the process of a window, and the ANSI code page's lead bytes and lower case.
// Cannot see the windows of another desktop or session.
#pragma once

#include "platform/Desktop.h"

#include <memory>

namespace win32 {

std::unique_ptr<platform::Desktop> createDesktop();

}  // namespace win32
