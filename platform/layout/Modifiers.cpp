#include "platform/layout/Modifiers.h"

#include "platform/layout/WindowsKeys.h"

namespace platform::layout {

namespace {

void want(KeyPresser& presser, unsigned key, bool on) {
    if (!key) return;
    if (on && !presser.held(key)) presser.press(key);
    if (!on && presser.held(key)) presser.release(key);
}

}  // namespace

bool Modifiers::event(BYTE vk, bool down, const ModifierKeys& keys, KeyPresser& presser) {
    switch (vk) {
        case VK_SHIFT:
        case VK_LSHIFT:
        case VK_RSHIFT: shift_ = down; break;
        case VK_CONTROL:
        case VK_LCONTROL:
        case VK_RCONTROL: ctrl_ = down; break;
        case VK_MENU:
        case VK_LMENU:
        case VK_RMENU: alt_ = down; break;
        default: return false;
    }
    if (vk != VK_SHIFT && vk != VK_LSHIFT && vk != VK_RSHIFT) {
        // Ctrl or Alt going up ends AltGr; the other one, still down for
        // Windows, goes down again only when a key needs it, not for a
        // moment in between.
        if (!down && altGr_) {
            altGr_ = false;
            quiet_ = ctrl_ || alt_;
        }
        if (down || !(ctrl_ || alt_)) quiet_ = false;
    }
    sync(keys, presser);
    return true;
}

void Modifiers::beforeKey(bool altGrKey, const ModifierKeys& keys, KeyPresser& presser) {
    if (quiet_) {
        quiet_ = false;
        sync(keys, presser);
    }
    const bool altGr = ctrl_ && alt_ && keys.level3 && altGrKey;
    if (altGr != altGr_) {
        altGr_ = altGr;
        sync(keys, presser);
    }
}

// Ctrl and Alt give way to AltGr while it stands in for them. Releases
// first, so no moment has both AltGr and Ctrl+Alt down.
void Modifiers::sync(const ModifierKeys& keys, KeyPresser& presser) const {
    const bool ctrlOn = ctrl_ && !altGr_ && !quiet_, altOn = alt_ && !altGr_ && !quiet_;
    if (!shift_) want(presser, keys.shift, false);
    if (!ctrlOn) want(presser, keys.ctrl, false);
    if (!altOn) want(presser, keys.alt, false);
    if (!altGr_) want(presser, keys.level3, false);
    want(presser, keys.shift, shift_);
    want(presser, keys.ctrl, ctrlOn);
    want(presser, keys.alt, altOn);
    want(presser, keys.level3, altGr_);
}

}  // namespace platform::layout
