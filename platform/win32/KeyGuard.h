// The guard of the keys the Windows keyboard holds, and of the pointer's
// mouse buttons. Windows keeps a key or button pressed with keybd_event or
// SendInput down when the process that pressed it is ended
// from outside (End task, TerminateProcess) or crashes. A second copy of the
// program, started with the keyboard, waits on this process and sends the
// key-ups when it ends without having sent them itself.
//
// Windows keeps one state per key for the user's keyboard and injected input
// alike, and GetAsyncKeyState lags the input just sent, so the guard cannot
// tell a key the user holds from one we hold: it releases every key we
// pressed and did not release, as the program's own ending would. A key the
// user holds too then reads as up until it repeats or is pressed again,
// where the other choice, guessing, could leave our key stuck.
#pragma once

#include "platform/Win32Types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace win32 {

// Shared with the guard, which maps it read-only. Written with plain stores
// as keys go (no system call of its own per key); read once we are gone.
struct GuardPage {
    std::atomic<std::uint8_t> down[256];      // by virtual-key code: down on our account
    std::atomic<std::uint8_t> scan[256];      // the scan code and extended flag of that
    std::atomic<std::uint8_t> extended[256];  // press: its key-up must read the same
    std::atomic<std::uint8_t> buttons[3];     // the mouse buttons down: left, right, middle
    std::atomic<std::uint8_t> finished;       // we released everything ourselves
};

// The guard's key-ups carry this in dwExtraInfo, so a low-level hook (and a
// test) can tell them from the program's own.
constexpr ULONG_PTR kGuardExtraInfo = 0x54564b47;

class KeyGuard {
public:
    // Starts the guard: this program's own executable, run again with a
    // hidden option that it acts on before main. Null when it cannot start
    // (said once on stderr); TELVANOR_KEYGUARD=0 in the environment starts none.
    static std::unique_ptr<KeyGuard> start();
    // The one guard of the process, for the keyboard and the pointer alike:
    // started by the first to ask, ended when the last lets it go. Null as
    // start() is, and then not tried again.
    static std::shared_ptr<KeyGuard> shared();
    // Tells the guard all was released and waits (a while) for it to end.
    ~KeyGuard();
    KeyGuard(const KeyGuard&) = delete;
    KeyGuard& operator=(const KeyGuard&) = delete;

    GuardPage& page() { return *page_; }
    // True once the guard is gone while we still run (ended from outside).
    bool gone() const;

private:
    KeyGuard(GuardPage* page, HANDLE mapping, HANDLE done, HANDLE process)
        : page_(page), mapping_(mapping), done_(done), process_(process) {}
    GuardPage* page_;
    HANDLE mapping_, done_, process_;
};

// Sends the key-ups of every key the page holds down and the ups of its
// mouse buttons, modifiers last (a drag with Shift ends as one), in one batch
// the user's typing cannot come between. Without `buttons`, the keys alone.
void ReleaseHeld(const GuardPage& page, ULONG_PTR extraInfo, bool buttons = true);

// The ups of the mouse buttons, in the page's order.
constexpr DWORD kButtonUps[3] = {MOUSEEVENTF_LEFTUP, MOUSEEVENTF_RIGHTUP, MOUSEEVENTF_MIDDLEUP};

}  // namespace win32
