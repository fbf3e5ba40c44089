// What the keystroke engine asks of a layout, answered from an xkbcommon
// keymap as the Windows layout of the same name answers: the key of each
// virtual-key code, VkKeyScanA for Windows-1252 characters and the scan code
// of each virtual-key code. Keys are evdev codes (xkb key codes less 8).
#pragma once

#include "platform/Win32Types.h"
#include "platform/layout/WindowsKeys.h"

#include <array>
#include <map>
#include <string>
#include <utility>

struct xkb_keymap;

namespace platform::uinput {

constexpr unsigned kKeyCount = 0x300;  // evdev's KEY_CNT

// How a dead key's own character is typed: the dead key, then space or itself.
using DeadFollow = platform::layout::DeadFollow;

struct Layout {
    std::string name;                           // the layout (group) read, as xkb names it ("German")
    std::array<unsigned short, 256> keyOfVk{};  // the key each virtual-key code presses; 0 for none
    std::array<BYTE, kKeyCount> vkOfKey{};
    std::array<SHORT, 256> scanOfChar{};     // VkKeyScanA by Windows-1252 byte
    std::array<bool, kKeyCount> altGrKey{};  // AltGr changes what the key types
    unsigned short level3 = 0;               // the AltGr key
    // By key and Windows shift state (0, 1, 6, 7): a dead key there, and how its character is finished.
    std::map<std::pair<unsigned short, int>, DeadFollow> dead;

    // MapVirtualKeyA(vk, MAPVK_VK_TO_VSC): the scan code of the key vk presses.
    UINT scanCode(UINT vk) const;
};

// One layout (group) of the keymap, the first unless told, with no lock on.
Layout readLayout(xkb_keymap* keymap, unsigned group = 0);

}  // namespace platform::uinput
