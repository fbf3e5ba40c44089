// Fake desktop: a tree of windows held in memory, for tests of the window
// finder and the target gate. Top-level windows keep a Z order (top first),
// one of them is in front, any may be hidden, and the "system" may be told to
// refuse activations. A test changes the world between two calls through
// onCall, e.g. to close the target in the middle of a sequence.
#pragma once

#include "platform/Desktop.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sim {

class FakeDesktop : public platform::Desktop {
public:
    // A new top-level window at the top of the Z order. It does not take the
    // foreground; use Focus for that.
    HWND AddWindow(const std::string& title, const std::string& className, bool visible = true);
    // A new descendant of `parent` (top-level or child), last among its siblings.
    HWND AddChild(HWND parent, const std::string& text, const std::string& className = "Static");

    void SetTitle(HWND window, const std::string& title);
    // The child answers its text request only after `ms`; a request with a
    // shorter time limit gets no text.
    void SetReplyDelay(HWND child, unsigned ms);
    // The window and its descendants disappear; when it was in front, the
    // topmost remaining visible window comes to the front.
    void Close(HWND window);
    // Somebody else (the user, another program) brings a window to the front.
    void Focus(HWND window);
    // The process a window belongs to (0, not known, unless set); this
    // process is kOwnProcess.
    static constexpr DWORD kOwnProcess = 0x4242;
    void SetProcess(HWND window, DWORD processId);
    // The system refuses every SetForegroundWindow from now on (or stops refusing).
    void RefuseActivation(bool refuse) { refuse_ = refuse; }

    bool Exists(HWND window) const { return windows_.count(window) != 0; }
    const std::vector<HWND>& ZOrder() const { return zOrder_; }
    HWND Foreground() const { return foreground_; }

    // Called at the start of every service call with its name ("EnumWindows",
    // "GetForegroundWindow", "SetForegroundWindow", ...) and the window it is
    // about (null for calls about none).
    std::function<void(const char* call, HWND window)> onCall;
    // Every SetForegroundWindow asked for, granted or not, in call order.
    std::vector<HWND> activationRequests;
    // How often each service call was made, by name.
    std::map<std::string, int> callCounts;

    BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) override;
    BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) override;
    int GetWindowTextA(HWND window, char* buffer, int maxCount) override;
    int GetClassNameA(HWND window, char* buffer, int maxCount) override;
    LRESULT GetTextMessage(HWND window, char* buffer, int maxCount) override;
    LRESULT GetTextMessageTimeout(HWND window, char* buffer, int maxCount, UINT timeoutMs) override;
    HWND GetForegroundWindow() override;
    BOOL SetForegroundWindow(HWND window) override;
    DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) override;
    DWORD GetCurrentProcessId() override { return kOwnProcess; }

private:
    struct Window {
        std::string text;  // title of a top-level window, WM_GETTEXT text of a child
        std::string className;
        bool visible = true;
        HWND parent = nullptr;
        std::vector<HWND> children;
        unsigned replyDelayMs = 0;
        DWORD processId = 0;
    };

    void called(const char* name, HWND window = nullptr);
    HWND newHandle();
    void collectDescendants(HWND parent, std::vector<HWND>& out) const;
    void removeTree(HWND window);
    void raise(HWND window);
    static int copyText(const std::string& text, char* buffer, int maxCount);

    std::map<HWND, Window> windows_;
    std::vector<HWND> zOrder_;
    HWND foreground_ = nullptr;
    bool refuse_ = false;
    std::uintptr_t nextHandle_ = 0x100;
};

}  // namespace sim
