// Recording keyboard (US layout) and virtual clock, both writing one trace,
// and the texts the token tests compare.
#pragma once

#include "keys/KeySequence.h"
#include "platform/Clock.h"
#include "platform/Keyboard.h"
#include "platform/Services.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/Trace.h"
#include "platform/sim/TraceKeyboard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace tokentest {

inline std::string describe(const KeyEvent& e) {
    static const char* const kinds[] = {"Plain",   "ShiftLock", "ShiftUnlock", "CtrlLock", "CtrlUnlock",
                                        "AltLock", "AltUnlock", "Delay",       "Repeat",   "EndRepeat"};
    static const char* const actions[] = {"Down", "Up", "Press"};
    char text[64];
    if (e.kind == Delay || e.kind == Repeat) {
        std::snprintf(text, sizeof text, "%s %d", kinds[e.kind], static_cast<int>(e.count));
    } else if (e.kind == EndRepeat) {
        return "EndRepeat";
    } else {
        std::snprintf(text, sizeof text, "%s %s 0x%02x 0x%02x", kinds[e.kind], actions[e.action],
                      static_cast<unsigned>(e.vk), static_cast<unsigned>(e.scanCode & 0xFF));
    }
    return text;
}

inline std::vector<std::string> describe(const std::vector<KeyEvent>& events) {
    std::vector<std::string> out;
    for (const KeyEvent& e : events) out.push_back(describe(e));
    return out;
}

// The modifier templates as the dump shows them on a US layout.
inline const std::string kShiftDown = "Plain Down 0x10 0x2a", kShiftUp = "Plain Up 0x10 0x2a",
                         kCtrlDown = "Plain Down 0x11 0x1d", kCtrlUp = "Plain Up 0x11 0x1d",
                         kAltDown = "Plain Down 0x12 0x38", kAltUp = "Plain Up 0x12 0x38",
                         kEnter = "Plain Press 0x0d 0x1c", kCaps = "Plain Press 0x14 0x3a",
                         kX = "Plain Press 0x58 0x2d";

class Engine : public testing::Test {
protected:
    sim::MemoryTrace trace;
    sim::TraceKeyboard keyboard{trace};
    sim::VirtualClock clock{&trace};
    platform::ScopedService<platform::Keyboard> keyboardSlot{keyboard};
    platform::ScopedService<platform::Clock> clockSlot{clock};

    std::vector<std::string> compiled(const std::string& script) {
        CKeySequence seq(script.c_str());
        auto out = describe(seq.events());
        trace.clear();  // the destructor's key-ups
        return out;
    }

    // What each character of `text` compiles to on its own: a one-character
    // script is always literal, so this is the oracle for text typed as text.
    std::vector<std::string> literal(const std::string& text) {
        std::vector<std::string> out;
        for (char c : text) {
            auto one = compiled(std::string(1, c));
            out.insert(out.end(), one.begin(), one.end());
        }
        return out;
    }

    // Items quoted with '' stand for their text typed literally.
    std::vector<std::string> expand(const std::vector<std::string>& items) {
        std::vector<std::string> out;
        for (const std::string& item : items) {
            if (item.size() >= 2 && item.front() == '\'' && item.back() == '\'') {
                auto typed = literal(item.substr(1, item.size() - 2));
                out.insert(out.end(), typed.begin(), typed.end());
            } else {
                out.push_back(item);
            }
        }
        return out;
    }

    // The trace of one Send, without the destructor's key-ups.
    std::vector<std::string> played(const std::string& script, int keyDelay = -1, bool* result = nullptr) {
        CKeySequence seq(script.c_str());
        if (keyDelay >= 0) seq.SetKeyDelay(true, keyDelay);
        trace.clear();
        const bool ok = seq.Send();
        if (result) *result = ok;
        auto out = trace.lines;
        trace.clear();
        return out;
    }

    // The trace of `text` played one character at a time.
    std::vector<std::string> typed(const std::string& text, int keyDelay = -1) {
        std::vector<std::string> out;
        for (char c : text) {
            auto one = played(std::string(1, c), keyDelay);
            out.insert(out.end(), one.begin(), one.end());
        }
        return out;
    }
};

inline std::vector<std::string> cat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace tokentest
