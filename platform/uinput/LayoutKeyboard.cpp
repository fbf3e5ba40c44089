#include "platform/uinput/LayoutKeyboard.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <iterator>

namespace platform::uinput {

LayoutKeyboard::~LayoutKeyboard() {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) sink_.key(*it, false);
}

void LayoutKeyboard::keybd_event(BYTE vk, BYTE, DWORD flags, ULONG_PTR) {
    follow();
    const bool down = !(flags & KEYEVENTF_KEYUP);
    if (modifiers_.event(vk, down, modifierKeys(), *this)) return;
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
    modifiers_.beforeKey(layout_.altGrKey[k], modifierKeys(), *this);
    if (const auto dead = layout_.dead.find({k, modifiers_.state()}); dead != layout_.dead.end())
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
    modifiers_.sync(modifierKeys(), *this);
}

layout::ModifierKeys LayoutKeyboard::modifierKeys() const {
    return {layout_.keyOfVk[VK_SHIFT], layout_.keyOfVk[VK_CONTROL], layout_.keyOfVk[VK_MENU], layout_.level3};
}

bool LayoutKeyboard::held(unsigned k) const {
    return std::find(held_.begin(), held_.end(), k) != held_.end();
}

void LayoutKeyboard::press(unsigned k) {
    sink_.key(static_cast<unsigned short>(k), true);
    if (!held(k)) held_.push_back(static_cast<unsigned short>(k));
}

// Only keys we pressed.
void LayoutKeyboard::release(unsigned k) {
    if (!held(k)) return;
    sink_.key(static_cast<unsigned short>(k), false);
    held_.erase(std::find(held_.begin(), held_.end(), k));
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

}  // namespace platform::uinput
