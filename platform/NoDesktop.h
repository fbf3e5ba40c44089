// A desktop with no windows, for a system without a window system the
// launcher can reach: the target gate then finds no window. The last record
// of every desktop list, so "auto" always finds one.
#pragma once

#include "platform/Backend.h"
#include "platform/Desktop.h"

#include <memory>
#include <string>

namespace platform {

class NoDesktop : public Desktop {
public:
    BOOL EnumWindows(WNDENUMPROC, LPARAM) override { return TRUE; }
    BOOL EnumChildWindows(HWND, WNDENUMPROC, LPARAM) override { return TRUE; }
    int GetWindowTextA(HWND, char* buffer, int maxCount) override { return Empty(buffer, maxCount); }
    int GetClassNameA(HWND, char* buffer, int maxCount) override { return Empty(buffer, maxCount); }
    LRESULT GetTextMessage(HWND, char* buffer, int maxCount) override { return Empty(buffer, maxCount); }
    HWND GetForegroundWindow() override { return nullptr; }
    BOOL SetForegroundWindow(HWND) override { return FALSE; }

private:
    static int Empty(char* buffer, int maxCount) {
        if (buffer && maxCount > 0) buffer[0] = '\0';
        return 0;
    }
};

inline std::unique_ptr<Desktop> createNoDesktop(const BackendArgs&, std::string&) {
    return std::make_unique<NoDesktop>();
}

inline constexpr Backend<Desktop> kNoDesktopBackend = {
    .name = "none", .automatic = true, .create = &createNoDesktop};

}  // namespace platform
