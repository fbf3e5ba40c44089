// Custom controls (platform/CustomControl.h) as Win32 child windows of the
// class the templates name: painted from their drawing primitives with GDI
// into a memory bitmap, then copied in one BitBlt (no flicker); the mouse,
// the wheel and the +/- characters go to the control.
#pragma once

#include "platform/CustomControl.h"

#include <windows.h>

namespace win32 {

// Registers the window class once per process; before any dialog that holds one is made.
void RegisterCustomControlClass();
// Joins a control window to what draws it.
void AttachCustomControl(HWND window, platform::CustomControl* control);
// Draws `list` on `dc` (GDI, the control's pixels).
void PaintDrawList(HDC dc, const platform::DrawList& list);

}  // namespace win32
