// Windows desktop. Implements: every call by the system's own, WM_GETTEXT
// with a time limit (SendMessageTimeoutA) so that a hung window cannot hold
// the poll.
// Cannot: list the windows of another desktop or session, or bring a window
// to the front while Windows' foreground lock refuses it (SetForegroundWindow
// then answers FALSE, as it does for the system).
#include "platform/win32/Win32Desktop.h"

namespace win32 {
namespace {

class Desktop : public platform::Desktop {
public:
    BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) override { return ::EnumWindows(proc, lParam); }
    BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) override {
        return ::EnumChildWindows(parent, proc, lParam);
    }
    int GetWindowTextA(HWND window, char* buffer, int maxCount) override {
        return ::GetWindowTextA(window, buffer, maxCount);
    }
    int GetClassNameA(HWND window, char* buffer, int maxCount) override {
        return ::GetClassNameA(window, buffer, maxCount);
    }
    LRESULT GetTextMessage(HWND window, char* buffer, int maxCount) override {
        return ::SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(maxCount),
                              reinterpret_cast<LPARAM>(buffer));
    }
    LRESULT GetTextMessageTimeout(HWND window, char* buffer, int maxCount, UINT timeoutMs) override {
        DWORD_PTR copied = 0;
        if (!::SendMessageTimeoutA(window, WM_GETTEXT, static_cast<WPARAM>(maxCount),
                                   reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG | SMTO_BLOCK, timeoutMs,
                                   &copied)) {
            if (maxCount > 0) buffer[0] = '\0';
            return 0;
        }
        return static_cast<LRESULT>(copied);
    }
    HWND GetForegroundWindow() override { return ::GetForegroundWindow(); }
    BOOL SetForegroundWindow(HWND window) override { return ::SetForegroundWindow(window); }
    DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) override {
        return ::GetWindowThreadProcessId(window, processId);
    }
    DWORD GetCurrentProcessId() override { return ::GetCurrentProcessId(); }
    bool IsDBCSLeadByte(BYTE c) override { return ::IsDBCSLeadByte(c) != FALSE; }
    bool CharLowerBuffA(char* text, DWORD length) override {
        ::CharLowerBuffA(text, length);
        return true;
    }
};

}  // namespace

std::unique_ptr<platform::Desktop> createDesktop() { return std::make_unique<Desktop>(); }

}  // namespace win32
