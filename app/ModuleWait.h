// Waiting for the module, an opt-in beside Run's single try: with it, a Run
// that finds no module (or one that does not answer) tries again every
// second on a timer of its own, and polling starts as soon as the module is
// there. Stop ends the waiting. Off, Run tries once and says nothing.
#pragma once

#include "platform/Afx.h"

class CMainDialog;
namespace app {
class ModuleStatus;
class StatusLine;
}  // namespace app

inline constexpr const char* kKeyWaitForModule = "QYRZTKEmuWaitForModule";
inline constexpr UINT_PTR WAIT_TIMER_ID = 101;
inline constexpr UINT kWaitRetryMs = 1000;
inline constexpr unsigned IDM_WAITFORMODULE = 0x0050;

inline constexpr const char* kWaitingText = "Waiting for the QYR-ZTK module: plug it in";

class ModuleWait {
public:
    // Says it waits on `line`, which goes back to what the module status
    // knows when the waiting ends.
    ModuleWait(app::ModuleStatus& moduleStatus, app::StatusLine& line)
        : moduleStatus_(moduleStatus), line_(line) {}
    ~ModuleWait();
    ModuleWait(const ModuleWait&) = delete;
    ModuleWait& operator=(const ModuleWait&) = delete;

    // After Run's own open, with its result: a failed one starts the waiting
    // (when on, and when the module does not answer on a handle still open
    // either); a good one ends any waiting.
    void AfterRun(CMainDialog& dlg, int openResult);
    // Stop, or the menu item turned off: the waiting ends.
    void End(CMainDialog& dlg);
    // From the timer handler: true when the tick was the waiting's, which
    // tried the module again.
    bool OnTimer(CMainDialog& dlg, UINT_PTR nIDEvent);
    bool waiting() const { return waiting_; }

    // The stored key, or the launcher's --wait-for-module for this run.
    bool On() const;
    void SetForRun(bool on) { forRun_ = on; }
    // Turns the stored key on or off; a run's --wait-for-module goes with it.
    void SetStored(bool on);

private:
    void Say(const char* text);
    void StopWaiting(CMainDialog& dlg);

    app::ModuleStatus& moduleStatus_;
    app::StatusLine& line_;
    bool forRun_ = false;
    bool waiting_ = false;
    bool said_ = false;  // the module's topic of the status line holds one of ours
};

// The system menu's check item, after the fast link's.
void AppendWaitItem(const ModuleWait& wait, CMenu* pSysMenu);
// True when nID was the item: the stored key is turned over and the check
// follows; turned off, a waiting under way ends.
bool OnWaitCommand(CMainDialog& dlg, CMenu* pSysMenu, UINT nID);
