// The keystroke engine: compiles a script once, at construction, into key
// events and plays them into the system input stream, optionally only while
// a target window is in front.
#pragma once

#include "keys/KeyEvent.h"

#include <memory>
#include <string>
#include <vector>

class CWindowFinder;

enum TokenClass : int {
    tcUnknown = 0,
    tcNoKey = 1,
    tcKey = 2,
    tcAlt = 3,
    tcCtrl = 4,
    tcShift = 5,
    tcCtrlAlt = 6,
    tcCtrlShift = 7,
    tcAltShift = 8,
    tcCtrlAltShift = 9,
    tcRepeat = 10,
    tcDelay = 11,
};

class CKeySequence {
public:
    explicit CKeySequence(const char* script);
    virtual ~CKeySequence();
    CKeySequence(const CKeySequence&) = delete;
    CKeySequence& operator=(const CKeySequence&) = delete;

    void SetUseTarget(bool on);
    void SetKeyDelay(bool on, int ms);
    void SetTargetTitle(const char* title);
    void SetTargetClass(const char* className);
    void SetExactTitle(bool on);
    void SetCaseSensitive(bool on);
    void SetAutoActivate(bool on, int seconds);

    bool Send();

    // The compiled events, for inspection (telvanor-send --dump, tests).
    const std::vector<KeyEvent>& events() const { return m_events; }

private:
    // Compile-time state, alive only during one Compile.
    struct CompileState {
        KeyEvent evAltDown, evCtrlDown, evShiftDown, evAltUp, evCtrlUp, evShiftUp;
        bool literalNext = false;
        bool pendingAlt = false, pendingCtrl = false, pendingShift = false;
    };

    void Compile();
    void CompileLiteral(char c, CompileState& st);
    // Token path at a '<' in position p: on success appends the token's events
    // and returns the position after it; on failure appends nothing and returns p.
    std::size_t CompileToken(std::size_t p, CompileState& st);
    void ReleasePending(CompileState& st);
    TokenClass LookupToken(const std::string& name, KeyEvent& ev);
    int ReadTokenArgument(const std::string& script, std::string& out, std::size_t start);

    // Plays one event of kinds 0..7 (the main dispatch and a repeat block share it);
    // false when the gate stopped playback.
    bool PlayEvent(const KeyEvent& e, bool& ctrlLock, bool& altLock, bool& shiftLock, CWindowFinder* finder);
    bool SendEvent(const KeyEvent& e, bool& ctrlLock, bool& altLock, bool& shiftLock, CWindowFinder* finder);

    // The target gate: before playback, and before every gated event.
    bool GateBeforePlayback(std::unique_ptr<CWindowFinder>& finder);
    bool GateBeforeEvent(CWindowFinder* finder);

    std::string m_strScript;
    std::vector<KeyEvent> m_events;
    const char* m_pszTargetTitle = nullptr;
    const char* m_pszTargetClass = nullptr;
    bool m_bKeyDelay = false;
    bool m_bUseTarget = false;
    bool m_bExactTitle = false;
    bool m_bCaseSensitive = false;
    bool m_bAutoActivate = false;
    int m_nKeyDelay = 0;
    int m_nActivateWait = 0;
};
