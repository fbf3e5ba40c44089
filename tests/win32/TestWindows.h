// Real windows for the tests: a top-level window that records the keyboard
// messages it receives, with optional child windows, on the calling thread or
// on a thread of its own (which can be told to stop answering).
#pragma once

#include "platform/Win32Types.h"

#include <atomic>
#include <chrono>
#include <string>

#include <vector>

namespace wintest {

// Messages of the calling thread until `until` holds or `timeout` passes.
template <class Until>
bool PumpUntil(Until until, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (until()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

inline void Pump(std::chrono::milliseconds d) {
    PumpUntil([] { return false; }, d);
}

class RecordingWindow {
public:
    RecordingWindow(const char* title, const char* className = "TelvanorTestWindow");
    ~RecordingWindow();
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    // A child window (class "STATIC") with this text; returns it.
    HWND AddChild(const char* text, HWND parent = nullptr);
    // Shows it and brings it to the front with the keyboard focus.
    bool Activate();

    std::string chars;               // WM_CHAR, in order
    std::vector<unsigned> keyDowns;  // WM_KEYDOWN virtual-key codes
    std::vector<unsigned> keyUps;    // WM_KEYUP virtual-key codes

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    HWND hwnd_ = nullptr;
};

// A top-level window with one child in a process of its own (this test
// program, started with --hanging-window), as the finder meets other
// programs' windows; told to, it stops answering messages for a while.
class HangingWindow {
public:
    HangingWindow(const char* title, const char* childText);
    ~HangingWindow();
    HWND hwnd() const { return hwnd_; }
    // The window's thread sleeps (answers nothing) for `d`.
    void Hang(std::chrono::milliseconds d);

private:
    PROCESS_INFORMATION process_{};
    HWND hwnd_ = nullptr;
};

// The helper process's side: shows the window and answers until closed.
int RunHangingWindow(const char* title, const char* childText);

}  // namespace wintest
