// Dialog host on Windows: the real dialog, built in memory (a DLGTEMPLATE and
// its items) from the same template table the other hosts use, run by
// DialogBoxIndirectParam. Up-down arrows are the common control
// (msctls_updown32); typed text in an edit box reaches the model as
// EN_CHANGE; radio groups come from the group styles; the system
// menu gets the dialog's own items; icons are made from the icon resources;
// F1 reaches the application's help command; window timers are SetTimer's.
// The control model stays the source of truth: UpdateWindow copies it to
// the controls, a click updates it before the handler runs.
#pragma once

#include "platform/DialogHost.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace win32 {

class Win32Host : public platform::DialogHost {
public:
    Win32Host();
    ~Win32Host() override;
    Win32Host(const Win32Host&) = delete;
    Win32Host& operator=(const Win32Host&) = delete;

    INT_PTR RunModal(CDialog& dlg) override;
    void EndModal(CDialog& dlg, int result) override;
    void SetTimer(CWnd& wnd, UINT_PTR id, UINT elapseMs) override;
    void KillTimer(CWnd& wnd, UINT_PTR id) override;
    void UpdateWindow(CWnd& wnd) override;
    bool IsIconic(const CWnd& wnd) const override;
    void GetClientRect(const CWnd& wnd, int* width, int* height) const override;
    int GetSystemMetrics(int index) const override;
    LRESULT DefWindowProc(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    void DestroyWindow(CWnd& wnd) override;
    void WinHelp() override;
    BOOL DrawIcon(CWnd& wnd, HDC hdc, int x, int y, HICON icon) override;
    // GetSaveFileNameA over the owner's window.
    bool ChooseSaveFile(CWnd* owner, const std::string& title, const std::string& filter,
                        const std::string& defaultExt, std::string& path) override;

    // The text F1 shows.
    void setHelpText(std::string text) override { helpText_ = std::move(text); }
    // Called when a modal loop starts for a dialog (after WM_INITDIALOG).
    void setModalListener(std::function<void(CDialog&)> listener) override {
        modalListener_ = std::move(listener);
    }
    // Ends the outermost dialog the way its close box does. Safe from any thread.
    void requestClose() override;

    // The real icon for an icon of the resource table (made once, kept until the host goes).
    HICON SystemIcon(HICON resourceIcon, int size);
    // The dialog shown for `dlg`, while it is up.
    static HWND WindowOf(const CWnd& wnd);

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(CDialog& dlg, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Initialise(CDialog& dlg, HWND hwnd);
    void AttachCustomControls(CDialog& dlg, HWND hwnd);
    // A custom control folded or unfolded: it and the dialog take their height.
    void FitFolds(CDialog& dlg, HWND hwnd);
    LRESULT Dispatch(CDialog& dlg, UINT message, WPARAM wParam, LPARAM lParam, bool* defaulted);

    std::vector<CDialog*> modalStack_;
    std::atomic<HWND> outermost_{nullptr};
    std::map<std::pair<const void*, int>, HICON> icons_;
    std::function<void(CDialog&)> modalListener_;
    std::string helpText_;
    HDC paintDC_ = nullptr;  // the real context of the WM_PAINT under way
    bool defaulted_ = false;
    bool syncing_ = false;         // the model's texts are going to the controls
    bool choosing_ = false;        // the file chooser is up
    std::map<HWND, bool> folded_;  // custom control windows, as laid out
};

}  // namespace win32
