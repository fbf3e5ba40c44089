// Recording keyboard (US layout) and virtual clock, both writing one trace,
// and the texts the token tests compare. Text typed as text is written out
// from the test's own table of the US layout, never by asking the engine.
#pragma once

#include "keys/KeySequence.h"
#include "platform/Clock.h"
#include "platform/Keyboard.h"
#include "platform/Services.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/Trace.h"
#include "platform/sim/TraceKeyboard.h"
#include "tests/support/Services.h"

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

// A key of Windows' US layout: virtual key, scan code, and whether the
// character takes Shift.
struct UsKey {
    unsigned vk, scan;
    bool shift;
};

// The characters the token tests type as text.
inline UsKey usKey(char c) {
    // a..z in order.
    static const unsigned letterScans[26] = {0x1e, 0x30, 0x2e, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                             0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                             0x1f, 0x14, 0x16, 0x2f, 0x11, 0x2d, 0x15, 0x2c};
    if (c >= 'a' && c <= 'z') return {static_cast<unsigned>(c - 'a' + 'A'), letterScans[c - 'a'], false};
    if (c >= 'A' && c <= 'Z') return {static_cast<unsigned>(c), letterScans[c - 'A'], true};
    if (c >= '1' && c <= '9') return {static_cast<unsigned>(c), static_cast<unsigned>(0x02 + c - '1'), false};
    switch (c) {
        case '0': return {'0', 0x0b, false};
        case ' ': return {0x20, 0x39, false};
        case '\t': return {0x09, 0x0f, false};
        case '<': return {0xbc, 0x33, true};  // Shift and the comma key
        case '>': return {0xbe, 0x34, true};  // Shift and the period key
    }
    ADD_FAILURE() << "no US key written down for '" << c << "'";
    return {0, 0, false};
}

inline std::string hex2(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", v & 0xFF);
    return text;
}

class Engine : public testing::Test {
protected:
    sim::MemoryTrace trace;
    sim::TraceKeyboard keyboard{trace};
    sim::VirtualClock clock{&trace};
    testsupport::Services services{keyboard, clock};

    std::vector<std::string> compiled(const std::string& script) {
        CKeySequence seq(script.c_str());
        auto out = describe(seq.events());
        trace.clear();  // the destructor's key-ups
        return out;
    }

    // What `text` typed as text compiles to: each character's key, inside
    // Shift where it takes one.
    static std::vector<std::string> literal(const std::string& text) {
        std::vector<std::string> out;
        for (char c : text) {
            const UsKey k = usKey(c);
            if (k.shift) out.push_back(kShiftDown);
            out.push_back("Plain Press " + hex2(k.vk) + " " + hex2(k.scan));
            if (k.shift) out.push_back(kShiftUp);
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

    // The trace of `text` typed as text: a pause of the key delay, when it is
    // on (keyDelay >= 0), after each event (a key's press is one event).
    static std::vector<std::string> typed(const std::string& text, int keyDelay = -1) {
        std::vector<std::string> out;
        const auto event = [&](unsigned vk, unsigned scan, bool up) {
            out.push_back("keybd_event " + hex2(vk) + " " + hex2(scan) + (up ? " 0x3" : " 0x1"));
        };
        const auto pause = [&] {
            if (keyDelay >= 0) out.push_back("Sleep " + std::to_string(keyDelay));
        };
        for (char c : text) {
            const UsKey k = usKey(c);
            if (k.shift) {
                event(0x10, 0x2a, false);
                pause();
            }
            event(k.vk, k.scan, false);
            event(k.vk, k.scan, true);
            pause();
            if (k.shift) {
                event(0x10, 0x2a, true);
                pause();
            }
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
