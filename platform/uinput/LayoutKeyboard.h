// The keyboard service over any sink of evdev key events: Windows keys and
// shift states turned into the keys of a layout, as a keyboard of that
// layout would press them.
#pragma once

#include "platform/Keyboard.h"
#include "platform/layout/Modifiers.h"
#include "platform/uinput/WindowsLayout.h"

#include <map>
#include <optional>
#include <vector>

namespace platform::uinput {

class KeySink {
public:
    virtual ~KeySink() = default;
    virtual void key(unsigned short code, bool down) = 0;
    // The keyboard lights now on, one bit per LED_* code.
    virtual unsigned lights() = 0;
};

// Where a layout that may change while the keyboard types comes from (the
// compositor's keymap and group).
class LayoutSource {
public:
    virtual ~LayoutSource() = default;
    // The layout in use now when it changed since the last call; asked
    // before every stroke and every question about the layout.
    virtual std::optional<Layout> changed() = 0;
};

class LayoutKeyboard : public Keyboard, private layout::KeyPresser {
public:
    // With a `source`, the keyboard follows its changes: keys held through a
    // change come up where they went down.
    LayoutKeyboard(KeySink& sink, Layout layout, LayoutSource* source = nullptr)
        : sink_(sink), layout_(std::move(layout)), source_(source) {}
    // Releases every key still held, last pressed first.
    ~LayoutKeyboard() override;

    void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extraInfo) override;
    SHORT VkKeyScanA(char ch) override;
    UINT MapVirtualKeyA(UINT code, UINT mapType) override;
    SHORT GetKeyState(int vk) override;

    const Layout& layout() const { return layout_; }

private:
    void follow();
    bool held(unsigned k) const override;
    void press(unsigned k) override;
    void release(unsigned k) override;
    void finishDead(unsigned short k, DeadFollow follow);
    layout::ModifierKeys modifierKeys() const;

    KeySink& sink_;
    Layout layout_;
    LayoutSource* source_;
    layout::Modifiers modifiers_;
    std::vector<unsigned short> held_;               // in the order pressed
    std::map<unsigned short, DeadFollow> deadDown_;  // dead keys down, to finish at their release
    std::map<BYTE, unsigned short> keyOfDown_;       // the key each virtual-key code down pressed
};

}  // namespace platform::uinput
