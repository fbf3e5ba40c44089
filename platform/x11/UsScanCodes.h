// Scan codes of Windows' US layout, so that traces and dumps read the same on
// every machine, whatever the X server's layout.
#pragma once

#include "platform/Win32Types.h"

namespace platform::x11 {

// MapVirtualKeyA(vk, MAPVK_VK_TO_VSC) on the US layout: 0 for a key it lacks.
UINT usScanCode(UINT vk);

}  // namespace platform::x11
