// The main dialog: the whole user interface, and the owner of the device link
// and the poll cycle.
#pragma once

#include "acquisition/DeviceLink.h"
#include "acquisition/FastLink.h"
#include "actions/AnalogOutputs.h"
#include "actions/ChannelActions.h"
#include "actions/ReadingFeed.h"
#include "app/ModuleStatus.h"
#include "app/ModuleWait.h"
#include "app/ProfileStatus.h"
#include "app/Recording.h"
#include "app/RunChoices.h"
#include "app/StatusLine.h"
#include "app/TrayIcon.h"
#include "app/TypingPause.h"
#include "platform/Afx.h"
#include "signals/Plot.h"

#include <string>

extern int g_nKeyCode;  // key code of the rule shown in the editor

class CMainDialog : public CDialog {
public:
    explicit CMainDialog(CWnd* pParent = nullptr);
    ~CMainDialog() override;

    // Device link.
    int OpenDevice();
    int PingDevice();
    bool ReadChannels(unsigned char* buffer);  // 16 bytes
    void CloseDevice();

    // Poll cycle.
    void OnTimer(UINT_PTR nIDEvent);
    void TypeChannelKey(int keyCode);

    std::string m_strChannel[8];
    int m_nRate;
    int m_nRunStop;
    int m_nRuleChannel;
    int m_nDirection;
    int m_nVolts;
    std::string m_strKey;
    HICON m_hIcon;

    // The additions below are the dialog's own: each lives and ends with it,
    // so a new dialog starts from nothing that an earlier one left.
    // The fast link, and the link whose open state goes with g_hDevice.
    FastLink m_fastLink;
    DeviceLink m_deviceLink{m_fastLink};
    // The status line under the readings, shown while the dialog is up.
    app::StatusLine m_status;
    app::StatusLineShown m_statusLine;
    // What the status line says about the module.
    app::ModuleStatus m_moduleStatus{m_status, m_deviceLink, m_fastLink};
    // Each good reading with what the channels did on it, for the views.
    actions::ReadingFeed m_readings;
    // Every reading to a CSV file, from --record or the system menu.
    app::Recording m_recording{m_readings, m_status};
    // What the channels do beyond their rules, and the state that takes.
    actions::ChannelActions m_channelActions{m_readings, m_status};
    // The profile that is on, on the status line and in the system menu.
    app::ProfileStatus m_profileStatus{m_status, m_channelActions};
    // Channels that drive the pointer, the wheel, a button or a joystick axis.
    actions::AnalogOutputs m_analogOutputs{*this};
    // Before the dialog runs: what the launcher's options ask of this run.
    void ChooseForRun(app::RunChoices choices);
    // After a change could not be saved: the editor shows what the file holds
    // (what polling uses) again.
    void ShowStoredSettings();
    // The live plot below the readings, and the marks beside them.
    views::Plot m_plot;
    platform::CustomControl* CustomControlOf(int id) override;
    // Nothing is typed while our own window is in front.
    app::TypingPause m_typingPause{m_status};
    // Run's waiting for the module, when asked for.
    ModuleWait m_moduleWait{m_moduleStatus, m_status};
    // The tray icon, when asked for.
    app::TrayIcon m_tray{m_readings, m_deviceLink};

    // Control handlers.
    void OnDeltaposRate(NMHDR* pNMHDR, LRESULT* pResult);
    void OnRun();
    void OnStop();
    void OnDeltaposRuleChannel(NMHDR* pNMHDR, LRESULT* pResult);
    void OnDeltaposVolts(NMHDR* pNMHDR, LRESULT* pResult);
    void OnDeltaposKey(NMHDR* pNMHDR, LRESULT* pResult);
    void OnDirection();
    void OnChannelSettings();
    void OnPlotThreshold();

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    DECLARE_MESSAGE_MAP()
};
