// The handlers of Run/Stop, the rate and the rule editor. Every change is
// written to the settings file at once; the editor holds only the one rule it
// shows.
#include "acquisition/FastLink.h"
#include "acquisition/Settings.h"
#include "actions/ChannelSettings.h"
#include "app/ChannelDialog.h"
#include "app/KeyText.h"
#include "app/MainDialog.h"
#include "app/Resource.h"
#include "app/RuleApplies.h"

#include <algorithm>

namespace {

// The up-down controls keep their default range (100 at the bottom, 0 at the
// top), so the up arrow reports -1: subtracting the change makes up mean more.
int Stepped(int value, const NMHDR* pNMHDR, int low, int high) {
    const auto* pNMUpDown = reinterpret_cast<const NMUPDOWN*>(pNMHDR);
    // Wide arithmetic: a stored value near the int limits must not overflow.
    long long next = static_cast<long long>(value) - pNMUpDown->iDelta;
    return static_cast<int>(std::clamp<long long>(next, low, high));
}

}  // namespace

void CMainDialog::OnDeltaposRate(NMHDR* pNMHDR, LRESULT* pResult) {
    UpdateData(TRUE);
    m_nRate = Stepped(m_nRate, pNMHDR, 1, m_fastLink.MaxPollRate());
    UpdateData(FALSE);
    UpdateWindow();
    if (!WriteSetting(kKeyRate, m_nRate)) ShowStoredSettings();
    m_moduleStatus.RateChanged(m_nRate);
    KillTimer(POLL_TIMER_ID);
    SetTimer(POLL_TIMER_ID, PollPeriodMs(m_nRate, m_fastLink.MaxPollRate()));
    *pResult = 0;
}

void CMainDialog::OnRun() {
    m_channelActions.Reset();
    m_analogOutputs.Stop();
    m_nRate = ReadSetting(kKeyRate, kDefaultRate);
    const int opened = OpenDevice();
    m_moduleStatus.Opened(opened, true, m_nRate);
    if (opened == 0) SetTimer(POLL_TIMER_ID, PollPeriodMs(m_nRate, m_fastLink.MaxPollRate()));
    m_moduleWait.AfterRun(*this, opened);  // waits for the module, when asked to
}

void CMainDialog::OnStop() {
    m_moduleWait.End(*this);
    m_typingPause.End();
    m_channelActions.Reset();
    m_analogOutputs.Stop();
    KillTimer(POLL_TIMER_ID);
    CloseDevice();
    m_moduleStatus.Stopped();
}

void CMainDialog::OnDeltaposRuleChannel(NMHDR* pNMHDR, LRESULT* pResult) {
    UpdateData(TRUE);
    m_nRuleChannel = Stepped(m_nRuleChannel, pNMHDR, 1, 8);
    m_nDirection = ReadSetting(DirectionKey(m_nRuleChannel), kDefaultDirection);
    m_nVolts = ReadSetting(VoltsKey(m_nRuleChannel), kDefaultVolts);
    g_nKeyCode = ReadSetting(KeyCodeKey(m_nRuleChannel), kDefaultKeyCode);
    m_strKey = KeyText(g_nKeyCode);
    UpdateData(FALSE);
    UpdateWindow();
    app::ShowRuleApplies(*this, m_nRuleChannel);
    *pResult = 0;
}

void CMainDialog::OnDirection() {
    // The clicked auto radio button is already selected, so this saves it.
    UpdateData(TRUE);
    if (!WriteSetting(DirectionKey(m_nRuleChannel), m_nDirection)) ShowStoredSettings();
}

void CMainDialog::OnDeltaposVolts(NMHDR* pNMHDR, LRESULT* pResult) {
    UpdateData(TRUE);
    m_nVolts = Stepped(m_nVolts, pNMHDR, 1, 5);
    if (WriteSetting(VoltsKey(m_nRuleChannel), m_nVolts))
        actions::WholeVoltsStepped(m_nRuleChannel, m_nVolts);
    else
        ShowStoredSettings();
    UpdateData(FALSE);
    UpdateWindow();
    app::ShowRuleApplies(*this, m_nRuleChannel);
    *pResult = 0;
}

void CMainDialog::OnDeltaposKey(NMHDR* pNMHDR, LRESULT* pResult) {
    UpdateData(TRUE);
    g_nKeyCode = Stepped(g_nKeyCode, pNMHDR, 0, 255);
    m_strKey = KeyText(g_nKeyCode);
    if (!WriteSetting(KeyCodeKey(m_nRuleChannel), g_nKeyCode)) ShowStoredSettings();
    UpdateData(FALSE);
    UpdateWindow();
    app::ShowRuleApplies(*this, m_nRuleChannel);
    *pResult = 0;
}

void CMainDialog::ShowStoredSettings() {
    m_nRate = ReadSetting(kKeyRate, kDefaultRate);
    m_nDirection = ReadSetting(DirectionKey(m_nRuleChannel), kDefaultDirection);
    m_nVolts = ReadSetting(VoltsKey(m_nRuleChannel), kDefaultVolts);
    g_nKeyCode = ReadSetting(KeyCodeKey(m_nRuleChannel), kDefaultKeyCode);
    m_strKey = KeyText(g_nKeyCode);
    UpdateData(FALSE);
    UpdateWindow();
    app::ShowRuleApplies(*this, m_nRuleChannel);
}

void CMainDialog::OnPlotThreshold() {
    // A threshold dragged on the plot moved the whole-volt key too.
    UpdateData(TRUE);
    m_nVolts = ReadSetting(VoltsKey(m_nRuleChannel), kDefaultVolts);
    UpdateData(FALSE);
    UpdateWindow();
    app::ShowRuleApplies(*this, m_nRuleChannel);
}

void CMainDialog::OnChannelSettings() {
    CChannelDialog dlg(m_nRuleChannel, this);
    if (dlg.DoModal() != IDOK) return;
    // A new threshold moved the whole-volt key too.
    UpdateData(TRUE);
    m_nVolts = ReadSetting(VoltsKey(m_nRuleChannel), kDefaultVolts);
    UpdateData(FALSE);
    UpdateWindow();
    app::ShowRuleApplies(*this, m_nRuleChannel);
}
