// Every key event of the desktop, seen through a low-level keyboard hook on a
// thread of its own, in the order the system delivers them: what other
// processes inject too, with the injected flag and dwExtraInfo that tell
// whose they are.
#pragma once

#ifdef _WIN32

#include "platform/Win32Types.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace wintest {

struct HookedKey {
    unsigned vk;  // left and right Shift, Ctrl and Alt as the one key
    bool up;
    bool injected;
    ULONG_PTR extraInfo;
    std::chrono::steady_clock::time_point at;  // when the hook saw it
};

class KeyHook {
public:
    KeyHook() {
        thread_ = std::thread([this] { Run(); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return started_; });
    }
    ~KeyHook() {
        PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    KeyHook(const KeyHook&) = delete;
    KeyHook& operator=(const KeyHook&) = delete;

    bool installed() const { return hook_ != nullptr; }

    std::vector<HookedKey> Events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }
    // Until `until(events)` holds; false if it has not within `limit`.
    template <class Until>
    bool WaitFor(Until until, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return until(events_); });
    }
    // Everything injected before this call has been recorded: events reach
    // the hook in order, so once a key-up of our own comes through, so has
    // everything before it. The marker itself is not recorded.
    bool Settle(std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        const ULONG_PTR marker = kMarkerBase + ++markers_;
        keybd_event(VK_F24, 0, KEYEVENTF_KEYUP, marker);
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return lastMarker_ == marker; });
    }

private:
    static constexpr ULONG_PTR kMarkerBase = 0x4d4b0000;

    static unsigned OneKey(unsigned vk) {
        switch (vk) {
            case VK_LSHIFT:
            case VK_RSHIFT: return VK_SHIFT;
            case VK_LCONTROL:
            case VK_RCONTROL: return VK_CONTROL;
            case VK_LMENU:
            case VK_RMENU: return VK_MENU;
            default: return vk;
        }
    }

    static LRESULT CALLBACK Proc(int code, WPARAM message, LPARAM data) {
        if (code == HC_ACTION && current_) {
            const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
            const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
            std::lock_guard lock(current_->mutex_);
            if (k->dwExtraInfo > kMarkerBase && k->dwExtraInfo <= kMarkerBase + 0xffff)
                current_->lastMarker_ = k->dwExtraInfo;
            else
                current_->events_.push_back({OneKey(k->vkCode), up, (k->flags & LLKHF_INJECTED) != 0,
                                             k->dwExtraInfo, std::chrono::steady_clock::now()});
            current_->changed_.notify_all();
        }
        return CallNextHookEx(nullptr, code, message, data);
    }

    void Run() {
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, for WM_QUIT
        current_ = this;
        hook_ = SetWindowsHookExA(WH_KEYBOARD_LL, Proc, GetModuleHandleA(nullptr), 0);
        {
            std::lock_guard lock(mutex_);
            threadId_ = GetCurrentThreadId();
            started_ = true;
        }
        changed_.notify_all();
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
        if (hook_) UnhookWindowsHookEx(hook_);
        current_ = nullptr;
    }

    static inline KeyHook* current_ = nullptr;  // one hook at a time
    std::thread thread_;
    DWORD threadId_ = 0;
    HHOOK hook_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    std::vector<HookedKey> events_;
    ULONG_PTR lastMarker_ = 0;
    ULONG_PTR markers_ = 0;
};

}  // namespace wintest

#endif
