#include "platform/uinput/LayoutKeyboard.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <iterator>

namespace platform::uinput {

namespace {
constexpr BYTE VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4,
               VK_RMENU = 0xA5;
}  // namespace

LayoutKeyboard::~LayoutKeyboard() {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) sink_.key(*it, false);
}

void LayoutKeyboard::keybd_event(BYTE vk, BYTE, DWORD flags, ULONG_PTR) {
    follow();
    const bool down = !(flags & KEYEVENTF_KEYUP);
    switch (vk) {
        case VK_SHIFT:
        case VK_LSHIFT:
        case VK_RSHIFT:
            shift_ = down;
            syncModifiers();
            return;
        case VK_CONTROL:
        case VK_LCONTROL:
        case VK_RCONTROL:
            ctrl_ = down;
            endAltGr(down);
            return;
        case VK_MENU:
        case VK_LMENU:
        case VK_RMENU:
            alt_ = down;
            endAltGr(down);
            return;
        default: break;
    }
    const auto was = keyOfDown_.find(vk);
    const unsigned short k = !down && was != keyOfDown_.end() ? was->second : layout_.keyOfVk[vk];
    if (!down && was != keyOfDown_.end()) keyOfDown_.erase(was);
    if (!k) return;
    if (!down) {
        if (!held(k)) return;
        release(k);
        if (const auto it = deadDown_.find(k); it != deadDown_.end()) {
            finishDead(k, it->second);
            deadDown_.erase(it);
        }
        return;
    }
    if (quiet_) {
        quiet_ = false;
        syncModifiers();
    }
    // Windows reads Ctrl+Alt as AltGr on a key that has an AltGr level.
    const bool altGr = ctrl_ && alt_ && layout_.level3 && layout_.altGrKey[k];
    if (altGr != altGr_) {
        altGr_ = altGr;
        syncModifiers();
    }
    const int state = (shift_ ? 1 : 0) | (altGr_ ? 6 : 0);
    if (const auto dead = layout_.dead.find({k, state}); dead != layout_.dead.end())
        deadDown_[k] = dead->second;
    keyOfDown_[vk] = k;
    press(k);
}

SHORT LayoutKeyboard::VkKeyScanA(char ch) {
    follow();
    return layout_.scanOfChar[static_cast<unsigned char>(ch)];
}

UINT LayoutKeyboard::MapVirtualKeyA(UINT code, UINT mapType) {
    follow();
    return mapType == MAPVK_VK_TO_VSC ? layout_.scanCode(code) : 0;
}

SHORT LayoutKeyboard::GetKeyState(int vk) {
    if (vk < 0 || vk > 255) return 0;
    int result = 0;
    const int light = vk == VK_CAPITAL   ? LED_CAPSL
                      : vk == VK_NUMLOCK ? LED_NUML
                      : vk == VK_SCROLL  ? LED_SCROLLL
                                         : -1;
    if (light >= 0 && (sink_.lights() & (1u << light))) result |= 1;
    const unsigned short k = layout_.keyOfVk[vk];
    // Held down: Windows sets the whole high byte.
    if (k && held(k)) result |= 0xFF80;
    return static_cast<SHORT>(result);
}

void LayoutKeyboard::follow() {
    if (!source_) return;
    std::optional<Layout> next = source_->changed();
    if (!next) return;
    // Modifiers held come up where they went down and go down again on the
    // new layout's keys.
    const unsigned short before[] = {layout_.keyOfVk[VK_SHIFT], layout_.keyOfVk[VK_CONTROL],
                                     layout_.keyOfVk[VK_MENU], layout_.level3};
    layout_ = std::move(*next);
    const unsigned short after[] = {layout_.keyOfVk[VK_SHIFT], layout_.keyOfVk[VK_CONTROL],
                                    layout_.keyOfVk[VK_MENU], layout_.level3};
    for (std::size_t i = 0; i < std::size(before); ++i)
        if (before[i] != after[i]) release(before[i]);
    syncModifiers();
}

bool LayoutKeyboard::held(unsigned short k) const {
    return std::find(held_.begin(), held_.end(), k) != held_.end();
}

void LayoutKeyboard::press(unsigned short k) {
    sink_.key(k, true);
    if (!held(k)) held_.push_back(k);
}

// Only keys we pressed.
void LayoutKeyboard::release(unsigned short k) {
    if (!held(k)) return;
    sink_.key(k, false);
    held_.erase(std::find(held_.begin(), held_.end(), k));
}

void LayoutKeyboard::want(unsigned short k, bool on) {
    if (!k) return;
    if (on && !held(k)) press(k);
    if (!on) release(k);
}

// The dead key's own character: space after it, with AltGr up so that it is
// a plain space; or the dead key once more.
void LayoutKeyboard::finishDead(unsigned short k, DeadFollow follow) {
    if (follow == DeadFollow::Again) {
        sink_.key(k, true);
        sink_.key(k, false);
        return;
    }
    const unsigned short space = layout_.keyOfVk[VK_SPACE];
    if (!space) return;
    const bool level3 = layout_.level3 && held(layout_.level3);
    if (level3) release(layout_.level3);
    sink_.key(space, true);
    sink_.key(space, false);
    if (level3) press(layout_.level3);
}

// Ctrl or Alt going up ends AltGr; the other one, still down for Windows,
// goes down again only when a key needs it, not for a moment in between.
void LayoutKeyboard::endAltGr(bool down) {
    if (!down && altGr_) {
        altGr_ = false;
        quiet_ = ctrl_ || alt_;
    }
    if (down || !(ctrl_ || alt_)) quiet_ = false;
    syncModifiers();
}

// The modifier keys down follow the Windows state: Ctrl and Alt give way to
// AltGr while it stands in for them.
void LayoutKeyboard::syncModifiers() {
    const unsigned short shift = layout_.keyOfVk[VK_SHIFT], ctrl = layout_.keyOfVk[VK_CONTROL],
                         alt = layout_.keyOfVk[VK_MENU], level3 = layout_.level3;
    const bool ctrlOn = ctrl_ && !altGr_ && !quiet_, altOn = alt_ && !altGr_ && !quiet_;
    // Releases first, so no moment has both AltGr and Ctrl+Alt down.
    if (!shift_) want(shift, false);
    if (!ctrlOn) want(ctrl, false);
    if (!altOn) want(alt, false);
    if (!altGr_) want(level3, false);
    want(shift, shift_);
    want(ctrl, ctrlOn);
    want(alt, altOn);
    want(level3, altGr_);
}

}  // namespace platform::uinput
