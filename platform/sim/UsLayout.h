// The standard US keyboard layout of Windows, built in, so that a key trace
// is the same on every machine whatever layout the host has.
#pragma once

#include "platform/Win32Types.h"

namespace sim {

// As VkKeyScanA on the US layout: low byte the virtual key, high byte the
// shift state (1 SHIFT, 2 CTRL, 4 ALT); -1 for a character with no key.
SHORT UsVkKeyScan(char ch);

// As MapVirtualKeyA on the US layout. Type 0 (virtual key to scan code) gives
// the set-1 scan codes Windows gives; type 1 is its inverse and type 2 the
// unshifted character. Unknown keys and other types give 0.
UINT UsMapVirtualKey(UINT code, UINT mapType);

}  // namespace sim
