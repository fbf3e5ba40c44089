// The main window's size: the user may resize and maximise it, the plot
// takes the room, and the size the user settles on is kept.
#pragma once

#include "platform/Afx.h"

namespace app {

// In dialog units; written only when the user changes the size.
inline constexpr const char* kKeyWindowWidth = "QYRZTKEmuWindowWidth";
inline constexpr const char* kKeyWindowHeight = "QYRZTKEmuWindowHeight";
inline constexpr const char* kKeyWindowMaximised = "QYRZTKEmuWindowMaximised";

// From the dialog's initialisation: the window opens at the stored size and
// control `growId` takes the room beyond the template's.
void LetWindowGrow(CDialog& dlg, int growId);

}  // namespace app
