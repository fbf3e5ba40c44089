// One step of a compiled key script.
#pragma once

#include <cstdint>

enum KeyAction : std::uint32_t {
    Down = 0,   // key-down stroke only
    Up = 1,     // key-up stroke only
    Press = 2,  // key-down, then at once key-up
};

// The values are fixed: 0..7 are exactly the kinds a repeat block may hold.
enum KeyEventKind : std::int32_t {
    Plain = 0,
    ShiftLock = 1,
    ShiftUnlock = 2,
    CtrlLock = 3,
    CtrlUnlock = 4,
    AltLock = 5,
    AltUnlock = 6,
    Delay = 7,
    Repeat = 8,
    EndRepeat = 9,
};

struct KeyEvent {
    std::uint8_t vk;
    std::uint32_t scanCode;  // only the low byte is ever sent
    KeyAction action;
    std::int32_t kind;   // a KeyEventKind; kept as int so unknown values pass through playback
    std::int32_t count;  // Delay: milliseconds; Repeat: passes
};
