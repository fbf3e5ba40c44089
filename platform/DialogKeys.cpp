#include "platform/DialogKeys.h"

#include <strings.h>

namespace platform {
namespace {

// The framework's Help command; the dialog routes it on to the application.
constexpr WORD kIdHelp = 0xE146;

bool isClass(const CControl& c, const char* name) { return strcasecmp(c.className.c_str(), name) == 0; }
bool visible(const CControl& c) { return (c.style & WS_VISIBLE) != 0; }
bool isPushButton(const CControl& c) { return isClass(c, "button") && !c.isRadio(); }

DialogKeyAction send(UINT message, WPARAM wParam) {
    DialogKeyAction a;
    a.kind = DialogKeyAction::Kind::Send;
    a.message = message;
    a.wParam = wParam;
    return a;
}

// Up or Down in an edit box that an up-down steps: the up-down's step.
DialogKeyAction stepBuddy(const CWnd& dialog, std::size_t focused, bool up) {
    const auto& controls = dialog.controls();
    for (const CControl& spin : controls)
        if (isClass(spin, "msctls_updown32") && dialog.UpDownBuddy(spin.id) == controls[focused].id) {
            DialogKeyAction a;
            a.kind = DialogKeyAction::Kind::Step;
            a.id = spin.id;
            a.delta = up ? -1 : +1;
            return a;
        }
    return {};
}

// Up or Down on a radio button: the next visible one of its group (up to the
// next control that starts a group), round the ends.
DialogKeyAction nextRadio(const std::vector<CControl>& controls, std::size_t focused, bool up) {
    std::size_t first = focused;
    while (first > 0 && !controls[first].startsGroup()) --first;
    std::vector<std::size_t> radios;
    for (std::size_t i = first; i < controls.size() && (i == first || !controls[i].startsGroup()); ++i)
        if (controls[i].isRadio() && visible(controls[i])) radios.push_back(i);
    std::size_t at = 0;
    while (at < radios.size() && radios[at] != focused) ++at;
    if (at == radios.size()) return {};  // a hidden button has no group to move in
    const std::size_t n = radios.size();
    DialogKeyAction a;
    a.kind = DialogKeyAction::Kind::Select;
    a.index = radios[(at + (up ? n - 1 : 1)) % n];
    a.id = controls[a.index].id;
    return a;
}

}  // namespace

bool takesFocus(const CControl& c) { return isClass(c, "button") || isClass(c, "edit"); }

bool isTabStop(const CControl& c) {
    return takesFocus(c) && visible(c) && ((c.style & WS_TABSTOP) || (c.isRadio() && c.checked));
}

std::size_t nextTabStop(const std::vector<CControl>& controls, std::size_t from, bool forward) {
    const std::size_t n = controls.size();
    // With nothing focused the search starts just outside the list, so that
    // the first step lands on the first (or the last) control.
    std::size_t at = from < n ? from : (forward ? n - 1 : 0);
    // n steps: the focused control itself comes last, for a dialog with one stop.
    for (std::size_t k = 0; k < n; ++k) {
        at = forward ? (at + 1) % n : (at + n - 1) % n;
        if (isTabStop(controls[at])) return at;
    }
    return n;
}

int defaultButtonId(const std::vector<CControl>& controls) {
    for (const CControl& c : controls)
        if (isClass(c, "button") && (c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) return c.id;
    return IDOK;
}

DialogKeyAction dialogKey(const CWnd& dialog, DialogKey key, unsigned modifiers, std::size_t focused) {
    const auto& controls = dialog.controls();
    const bool hasFocus = focused < controls.size();
    switch (key) {
        case DialogKey::Enter: {
            // A focused push button takes Enter; otherwise the default button does.
            const int id = hasFocus && isPushButton(controls[focused]) ? controls[focused].id
                                                                       : defaultButtonId(controls);
            return send(WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED));
        }
        case DialogKey::Escape: return send(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
        case DialogKey::F1:
            if (modifiers == 0) return send(WM_COMMAND, MAKEWPARAM(kIdHelp, 0));
            return {};
        case DialogKey::F4:
            if (modifiers == kAltHeld) return send(WM_SYSCOMMAND, SC_CLOSE);
            return {};
        case DialogKey::Space:
            if (modifiers == kAltHeld) {
                DialogKeyAction a;
                a.kind = DialogKeyAction::Kind::SystemMenu;
                return a;
            }
            return {};
        case DialogKey::Up:
        case DialogKey::Down: {
            if (modifiers != 0 || !hasFocus) return {};
            const bool up = key == DialogKey::Up;
            if (isClass(controls[focused], "edit")) return stepBuddy(dialog, focused, up);
            if (controls[focused].isRadio()) return nextRadio(controls, focused, up);
            return {};
        }
        case DialogKey::Other: break;
    }
    return {};
}

}  // namespace platform
