// Keyboard service: the four Win32 keyboard calls the keystroke engine makes.
#pragma once

#include "platform/Win32Types.h"

#ifndef _WIN32
constexpr DWORD KEYEVENTF_EXTENDEDKEY = 0x0001;
constexpr DWORD KEYEVENTF_KEYUP = 0x0002;
constexpr UINT MAPVK_VK_TO_VSC = 0;

constexpr BYTE VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
               VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
               VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
               VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
               VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D, VK_NUMPAD0 = 0x60, VK_F1 = 0x70,
               VK_NUMLOCK = 0x90, VK_SCROLL = 0x91;
#endif

namespace platform {

class Keyboard {
public:
    virtual ~Keyboard() = default;
    // One stroke into the system input stream. flags: KEYEVENTF_EXTENDEDKEY, KEYEVENTF_KEYUP.
    virtual void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extraInfo) = 0;
    // Low byte: virtual-key code; high byte: shift state (1 SHIFT, 2 CTRL, 4 ALT); -1: no key.
    virtual SHORT VkKeyScanA(char ch) = 0;
    virtual UINT MapVirtualKeyA(UINT code, UINT mapType) = 0;
    // Low bit: the key's toggle (Caps Lock on); high bit: held down.
    virtual SHORT GetKeyState(int vk) = 0;
};

Keyboard& keyboard();

// Answers the layout questions from another keyboard and types nothing: for
// compiling a script only to look at its events, where even the sequence's
// closing release of CTRL, ALT and SHIFT must not go out.
class LayoutOnlyKeyboard final : public Keyboard {
public:
    explicit LayoutOnlyKeyboard(Keyboard& layout) : layout_(layout) {}
    void keybd_event(BYTE, BYTE, DWORD, ULONG_PTR) override {}
    SHORT VkKeyScanA(char ch) override { return layout_.VkKeyScanA(ch); }
    UINT MapVirtualKeyA(UINT code, UINT mapType) override { return layout_.MapVirtualKeyA(code, mapType); }
    SHORT GetKeyState(int vk) override { return layout_.GetKeyState(vk); }

private:
    Keyboard& layout_;
};

}  // namespace platform
