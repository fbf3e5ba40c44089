// Windows keyboard. Implements: keybd_event (the system's, each key noted on
// the key guard's page first, so that it comes up even when the process is
// ended from outside), VkKeyScanA, MapVirtualKeyA and GetKeyState for the
// layout active at the moment of the call.
// Cannot: reach a window of a higher integrity level (a program run as
// administrator drops our keys) or the secure desktop (UAC, Ctrl+Alt+Del);
// keybd_event says nothing of either.
#include "platform/win32/Win32Keyboard.h"

#include "platform/Report.h"
#include "platform/win32/KeyGuard.h"

#include <cstdio>

namespace win32 {
namespace {

// Keys pressed here are noted on the guard's page before they go out and
// cleared after their release has, so whatever moment the process is ended
// at, the guard's key-ups cover every key that may be down.
class Keyboard : public platform::Keyboard {
public:
    Keyboard() : guard_(KeyGuard::shared()) {
        if (guard_) page_ = &guard_->page();
    }
    // A key the program did not release (it always does, but ending the
    // keyboard is no reason to leave one down) comes up here, not in the guard.
    // The pointer's buttons are the pointer's to release.
    ~Keyboard() override {
        ReleaseHeld(*page_, 0, false);
        for (auto& d : page_->down) d.store(0);
    }

    void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extraInfo) override {
        if (flags & KEYEVENTF_KEYUP) {
            ::keybd_event(vk, scan, flags, extraInfo);
            page_->down[vk].store(0, std::memory_order_relaxed);
            return;
        }
        page_->scan[vk].store(scan, std::memory_order_relaxed);
        page_->extended[vk].store(flags & KEYEVENTF_EXTENDEDKEY ? 1 : 0, std::memory_order_relaxed);
        page_->down[vk].store(1, std::memory_order_relaxed);
        ::keybd_event(vk, scan, flags, extraInfo);
        // Ended from outside, the guard leaves us unguarded but working.
        if (guard_ && !guardGoneSaid_ && guard_->gone()) {
            guardGoneSaid_ = true;
            platform::report(
                "the key guard has ended; keys could stay down if the program is ended from outside");
        }
    }
    SHORT VkKeyScanA(char ch) override { return ::VkKeyScanA(ch); }
    UINT MapVirtualKeyA(UINT code, UINT mapType) override { return ::MapVirtualKeyA(code, mapType); }
    SHORT GetKeyState(int vk) override { return ::GetKeyState(vk); }

private:
    std::shared_ptr<KeyGuard> guard_;
    GuardPage unguarded_{};  // written to when no guard runs
    GuardPage* page_ = &unguarded_;
    bool guardGoneSaid_ = false;
};

}  // namespace

std::unique_ptr<platform::Keyboard> createKeyboard() { return std::make_unique<Keyboard>(); }

}  // namespace win32
