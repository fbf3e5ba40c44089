/*
 * Makes real windows for the tests. RecordingWindow registers its class once, then passes itself
 * as CreateWindowExA's create parameter; Proc stores that pointer in the window's user data at
 * WM_NCCREATE and appends each WM_CHAR, WM_KEYDOWN and WM_KEYUP to the object's fields.
 * HangingWindow starts this same program with --hanging-window, where RunHangingWindow shows a
 * window and runs a message loop. The parent polls FindWindowA for that window, then posts
 * WM_TEST_HANG to put the helper's thread to sleep.
 */
#include "tests/win32/TestWindows.h"

#include <stdexcept>

namespace wintest {
namespace {

// Its wParam carries the sleep in milliseconds; both processes run this program, so they agree on
// the offset from WM_APP.
constexpr UINT WM_TEST_HANG = WM_APP + 7;

void Register(const char* className, WNDPROC proc) {
    WNDCLASSA wc{};
    // A class already registered in this module is kept, so later windows of that class name get
    // the first registration's window procedure.
    if (GetClassInfoA(GetModuleHandleA(nullptr), className, &wc)) return;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = className;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassA(&wc);
}

LRESULT CALLBACK HangProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TEST_HANG) {
        // Sleeping inside the handler blocks the helper's only message loop, so the window answers
        // nothing for wParam ms.
        Sleep(static_cast<DWORD>(wParam));
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

RecordingWindow::RecordingWindow(const char* title, const char* className) {
    Register(className, &RecordingWindow::Proc);
    hwnd_ = CreateWindowExA(0, className, title, WS_OVERLAPPEDWINDOW, 50, 50, 400, 200, nullptr, nullptr,
                            GetModuleHandleA(nullptr), this);
    if (!hwnd_) throw std::runtime_error("cannot create a test window");
}

RecordingWindow::~RecordingWindow() {
    // Clearing the user data first makes Proc treat the messages that DestroyWindow sends as
    // unowned, so none reaches this object.
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
    // Handles the messages the destruction queued while this thread can still dispatch them.
    Pump(std::chrono::milliseconds(20));
}

HWND RecordingWindow::AddChild(const char* text, HWND parent) {
    return CreateWindowExA(0, "STATIC", text, WS_CHILD | WS_VISIBLE, 10, 10, 200, 20, parent ? parent : hwnd_,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
}

bool RecordingWindow::Activate() {
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    SetFocus(hwnd_);
    // Foreground and focus changes arrive as messages, so this pumps until both point at this
    // window or PumpUntil's default 3 s pass.
    return PumpUntil([this] { return GetForegroundWindow() == hwnd_ && GetFocus() == hwnd_; });
}

LRESULT CALLBACK RecordingWindow::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages that come before WM_NCCREATE find no user data and go straight to DefWindowProcA.
    if (message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<RecordingWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self) {
        switch (message) {
            case WM_CHAR: self->chars += static_cast<char>(wParam); return 0;
            case WM_KEYDOWN: self->keyDowns.push_back(static_cast<unsigned>(wParam)); return 0;
            case WM_KEYUP: self->keyUps.push_back(static_cast<unsigned>(wParam)); return 0;
            default: break;
        }
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

HangingWindow::HangingWindow(const char* title, const char* childText) {
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::string command =
        std::string("\"") + exe + "\" --hanging-window \"" + title + "\" \"" + childText + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessA(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process_))
        throw std::runtime_error("cannot start the hanging-window helper");
    // Up to 500 tries 10 ms apart, about 5 s, for the helper to create a window with this class
    // and title.
    for (int i = 0; i < 500 && !hwnd_; ++i) {
        hwnd_ = FindWindowA("TelvanorHangingWindow", title);
        if (!hwnd_) Sleep(10);
    }
    if (!hwnd_) throw std::runtime_error("the hanging-window helper shows no window");
}

HangingWindow::~HangingWindow() {
    // The helper's loop has no way to end it from here, so it is terminated; the wait is bounded
    // at 5 s.
    TerminateProcess(process_.hProcess, 0);
    WaitForSingleObject(process_.hProcess, 5000);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

void HangingWindow::Hang(std::chrono::milliseconds d) {
    PostMessageA(hwnd_, WM_TEST_HANG, static_cast<WPARAM>(d.count()), 0);
    Sleep(50);  // let its thread take it
}

int RunHangingWindow(const char* title, const char* childText) {
    Register("TelvanorHangingWindow", &HangProc);
    HWND top = CreateWindowExA(0, "TelvanorHangingWindow", title, WS_OVERLAPPEDWINDOW, 60, 60, 300, 100,
                               nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    CreateWindowExA(0, "STATIC", childText, WS_CHILD | WS_VISIBLE, 0, 0, 200, 20, top, nullptr,
                    GetModuleHandleA(nullptr), nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    return 0;
}

}  // namespace wintest
