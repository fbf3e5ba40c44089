// The controls a dialog template can hold, as Qt widgets: push and auto radio
// buttons, edits (read-only or typed into), statics (text and icon), the
// up-down arrows and the custom controls.
#pragma once

#include "platform/Afx.h"

class QWidget;

namespace qt {

class DialogWindow;

enum class ControlKind { Button, Radio, Edit, Static, Icon, UpDown, Custom, Other };

// A new child of `window` for control `c`, wired to the window's dialog: a
// click or a typed text goes to the model and the message map first, and the
// window is redrawn from the model afterwards. `kind` says what it became.
QWidget* makeControl(DialogWindow& window, const CControl& c, ControlKind& kind);

}  // namespace qt
