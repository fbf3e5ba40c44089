// No typing into our own window: while one of Telvanor's windows is in
// front, the readings are shown but nothing is typed, since Enter or Esc
// typed into the dialog would end the program and other keys would change
// its controls. Keys a channel holds come up when the pause begins (key-ups
// do nothing to a dialog), and the channels start over, inactive, so a
// channel still beyond its threshold presses again once another window is
// in front. Where the desktop cannot tell whose a window is (Wayland), this
// never pauses. Nor is anything typed while the user's login session is not
// the one in front at its seat (where the keyboard can tell: uinput).
#pragma once

#include "actions/ChannelActions.h"

namespace app {

inline constexpr const char* kTypingPausedText = "Typing paused: Telvanor's window is in front";
inline constexpr const char* kSessionAwayText = "Typing paused: this login session is not the one in front";

class StatusLine;

class TypingPause {
public:
    // Says so on `line` while it pauses.
    explicit TypingPause(StatusLine& line) : line_(line) {}
    ~TypingPause();
    TypingPause(const TypingPause&) = delete;
    TypingPause& operator=(const TypingPause&) = delete;

    // Where the poll cycle is about to type: true when nothing is to be typed now.
    bool Holds(actions::ChannelActions& actions);
    // Stop: nothing is typed anyway, and the line says no more.
    void End();

private:
    StatusLine& line_;
    const char* paused_ = nullptr;  // the line's text while paused
};

// Whether the window in front belongs to this process.
bool OwnWindowInFront();

}  // namespace app
