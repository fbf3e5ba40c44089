// Every mouse event of the desktop, seen through a low-level mouse hook on a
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

struct HookedMouse {
    UINT message;  // WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_MOUSEWHEEL, ...
    POINT pt;      // where the pointer is
    int wheel;     // the wheels' turn, in 1/120 of a notch
    bool injected;
    ULONG_PTR extraInfo;
};

class MouseHook {
public:
    MouseHook() {
        thread_ = std::thread([this] { Run(); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return started_; });
    }
    ~MouseHook() {
        PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    MouseHook(const MouseHook&) = delete;
    MouseHook& operator=(const MouseHook&) = delete;

    bool installed() const { return hook_ != nullptr; }

    std::vector<HookedMouse> Events() {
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
    // the hook in order, so once a marker of our own (a wheel turn of
    // nothing) comes through, so has everything before it. The marker itself
    // is not recorded.
    bool Settle(std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        const ULONG_PTR marker = kMarkerBase + ++markers_;
        INPUT in{};
        in.type = INPUT_MOUSE;
        in.mi.dwFlags = MOUSEEVENTF_WHEEL;
        in.mi.dwExtraInfo = marker;
        SendInput(1, &in, sizeof in);
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return lastMarker_ == marker; });
    }

private:
    static constexpr ULONG_PTR kMarkerBase = 0x4d4d0000;

    static LRESULT CALLBACK Proc(int code, WPARAM message, LPARAM data) {
        if (code == HC_ACTION && current_) {
            const auto* m = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
            std::lock_guard lock(current_->mutex_);
            if (m->dwExtraInfo > kMarkerBase && m->dwExtraInfo <= kMarkerBase + 0xffff)
                current_->lastMarker_ = m->dwExtraInfo;
            else
                current_->events_.push_back({static_cast<UINT>(message), m->pt,
                                             static_cast<short>(HIWORD(m->mouseData)),
                                             (m->flags & LLMHF_INJECTED) != 0, m->dwExtraInfo});
            current_->changed_.notify_all();
        }
        return CallNextHookEx(nullptr, code, message, data);
    }

    void Run() {
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, for WM_QUIT
        current_ = this;
        hook_ = SetWindowsHookExA(WH_MOUSE_LL, Proc, GetModuleHandleA(nullptr), 0);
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

    static inline MouseHook* current_ = nullptr;  // one hook at a time
    std::thread thread_;
    DWORD threadId_ = 0;
    HHOOK hook_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    std::vector<HookedMouse> events_;
    ULONG_PTR lastMarker_ = 0;
    ULONG_PTR markers_ = 0;
};

}  // namespace wintest

#endif
