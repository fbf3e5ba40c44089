// A control that draws itself and takes the pointer: a dialog answers
// CWnd::CustomControlOf for a template control of the class below, and the
// host paints what Draw returns and passes the mouse, wheel and keys on.
#pragma once

#include "platform/Drawing.h"

#include <functional>

namespace platform {

inline constexpr const char* kCustomControlClass = "TelvanorCustom";

class CustomControl {
public:
    virtual ~CustomControl() = default;
    // The host's way to be told the picture or the control's height changed.
    void SetInvalidate(std::function<void()> invalidate) { invalidate_ = std::move(invalidate); }

    virtual const DrawList& Draw(int width, int height) = 0;
    // Folded, the control takes only this many pixels from the top (0: it never folds).
    virtual int FoldedHeight() const { return 0; }
    virtual bool Folded() const { return false; }

    virtual void MouseDown(int x, int y) { (void)x, (void)y; }
    virtual void MouseMove(int x, int y) { (void)x, (void)y; }
    virtual void MouseUp(int x, int y) { (void)x, (void)y; }
    virtual void MouseLeave() {}
    // Wheel steps: positive away from the user.
    virtual void Wheel(int x, int y, int steps) { (void)x, (void)y, (void)steps; }
    // Whether a click gives it the focus, for Key. It is no tab stop: the
    // dialog's tab order stays that of its other controls.
    virtual bool TakesKeys() const { return false; }
    // A character key ('+', '-'); true when taken.
    virtual bool Key(char key) { return (void)key, false; }
    // A click on another control of the same dialog (a reading box).
    virtual void OtherControlClicked(int id) { (void)id; }

protected:
    void Invalidate() {
        if (invalidate_) invalidate_();
    }

private:
    std::function<void()> invalidate_;
};

}  // namespace platform
