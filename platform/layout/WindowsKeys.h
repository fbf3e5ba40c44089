// What Windows calls the keys, for the keyboards that type through an XKB
// keymap: the virtual-key codes of the keys that carry no character, by the
// keysym that names them on every layout; the codes Windows leaves free; the
// places of a PC keyboard's character keys; and what a dead key stands for.
#pragma once

#include "platform/Keyboard.h"

#include <cstdint>
#include <span>

namespace platform::layout {

// X11 and xkbcommon number keysyms alike.
using Keysym = std::uint32_t;
constexpr Keysym kNoSymbol = 0;

constexpr BYTE VK_CLEAR = 0x0C, VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3,
               VK_LMENU = 0xA4, VK_RMENU = 0xA5;

struct NamedKey {
    BYTE vk;
    Keysym sym;
};
std::span<const NamedKey> namedKeys();

// Codes Windows leaves to keyboard makers: for keys that the naming rules
// cannot name without a clash.
std::span<const BYTE> spareVks();

// A character key of a PC keyboard: its XKB name, its evdev code (in this
// block also its scan code) and the code Windows' US layout gives the key
// there, the fallback for keys whose character does not name them.
struct Place {
    char name[5];
    unsigned short key;
    BYTE usVk;
};
// In evdev order.
std::span<const Place> usPlaces();

// How a dead key's own character is typed where no code can be lent to it:
// the dead key and space, or the dead key twice (the compose tables give '
// and " for acute and diaeresis with space).
enum class DeadFollow { Space, Again };

struct DeadKey {
    Keysym dead;
    Keysym spacing;  // what it types on its own; kNoSymbol where we do not know
    DeadFollow follow;
};
// Null for a keysym that is no dead key we know.
const DeadKey* deadKey(Keysym sym);
bool isDeadSym(Keysym sym);

// The Windows-1252 byte of character c; -1 where the page has none, and for
// NUL: a key that types NUL types no character.
int cp1252ByteOf(char32_t c);

}  // namespace platform::layout
