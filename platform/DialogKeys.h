// The dialog manager's keyboard rules, over a dialog's control model, for a
// host whose toolkit has no dialog manager of Windows' kind: where Tab goes,
// which button Enter presses, and what Esc, F1, Alt+F4, Alt+Space and the
// Up and Down arrows do. The host turns its key events into these calls and
// carries out the answer.
#pragma once

#include "platform/Afx.h"

#include <cstddef>
#include <vector>

namespace platform {

// The keys with a rule; the host passes anything else as Other.
enum class DialogKey { Enter, Escape, F1, F4, Space, Up, Down, Other };

// Modifiers held with the key, as bits.
enum DialogKeyModifier : unsigned { kShiftHeld = 1, kCtrlHeld = 2, kAltHeld = 4, kMetaHeld = 8 };

struct DialogKeyAction {
    enum class Kind {
        None,        // not a dialog key here: the focused control's own handling
        Send,        // `message` with `wParam` to the dialog
        SystemMenu,  // open the window's system menu
        Step,        // up-down `id` steps by `delta` (-1 up, +1 down), as from its arrows
        Select,      // radio button `id`, control `index`, takes the focus and is clicked
    };
    Kind kind = Kind::None;
    UINT message = 0;
    WPARAM wParam = 0;
    int id = 0;
    int delta = 0;
    std::size_t index = 0;
};

// Push and radio buttons and edit boxes: the controls a click or a key can focus.
bool takesFocus(const CControl& c);
// Whether Tab stops at the control: a visible one that takes the focus and
// has WS_TABSTOP; a radio button also when it is the selected one of its group.
bool isTabStop(const CControl& c);
// The tab stop after (or before) control `from`, round the ends; `from` is
// controls.size() when no control has the focus. controls.size() when the
// dialog has no tab stop.
std::size_t nextTabStop(const std::vector<CControl>& controls, std::size_t from, bool forward);
// The button Enter presses when no push button has the focus: the first
// default push button, visible or not, else IDOK.
int defaultButtonId(const std::vector<CControl>& controls);

// What `key` with `modifiers` does, control `focused` (controls.size() for
// none) having the focus.
DialogKeyAction dialogKey(const CWnd& dialog, DialogKey key, unsigned modifiers, std::size_t focused);

}  // namespace platform
