// A desktop with no windows, for a system without a window system the
// launcher can reach: the target gate then finds no window.
#pragma once

#include "platform/Desktop.h"

namespace cli {

class NoDesktop : public platform::Desktop {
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

}  // namespace cli
