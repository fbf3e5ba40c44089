// Desktop service: the window calls of the target-window finder.
#pragma once

#include "platform/Win32Types.h"

#ifndef _WIN32
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
#endif

namespace platform {

class Desktop {
public:
    virtual ~Desktop() = default;
    // Top-level windows, hidden ones included, in Z order from the top.
    virtual BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) = 0;
    // Every descendant of `parent`, at any depth.
    virtual BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) = 0;
    virtual int GetWindowTextA(HWND window, char* buffer, int maxCount) = 0;
    virtual int GetClassNameA(HWND window, char* buffer, int maxCount) = 0;
    // WM_GETTEXT sent to a (child) window: the bytes copied, without the NUL.
    virtual LRESULT GetTextMessage(HWND window, char* buffer, int maxCount) = 0;
    // The same request with a time limit (SendMessageTimeout on Windows): a window whose
    // thread does not answer within timeoutMs counts as having no text (0, buffer empty).
    // Backends whose text reads cannot hang keep this default.
    virtual LRESULT GetTextMessageTimeout(HWND window, char* buffer, int maxCount, UINT timeoutMs) {
        (void)timeoutMs;
        return GetTextMessage(window, buffer, maxCount);
    }
    virtual HWND GetForegroundWindow() = 0;
    virtual BOOL SetForegroundWindow(HWND window) = 0;
    // The process that made a window, in *processId (0 when not known), and
    // the thread (0 where the system has no such thing); with
    // GetCurrentProcessId, whether a window is one of our own.
    virtual DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) {
        (void)window;
        if (processId) *processId = 0;
        return 0;
    }
    virtual DWORD GetCurrentProcessId() { return 0; }
    // The ANSI code page's text rules, for the finder's comparisons. The
    // defaults stand for Windows-1252: no lead bytes, and false from
    // CharLowerBuffA, which leaves lower-casing to the finder's own table.
    virtual bool IsDBCSLeadByte(BYTE c) {
        (void)c;
        return false;
    }
    // Lower-cases `length` bytes in place, a double-byte character as a whole.
    virtual bool CharLowerBuffA(char* text, DWORD length) {
        (void)text, (void)length;
        return false;
    }
};

Desktop& desktop();

}  // namespace platform
