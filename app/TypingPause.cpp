#include "app/TypingPause.h"

#include "app/StatusLine.h"
#include "platform/Desktop.h"
#include "platform/Services.h"

namespace app {

bool OwnWindowInFront() {
    if (!platform::hasService<platform::Desktop>()) return false;
    auto& desktop = platform::desktop();
    const HWND front = desktop.GetForegroundWindow();
    if (!front) return false;
    DWORD process = 0;
    desktop.GetWindowThreadProcessId(front, &process);
    return process != 0 && process == desktop.GetCurrentProcessId();
}

TypingPause::~TypingPause() { End(); }

bool TypingPause::Holds(actions::ChannelActions& actions) {
    const bool ours = OwnWindowInFront();
    if (ours && !paused_) {
        actions.StartOver();
        Status().Set(StatusLine::Topic::Typing, kTypingPausedText);
    } else if (!ours && paused_) {
        Status().Set(StatusLine::Topic::Typing, "");
    }
    paused_ = ours;
    return ours;
}

void TypingPause::End() {
    if (!paused_) return;
    paused_ = false;
    Status().Set(StatusLine::Topic::Typing, "");
}

}  // namespace app
