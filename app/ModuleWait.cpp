#include "app/ModuleWait.h"

#include "acquisition/DeviceLink.h"
#include "acquisition/Settings.h"
#include "app/MainDialog.h"
#include "app/ModuleStatus.h"
#include "app/Resource.h"
#include "app/StatusLine.h"
#include "platform/Profile.h"
#include "platform/Services.h"

namespace {

// A module that did not answer is opened afresh: a second open of a port
// this process holds is refused, so the old handle goes first.
bool OpenAgain(CMainDialog& dlg) {
    dlg.CloseDevice();
    if (dlg.OpenDevice() != 0) return false;
    dlg.SetTimer(POLL_TIMER_ID,
                 PollPeriodMs(ReadSetting(kKeyRate, kDefaultRate), dlg.m_fastLink.MaxPollRate()));
    return true;
}

}  // namespace

bool ModuleWait::On() const {
    if (forRun_) return true;
    if (!AfxGetApp() || !platform::hasService<platform::Profile>()) return false;
    return ReadSetting(kKeyWaitForModule, 0) == 1;
}

void ModuleWait::SetStored(bool on) {
    WriteSetting(kKeyWaitForModule, on ? 1 : 0);
    if (!on) forRun_ = false;
}

ModuleWait::~ModuleWait() {
    if (said_) Say("");
}

void ModuleWait::Say(const char* text) {
    // Done waiting, the line goes back to what the module status knows.
    if (*text == '\0')
        moduleStatus_.Refresh();
    else
        line_.Set(app::StatusLine::Topic::Module, text);
    said_ = *text != '\0';
}

void ModuleWait::StopWaiting(CMainDialog& dlg) {
    if (!waiting_) return;
    waiting_ = false;
    dlg.KillTimer(WAIT_TIMER_ID);
}

void ModuleWait::AfterRun(CMainDialog& dlg, int openResult) {
    if (openResult == 0) {
        if (waiting_) Say("");
        StopWaiting(dlg);
        return;
    }
    if (!On()) return;
    // Run's repeated open is refused while the start-up handle holds the
    // module: opened afresh, it polls at once, with nothing to say.
    if (dlg.m_deviceLink.IsOpen() && OpenAgain(dlg)) {
        StopWaiting(dlg);
        return;
    }
    waiting_ = true;
    dlg.SetTimer(WAIT_TIMER_ID, kWaitRetryMs);
    Say(kWaitingText);
}

void ModuleWait::End(CMainDialog& dlg) {
    StopWaiting(dlg);
    if (said_) Say("");
}

bool ModuleWait::OnTimer(CMainDialog& dlg, UINT_PTR nIDEvent) {
    if (nIDEvent != WAIT_TIMER_ID) return false;
    if (waiting_ && OpenAgain(dlg)) {
        StopWaiting(dlg);
        moduleStatus_.Opened(kOpenOk, true, ReadSetting(kKeyRate, kDefaultRate));
        said_ = false;
    }
    return true;
}

void AppendWaitItem(const ModuleWait& wait, CMenu* pSysMenu) {
    if (!pSysMenu) return;
    pSysMenu->AppendMenu(MF_STRING | (wait.On() ? MF_CHECKED : MF_UNCHECKED), IDM_WAITFORMODULE,
                         "&Wait for the module (Run tries again every second until it is there)");
}

bool OnWaitCommand(CMainDialog& dlg, CMenu* pSysMenu, UINT nID) {
    if ((nID & 0xFFF0) != IDM_WAITFORMODULE) return false;
    ModuleWait& wait = dlg.m_moduleWait;
    wait.SetStored(!wait.On());
    // Read back: a change the settings file did not take is not in force.
    const bool on = wait.On();
    if (pSysMenu) pSysMenu->CheckMenuItem(IDM_WAITFORMODULE, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
    if (!on) wait.End(dlg);
    return true;
}
