#include "keys/KeySequence.h"

#include "keys/WindowFinder.h"
#include "platform/Clock.h"
#include "platform/Keyboard.h"

#include <cstring>

namespace {

KeyEvent modifierTemplate(BYTE vk, KeyAction action) {
    // Scan codes are looked up at compile time, for the layout active then.
    return KeyEvent{vk, platform::keyboard().MapVirtualKeyA(vk, MAPVK_VK_TO_VSC), action, Plain, 0};
}

}  // namespace

CKeySequence::CKeySequence(const char* script) : m_strScript(script ? script : "") { Compile(); }

CKeySequence::~CKeySequence() {
    // Whatever happened in Send, no modifier stays held on this object's account.
    auto& kb = platform::keyboard();
    kb.keybd_event(VK_CONTROL, 0, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
    kb.keybd_event(VK_MENU, 0, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
    kb.keybd_event(VK_SHIFT, 0, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
}

void CKeySequence::SetUseTarget(bool on) { m_bUseTarget = on; }

void CKeySequence::SetKeyDelay(bool on, int ms) {
    m_bKeyDelay = on;
    if (ms > 0) m_nKeyDelay = ms;
}

void CKeySequence::SetTargetTitle(const char* title) { m_pszTargetTitle = title; }
void CKeySequence::SetTargetClass(const char* className) { m_pszTargetClass = className; }
void CKeySequence::SetExactTitle(bool on) { m_bExactTitle = on; }
void CKeySequence::SetCaseSensitive(bool on) { m_bCaseSensitive = on; }

void CKeySequence::SetAutoActivate(bool on, int seconds) {
    m_bAutoActivate = on;
    if (seconds >= 0)
        m_nActivateWait = seconds;
    else
        m_bAutoActivate = false;
}

void CKeySequence::Compile() {
    CompileState st{modifierTemplate(VK_MENU, Down),  modifierTemplate(VK_CONTROL, Down),
                    modifierTemplate(VK_SHIFT, Down), modifierTemplate(VK_MENU, Up),
                    modifierTemplate(VK_CONTROL, Up), modifierTemplate(VK_SHIFT, Up)};
    m_events.clear();
    const std::size_t length = m_strScript.size();
    std::size_t position = 0;
    while (position < length) {
        const char c = m_strScript[position];
        if (!st.literalNext && c == '<' && position != length - 1) {
            const std::size_t next = CompileToken(position, st);
            if (next != position) {
                position = next;
            } else {
                st.literalNext = true;
            }
            continue;
        }
        CompileLiteral(c, st);
        ++position;
    }
}

void CKeySequence::CompileLiteral(char c, CompileState& st) {
    st.literalNext = false;
    auto& kb = platform::keyboard();
    const auto r = static_cast<std::uint16_t>(kb.VkKeyScanA(c));
    const BYTE vk = LOBYTE(r);
    const BYTE s = HIBYTE(r);
    const KeyEvent e{vk, kb.MapVirtualKeyA(vk, MAPVK_VK_TO_VSC), Press, Plain, 0};
    // A character the layout cannot type (-1) is not singled out: it plays as
    // vk 0xFF under all three modifiers, as the engine always has.
    if (s & 0x01) m_events.push_back(st.evShiftDown);
    if (s & 0x02) m_events.push_back(st.evCtrlDown);
    if (s & 0x04) m_events.push_back(st.evAltDown);
    m_events.push_back(e);
    if (s & 0x04) m_events.push_back(st.evAltUp);
    if (s & 0x02) m_events.push_back(st.evCtrlUp);
    if (s & 0x01) m_events.push_back(st.evShiftUp);
    ReleasePending(st);
}

void CKeySequence::ReleasePending(CompileState& st) {
    if (st.pendingAlt) m_events.push_back(st.evAltUp);
    if (st.pendingCtrl) m_events.push_back(st.evCtrlUp);
    if (st.pendingShift) m_events.push_back(st.evShiftUp);
    st.pendingAlt = st.pendingCtrl = st.pendingShift = false;
}

bool CKeySequence::Send() {
    bool ctrlLock = false, altLock = false, shiftLock = false;
    std::unique_ptr<CWindowFinder> finder;  // lives until Send returns, on every path
    if (!GateBeforePlayback(finder)) return false;
    if (m_events.empty()) return true;

    const std::size_t n = m_events.size();
    for (std::size_t i = 0; i < n; ++i) {
        const KeyEvent& e = m_events[i];
        if (e.kind != Repeat) {
            if (!PlayEvent(e, ctrlLock, altLock, shiftLock, finder.get())) return false;
            continue;
        }
        if (e.count <= 1) continue;  // the events after it play once, in line
        // Collect kinds 0..7 up to the stop event (a Repeat or EndRepeat) or the end.
        std::size_t stop = i + 1;
        while (stop < n && m_events[stop].kind >= Plain && m_events[stop].kind <= Delay) ++stop;
        const std::vector<KeyEvent> block(m_events.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                          m_events.begin() + static_cast<std::ptrdiff_t>(stop));
        // An empty block plays nothing however many passes it asks for; do not spin through them.
        for (int pass = 0; !block.empty() && pass < e.count; ++pass)
            for (const KeyEvent& b : block)
                if (!PlayEvent(b, ctrlLock, altLock, shiftLock, finder.get())) return false;
        if (stop >= n) return true;
        i = stop;  // the stop event itself is passed over; blocks do not nest
    }
    return true;
}

bool CKeySequence::PlayEvent(const KeyEvent& e, bool& ctrlLock, bool& altLock, bool& shiftLock,
                             CWindowFinder* finder) {
    switch (e.kind) {
        case Plain: break;
        case ShiftLock: shiftLock = true; break;
        case ShiftUnlock: shiftLock = false; break;
        case CtrlLock: ctrlLock = true; break;
        case CtrlUnlock: ctrlLock = false; break;
        case AltLock: altLock = true; break;
        case AltUnlock: altLock = false; break;
        case Delay:
            // Never gated and no key delay.
            if (e.count > 0) platform::clock().Sleep(static_cast<DWORD>(e.count));
            return true;
        default: return true;  // EndRepeat and unknown kinds are passed over
    }
    return SendEvent(e, ctrlLock, altLock, shiftLock, finder);
}

bool CKeySequence::SendEvent(const KeyEvent& e, bool& ctrlLock, bool& altLock, bool& shiftLock,
                             CWindowFinder* finder) {
    if (!GateBeforeEvent(finder)) return false;
    const bool suppressed =
        e.kind == Plain && e.action == Up &&
        ((e.vk == VK_CONTROL && ctrlLock) || (e.vk == VK_MENU && altLock) || (e.vk == VK_SHIFT && shiftLock));
    if (!suppressed) {
        auto& kb = platform::keyboard();
        const BYTE scan = static_cast<BYTE>(e.scanCode & 0xFF);
        if (e.action == Down || e.action == Press) kb.keybd_event(e.vk, scan, KEYEVENTF_EXTENDEDKEY, 0);
        if (e.action == Up || e.action == Press)
            kb.keybd_event(e.vk, scan, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
    }
    if (m_bKeyDelay) platform::clock().Sleep(static_cast<DWORD>(m_nKeyDelay));
    return true;
}
