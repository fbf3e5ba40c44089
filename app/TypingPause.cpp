/*
 * Pauses typing while the session is away or this process owns the foreground window, and tells
 * the status line why.
 */
#include "app/TypingPause.h"

#include "app/StatusLine.h"
#include "platform/Desktop.h"
#include "platform/Services.h"
#include "platform/SessionActivity.h"

namespace app {

bool OwnWindowInFront() {
    if (!platform::hasService<platform::Desktop>()) return false;
    auto& desktop = platform::desktop();
    const HWND front = desktop.GetForegroundWindow();
    if (!front) return false;
    DWORD process = 0;
    desktop.GetWindowThreadProcessId(front, &process);
    // A zero process id, from a failed lookup, never counts as ours.
    return process != 0 && process == desktop.GetCurrentProcessId();
}

bool SessionAway() {
    return platform::hasService<platform::SessionActivity>() &&
           !platform::service<platform::SessionActivity>().active();
}

TypingPause::~TypingPause() { End(); }

bool TypingPause::Holds(actions::ChannelActions& actions) {
    // An away session outranks our own window being in front.
    const char* why = SessionAway() ? kSessionAwayText : OwnWindowInFront() ? kTypingPausedText : nullptr;
    // Actions start over only on entering a pause, not on each poll the pause holds.
    if (why && !paused_) actions.StartOver();
    // The two texts are compared as pointers: the status line changes only when the reason does.
    if (why != paused_) line_.Set(StatusLine::Topic::Typing, why ? why : "");
    paused_ = why;
    return why != nullptr;
}

void TypingPause::End() {
    if (!paused_) return;
    paused_ = nullptr;
    line_.Set(StatusLine::Topic::Typing, "");
}

}  // namespace app
