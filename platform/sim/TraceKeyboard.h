// Keyboard that types nothing: it writes every stroke to a trace and answers
// the layout questions from the built-in US layout. On a MemoryTrace it is the
// recording keyboard of the tests; on a StreamTrace it is the print keyboard.
// Toggle keys (Caps Lock, Num Lock, Scroll Lock) are whatever the owner sets;
// no key is ever reported held down.
#pragma once

#include "platform/Keyboard.h"
#include "platform/sim/Trace.h"

#include <array>
#include <vector>

namespace sim {

struct KeyStroke {
    BYTE vk;
    BYTE scan;
    DWORD flags;
    ULONG_PTR extraInfo;
    bool operator==(const KeyStroke&) const = default;
};

class TraceKeyboard : public platform::Keyboard {
public:
    explicit TraceKeyboard(Trace& trace) : trace_(trace) {}

    void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extraInfo) override;
    SHORT VkKeyScanA(char ch) override;
    UINT MapVirtualKeyA(UINT code, UINT mapType) override;
    SHORT GetKeyState(int vk) override;

    void setToggled(int vk, bool on);

    std::vector<KeyStroke> strokes;

private:
    Trace& trace_;
    std::array<bool, 256> toggled_{};
};

}  // namespace sim
