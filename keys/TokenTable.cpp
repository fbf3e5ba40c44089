// Token path of the compiler: '<' NAME '>' or '<' NAME ' ' ARGUMENT '>' stands
// for a named key, a modifier combination, a modifier lock, a toggle key, a
// pause or a repeat block. A token that cannot be read is typed as text.
#include "keys/KeySequence.h"
#include "keys/TokenNames.h"

#include "platform/Keyboard.h"

#include <array>
#include <climits>
#include <cstdint>
#include <string_view>

namespace {

// The toggle keys' "_ON" / "_OFF" names press only when the key is in the
// other state, decided when the script is compiled.
enum class Toggle { None, PressWhenOff, PressWhenOn };

// One row per token name. LookupToken copies vk, action and kind into the KeyEvent and returns tc.
// For a toggle row it returns tcKey or tcNoKey instead, depending on the key's state at compile
// time.
struct TokenRow {
    std::string_view name;
    BYTE vk;  // 0 where the event is never sent as a key
    TokenClass tc;
    KeyAction action;
    KeyEventKind kind;
    Toggle toggle;
};

// Short aliases keep the rows narrow. ON is PressWhenOff because a "_ON" name presses the key only
// while it is off, which turns it on.
constexpr Toggle N = Toggle::None, ON = Toggle::PressWhenOff, OFF = Toggle::PressWhenOn;

// Searched front to back; the first equal name decides.
constexpr TokenRow kTokens[] = {
    {"ENTER", VK_RETURN, tcKey, Press, Plain, N},
    {"BACK", VK_BACK, tcKey, Press, Plain, N},
    {"TAB", VK_TAB, tcKey, Press, Plain, N},
    {"SHIFT", 0, tcShift, Press, Plain, N},
    {"CTRL", 0, tcCtrl, Press, Plain, N},
    {"ALT", 0, tcAlt, Press, Plain, N},
    {"CTRL+ALT", 0, tcCtrlAlt, Press, Plain, N},
    {"CTRL+SHIFT", 0, tcCtrlShift, Press, Plain, N},
    {"CTRL+ALT+SHIFT", 0, tcCtrlAltShift, Press, Plain, N},
    {"ALT+SHIFT", 0, tcAltShift, Press, Plain, N},
    {"CTRL_LOCK", VK_CONTROL, tcKey, Down, CtrlLock, N},
    {"CTRL_UNLOCK", VK_CONTROL, tcKey, Up, CtrlUnlock, N},
    {"ALT_LOCK", VK_MENU, tcKey, Down, AltLock, N},
    {"ALT_UNLOCK", VK_MENU, tcKey, Up, AltUnlock, N},
    {"SHIFT_LOCK", VK_SHIFT, tcKey, Down, ShiftLock, N},
    {"SHIFT_UNLOCK", VK_SHIFT, tcKey, Up, ShiftUnlock, N},
    {"PAUSE", VK_PAUSE, tcKey, Press, Plain, N},
    {"CAPSLOCK", VK_CAPITAL, tcKey, Press, Plain, N},
    {"CAPSLOCK_ON", VK_CAPITAL, tcKey, Press, Plain, ON},
    {"CAPSLOCK_OFF", VK_CAPITAL, tcKey, Press, Plain, OFF},
    {"ESC", VK_ESCAPE, tcKey, Press, Plain, N},
    {"PAGEUP", VK_PRIOR, tcKey, Press, Plain, N},
    {"PAGEDOWN", VK_NEXT, tcKey, Press, Plain, N},
    {"END", VK_END, tcKey, Press, Plain, N},
    {"HOME", VK_HOME, tcKey, Press, Plain, N},
    {"LEFT", VK_LEFT, tcKey, Press, Plain, N},
    {"UP", VK_UP, tcKey, Press, Plain, N},
    {"RIGHT", VK_RIGHT, tcKey, Press, Plain, N},
    {"DOWN", VK_DOWN, tcKey, Press, Plain, N},
    {"PRINTSCRN", VK_SNAPSHOT, tcKey, Press, Plain, N},
    {"INSERT", VK_INSERT, tcKey, Press, Plain, N},
    {"DELETE", VK_DELETE, tcKey, Press, Plain, N},
    {"LWIN", VK_LWIN, tcKey, Press, Plain, N},
    {"RWIN", VK_RWIN, tcKey, Press, Plain, N},
    {"APPS", VK_APPS, tcKey, Press, Plain, N},
    {"NUMPAD0", VK_NUMPAD0 + 0, tcKey, Press, Plain, N},
    {"NUMPAD1", VK_NUMPAD0 + 1, tcKey, Press, Plain, N},
    {"NUMPAD2", VK_NUMPAD0 + 2, tcKey, Press, Plain, N},
    {"NUMPAD3", VK_NUMPAD0 + 3, tcKey, Press, Plain, N},
    {"NUMPAD4", VK_NUMPAD0 + 4, tcKey, Press, Plain, N},
    {"NUMPAD5", VK_NUMPAD0 + 5, tcKey, Press, Plain, N},
    {"NUMPAD6", VK_NUMPAD0 + 6, tcKey, Press, Plain, N},
    {"NUMPAD7", VK_NUMPAD0 + 7, tcKey, Press, Plain, N},
    {"NUMPAD8", VK_NUMPAD0 + 8, tcKey, Press, Plain, N},
    {"NUMPAD9", VK_NUMPAD0 + 9, tcKey, Press, Plain, N},
    {"F1", VK_F1 + 0, tcKey, Press, Plain, N},
    {"F2", VK_F1 + 1, tcKey, Press, Plain, N},
    {"F3", VK_F1 + 2, tcKey, Press, Plain, N},
    {"F4", VK_F1 + 3, tcKey, Press, Plain, N},
    {"F5", VK_F1 + 4, tcKey, Press, Plain, N},
    {"F6", VK_F1 + 5, tcKey, Press, Plain, N},
    {"F7", VK_F1 + 6, tcKey, Press, Plain, N},
    {"F8", VK_F1 + 7, tcKey, Press, Plain, N},
    {"F9", VK_F1 + 8, tcKey, Press, Plain, N},
    {"F10", VK_F1 + 9, tcKey, Press, Plain, N},
    {"F11", VK_F1 + 10, tcKey, Press, Plain, N},
    {"F12", VK_F1 + 11, tcKey, Press, Plain, N},
    {"NUMLOCK", VK_NUMLOCK, tcKey, Press, Plain, N},
    {"NUMLOCK_ON", VK_NUMLOCK, tcKey, Press, Plain, ON},
    {"NUMLOCK_OFF", VK_NUMLOCK, tcKey, Press, Plain, OFF},
    {"SCROLLLOCK", VK_SCROLL, tcKey, Press, Plain, N},
    {"SCROLLLOCK_ON", VK_SCROLL, tcKey, Press, Plain, ON},
    {"SCROLLLOCK_OFF", VK_SCROLL, tcKey, Press, Plain, OFF},
    {"REPEAT", 0, tcRepeat, Press, Repeat, N},
    {"END_REPEAT", 0, tcKey, Press, EndRepeat, N},
    {"DELAY", 0, tcDelay, Press, Delay, N},
};

// The same six characters std::isspace accepts in the C locale, tested directly so no locale is
// involved.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// White space, an optional sign, then digits up to the first other character;
// no digits give 0. Saturates at the 32-bit limits rather than wrapping.
std::int32_t decimalValue(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    // For a negative number the limit is 2147483648, so "-2147483648" comes out as INT32_MIN
    // exactly. For example, "99999999999" yields INT32_MAX and " -5x" yields -5.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT32_MIN) : INT32_MAX;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping after every digit keeps value at most limit * 10 + 9, far inside the 64-bit
        // range.
        if (value > limit) value = limit;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

namespace keys {

// The name list is built once, on the first call, from kTokens in table order. The span views
// static storage, so it stays valid for the program's life.
std::span<const std::string_view> TokenNames() {
    static const auto names = [] {
        std::array<std::string_view, std::size(kTokens)> out{};
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = kTokens[i].name;
        return out;
    }();
    return names;
}

}  // namespace keys

// p indexes the '<'. The result is the index just past the token, or p itself when the token
// cannot be read. For example, "<F5>" at p = 0 reads name "F5", meets '>' at 3 and returns 4.
std::size_t CKeySequence::CompileToken(std::size_t p, CompileState& st) {
    const std::string& script = m_strScript;
    const std::size_t length = script.size();

    std::string name;
    std::size_t i = p + 1;
    // "<>" gives an empty name, which no row has, so the lookup fails and p is returned.
    for (;; ++i) {
        if (i >= length) return p;  // no terminator before the end
        const char c = script[i];
        if (c == ' ' || c == '>') break;
        // The check runs before the push, so a name of exactly 19 characters is accepted and the
        // twentieth character fails the token.
        if (name.size() == keys::kMaxTokenName) return p;
        name.push_back(c);
    }
    const char terminator = script[i];
    std::size_t q = i + 1;

    KeyEvent ev{0, 0, Press, Plain, 0};
    const TokenClass tc = LookupToken(name, ev);

    // Other tokens followed by a space have their argument read up to '>' and discarded, so
    // "<ENTER x>" compiles like "<ENTER>". If no '>' follows, n is 0 and the whole token is typed
    // as text. Unknown names go through this read too, then fail below.
    if (tc != tcRepeat && tc != tcDelay && terminator == ' ') {
        std::string ignored;
        const int n = ReadTokenArgument(script, ignored, q);
        if (n == 0) return p;
        q += static_cast<std::size_t>(n);
    }
    if (tc == tcUnknown) return p;
    // Every class except tcKey calls ReleasePending before pushing its events. tcKey calls it
    // after its event, so the key event lands while flags set by an earlier modifier token are
    // still set. tcNoKey reaches this call but pushes nothing.
    if (tc != tcKey) ReleasePending(st);

    switch (tc) {
        case tcKey:
            m_events.push_back(ev);
            ReleasePending(st);
            break;
        case tcAlt:
            m_events.push_back(st.evAltDown);
            st.pendingAlt = true;
            break;
        case tcCtrl:
            m_events.push_back(st.evCtrlDown);
            st.pendingCtrl = true;
            break;
        case tcShift:
            m_events.push_back(st.evShiftDown);
            st.pendingShift = true;
            break;
        case tcCtrlAlt:
            // Combinations push their downs in Ctrl, Alt, Shift order and set one pending flag per
            // modifier.
            m_events.push_back(st.evCtrlDown);
            m_events.push_back(st.evAltDown);
            st.pendingCtrl = st.pendingAlt = true;
            break;
        case tcCtrlShift:
            m_events.push_back(st.evCtrlDown);
            m_events.push_back(st.evShiftDown);
            st.pendingCtrl = st.pendingShift = true;
            break;
        case tcAltShift:
            // SHIFT goes down first here, unlike the other combinations.
            m_events.push_back(st.evShiftDown);
            m_events.push_back(st.evAltDown);
            st.pendingAlt = st.pendingShift = true;
            break;
        case tcCtrlAltShift:
            m_events.push_back(st.evCtrlDown);
            m_events.push_back(st.evAltDown);
            m_events.push_back(st.evShiftDown);
            st.pendingCtrl = st.pendingAlt = st.pendingShift = true;
            break;
        case tcRepeat:
        case tcDelay:
            // "<DELAY>" or "<REPEAT>" without a space pushes nothing. For "<DELAY 500>", the
            // argument is "500", q moves past "500>" and count is 500. An argument that is not a
            // number gives count 0.
            if (terminator == ' ') {
                // Without a '>' the whole rest is the count and is then typed as text.
                std::string argument;
                q += static_cast<std::size_t>(ReadTokenArgument(script, argument, q));
                ev.count = decimalValue(argument);
                m_events.push_back(ev);
            }
            break;
        // The toggle key is already in the state the name asks for, so the token is consumed
        // without an event.
        case tcNoKey:
        case tcUnknown: break;
    }
    return q;
}

// This is a linear scan of kTokens. When no row matches, action and kind are reset to Press and
// Plain, but vk and scanCode keep whatever the caller put in ev.
TokenClass CKeySequence::LookupToken(const std::string& name, KeyEvent& ev) {
    ev.action = Press;
    ev.kind = Plain;
    for (const TokenRow& row : kTokens) {
        if (row.name != name) continue;
        auto& kb = platform::keyboard();
        ev.vk = row.vk;
        ev.action = row.action;
        ev.kind = row.kind;
        ev.scanCode = kb.MapVirtualKeyA(row.vk, MAPVK_VK_TO_VSC);
        if (row.toggle == Toggle::None) return row.tc;
        // The whole low byte of GetKeyState is compared with 0 or 1. For example, CAPSLOCK_ON with
        // Caps Lock off gives state 0, which equals wanted 0, so tcKey is returned and the key is
        // pressed. With Caps Lock on, tcNoKey is returned.
        const BYTE state = LOBYTE(static_cast<std::uint16_t>(kb.GetKeyState(row.vk)));
        const BYTE wanted = row.toggle == Toggle::PressWhenOff ? 0 : 1;
        return state == wanted ? tcKey : tcNoKey;
    }
    return tcUnknown;
}

// Returns how many characters were consumed, counting the '>'. It returns 0 when start is past the
// end or no '>' follows; in the second case out still holds the whole rest. For example, "500>"
// yields "500" and returns 4, while "500" with no '>' yields "500" and returns 0.
int CKeySequence::ReadTokenArgument(const std::string& script, std::string& out, std::size_t start) {
    out.clear();
    if (start >= script.size()) return 0;
    const std::size_t close = script.find('>', start);
    if (close == std::string::npos) {
        out.assign(script, start, std::string::npos);
        return 0;
    }
    out.assign(script, start, close - start);
    return static_cast<int>(out.size() + 1);
}
