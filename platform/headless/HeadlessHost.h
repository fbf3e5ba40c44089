// Headless dialog host: no window. Dialogs live as their control models and
// timers run on the clock service, so a test drives minutes of polling in
// microseconds on a virtual clock, and a console run polls on the real one.
// Cannot show anything or take input other than what a caller feeds in.
#pragma once

#include "platform/Clock.h"
#include "platform/DialogHost.h"

#include <atomic>
#include <functional>
#include <vector>

namespace headless {

class HeadlessHost : public platform::DialogHost {
public:
    HeadlessHost();
    ~HeadlessHost() override;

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

    // For tests and the launcher: create the dialog (controls from its
    // template, WM_INITDIALOG) without entering a modal loop ...
    void Create(CDialog& dlg);
    // ... then dispatch the timers that fall due within `d` of clock time.
    // Returns early when a dialog ends.
    void RunFor(platform::Clock::duration d);
    // Destroys a dialog made by Create (its timers end with it).
    void Destroy(CDialog& dlg);

    // Ends the outermost modal loop the way the close box does (IDCANCEL),
    // after the message under way has finished. Async-signal-safe.
    void requestClose() override;
    // A click on a button of the modal dialog, made between two messages.
    // Async-signal-safe; clicks beyond 16 waiting are dropped.
    void postClick(int id) override;

    // Called after every UpdateWindow, with the window whose model is now "on screen".
    void setPaintListener(std::function<void(CWnd&)> listener) { paintListener_ = std::move(listener); }
    // Called when a modal loop starts for a dialog (lets a test act on a nested About box).
    void setModalListener(std::function<void(CDialog&)> listener) override {
        modalListener_ = std::move(listener);
    }

    // Inspection for tests.
    struct Timer {
        CWnd* wnd;
        UINT_PTR id;
        UINT periodMs;
        platform::Clock::duration due;
    };
    const std::vector<Timer>& timers() const { return timers_; }
    const Timer* findTimer(const CWnd& wnd, UINT_PTR id) const;
    int updateWindowCount() const { return updateWindowCount_; }

private:
    bool DispatchNextTimer(platform::Clock::duration limit);
    std::vector<Timer> timers_;
    std::vector<CDialog*> modalStack_;
    std::function<void(CWnd&)> paintListener_;
    std::function<void(CDialog&)> modalListener_;
    std::atomic<bool> closeRequested_{false};
    static constexpr unsigned kMaxPosted = 16;
    std::atomic<int> posted_[kMaxPosted] = {};
    std::atomic<unsigned> postedHead_{0}, postedTail_{0};
    int updateWindowCount_ = 0;
};

}  // namespace headless
