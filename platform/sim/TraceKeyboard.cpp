/*
 * Records each keybd_event both in strokes and as a hex line on the trace, and answers layout
 * questions from the US layout.
 */
#include "platform/sim/TraceKeyboard.h"

#include "platform/sim/UsLayout.h"

#include <cstdio>

namespace sim {

void TraceKeyboard::keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extraInfo) {
    strokes.push_back({vk, scan, flags, extraInfo});
    char text[64];
    std::snprintf(text, sizeof text, "keybd_event 0x%02x 0x%02x 0x%x", static_cast<unsigned>(vk),
                  static_cast<unsigned>(scan), static_cast<unsigned>(flags));
    trace_.line(text);
}

SHORT TraceKeyboard::VkKeyScanA(char ch) { return UsVkKeyScan(ch); }

UINT TraceKeyboard::MapVirtualKeyA(UINT code, UINT mapType) { return UsMapVirtualKey(code, mapType); }

// Codes outside 0 to 255 read as not toggled. A toggled key gives 1, and the held bit is never
// set.
SHORT TraceKeyboard::GetKeyState(int vk) {
    if (vk < 0 || vk > 0xFF) return 0;
    return toggled_[static_cast<size_t>(vk)] ? 1 : 0;
}

void TraceKeyboard::setToggled(int vk, bool on) {
    if (vk >= 0 && vk <= 0xFF) toggled_[static_cast<size_t>(vk)] = on;
}

}  // namespace sim
