// Windows' modifier state, Shift, Ctrl, Alt and the AltGr they stand for,
// kept down as the modifier keys of a layout.
#pragma once

#include "platform/Win32Types.h"

namespace platform::layout {

// Where the modifier keys go down and up.
class KeyPresser {
public:
    virtual void press(unsigned key) = 0;
    // Only a key that `held` says is down.
    virtual void release(unsigned key) = 0;
    virtual bool held(unsigned key) const = 0;

protected:
    ~KeyPresser() = default;
};

// The keys of the layout in use; 0 for one it lacks.
struct ModifierKeys {
    unsigned shift = 0, ctrl = 0, alt = 0, level3 = 0;
};

class Modifiers {
public:
    // For Shift, Ctrl or Alt, either side: the state changed and the keys
    // follow it; false for any other code.
    bool event(BYTE vk, bool down, const ModifierKeys& keys, KeyPresser& presser);
    // Before another key goes down: Windows reads Ctrl+Alt as AltGr on a key
    // that has an AltGr level (`altGrKey`).
    void beforeKey(bool altGrKey, const ModifierKeys& keys, KeyPresser& presser);
    // The Windows shift state a key pressed now reads: 0, 1, 6 or 7.
    int state() const { return (shift_ ? 1 : 0) | (altGr_ ? 6 : 0); }
    // The keys down follow the state (after the layout's keys changed).
    void sync(const ModifierKeys& keys, KeyPresser& presser) const;

private:
    bool shift_ = false, ctrl_ = false, alt_ = false, altGr_ = false;
    bool quiet_ = false;  // Ctrl or Alt is down for Windows but not pressed since AltGr ended
};

}  // namespace platform::layout
