// Dialog host service: shows dialogs built from their control models, runs
// their modal loops and window timers, and turns user actions into messages.
#pragma once

#include "platform/Win32Types.h"

#include <functional>
#include <string>
#include <vector>

class CDialog;
class CWnd;

namespace platform {

// A window's client size in dialog units, and whether it is maximised (the
// size is then the one it returns to).
struct WindowSize {
    int cx = 0, cy = 0;
    bool maximised = false;
    bool operator==(const WindowSize&) const = default;
};

// What a tray icon shows: the program stopped, polling, a channel beyond its
// threshold on the latest reading, or Run selected without the module.
enum class TrayState { Idle, Polling, Active, NoModule };

struct TrayView {
    TrayState state = TrayState::Idle;
    std::string tip;  // the tooltip, plain text
    bool operator==(const TrayView&) const = default;
};

// One item of a tray icon's menu; an empty text is a separator.
struct TrayItem {
    int id = 0;
    std::string text;
    bool enabled = true;
};

class DialogHost {
public:
    virtual ~DialogHost() = default;
    // Creates the window for `dlg` (its control model is built from the
    // template), sends WM_INITDIALOG, shows it and runs the modal loop until
    // the dialog ends; returns the EndDialog result.
    virtual INT_PTR RunModal(CDialog& dlg) = 0;
    // The dialog has called EndDialog: leave its modal loop.
    virtual void EndModal(CDialog& dlg, int result) = 0;
    // Window timers: a second SetTimer with the same id replaces the period
    // and restarts it.
    virtual void SetTimer(CWnd& wnd, UINT_PTR id, UINT elapseMs) = 0;
    virtual void KillTimer(CWnd& wnd, UINT_PTR id) = 0;
    // Repaint now from the control model.
    virtual void UpdateWindow(CWnd& wnd) = 0;
    virtual bool IsIconic(const CWnd& wnd) const = 0;
    virtual void GetClientRect(const CWnd& wnd, int* width, int* height) const = 0;
    virtual int GetSystemMetrics(int index) const = 0;
    // Default processing of a message the window's map does not handle.
    virtual LRESULT DefWindowProc(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // The window is going away: its timers end with it.
    virtual void DestroyWindow(CWnd& wnd) { (void)wnd; }
    // The application's help command (F1).
    virtual void WinHelp() {}
    // The text the help command shows (the launcher's usage); a host without
    // a help command keeps it nowhere. By value: the hosts keep their copy.
    virtual void setHelpText(std::string text) { (void)text; }  // NOLINT(performance-unnecessary-value-param)
    // Called inside a dialog's modal loop once the dialog is up (created,
    // initialised, about to take input), for nested boxes too.
    virtual void setModalListener(std::function<void(CDialog&)> listener) = 0;
    // Ends the run the way the close box does, once the message under way
    // has finished. Async-signal-safe.
    virtual void requestClose() = 0;
    // Clicks a button of the modal dialog between two messages;
    // async-signal-safe. A host that takes real clicks ignores it.
    virtual void postClick(int id) { (void)id; }
    // The system's file chooser for a file to write (GetSaveFileName): true
    // with the path chosen, false when the user cancels or the host has none.
    // `filter` is as the framework writes it: "Name (*.x)|*.x|...||".
    virtual bool ChooseSaveFile(CWnd* owner, const std::string& title, const std::string& filter,
                                const std::string& defaultExt, std::string& path) {
        (void)owner, (void)title, (void)filter, (void)defaultExt, (void)path;
        return false;
    }
    // Lets the user resize and maximise the window of `wnd`, once it is up
    // (from its WM_INITDIALOG): the control `growId` takes the room beyond
    // the template's size, the other controls keep their places, and the
    // window is never smaller than its template. It opens at `start` (the
    // template's size where that is larger). `changed` hears each size the
    // user settles on that differs from the last one it heard or `start`.
    // A host whose windows keep their size keeps this default.
    // The callbacks by value: the hosts keep them.
    // NOLINTBEGIN(performance-unnecessary-value-param)
    virtual void AllowResize(CWnd& wnd, int growId, WindowSize start,
                             std::function<void(const WindowSize&)> changed) {
        (void)wnd, (void)growId, (void)start, (void)changed;
    }
    // A tray icon for the window of `wnd` while it is up: `view` is asked
    // again after each message the window handles, `items` when its menu
    // opens, and `chosen` hears the item picked (or 0 for a click on the
    // icon itself). False, with the reason and its fix in `why`, when the
    // desktop has no tray to show it in.
    virtual bool ShowTrayIcon(CWnd& wnd, std::function<TrayView()> view,
                              std::function<std::vector<TrayItem>()> items, std::function<void(int)> chosen,
                              std::string& why) {
        (void)wnd, (void)view, (void)items, (void)chosen;
        why = "this window has no tray icon";
        return false;
    }
    // NOLINTEND(performance-unnecessary-value-param)
    virtual void RemoveTrayIcon(CWnd& wnd) { (void)wnd; }
    // Whether the close under way is one requestClose asked for (a signal,
    // the end of the run) rather than the user's.
    virtual bool CloseRequested() const { return false; }
    // Hides the window (its tray icon stays) or shows it again in front.
    virtual void ShowWindow(CWnd& wnd, bool show) { (void)wnd, (void)show; }
    // Draws an icon in the client area of a minimised window (its paint
    // context `hdc`). Hosts whose minimised windows show no client area
    // (the window manager draws the icon) keep this default.
    virtual BOOL DrawIcon(CWnd& wnd, HDC hdc, int x, int y, HICON icon) {
        (void)wnd, (void)hdc, (void)x, (void)y, (void)icon;
        return FALSE;
    }
};

DialogHost& dialogHost();

}  // namespace platform
