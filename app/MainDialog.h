// The main dialog: the whole user interface, and the owner of the device link
// and the poll cycle.
#pragma once

#include "actions/ChannelActions.h"
#include "app/ModuleWait.h"
#include "app/StatusLine.h"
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

    // What the channels do beyond their rules, and the state that takes.
    actions::ChannelActions m_channelActions;
    // The status line under the readings, shown while the dialog is up.
    app::StatusLineShown m_statusLine;
    // After a change could not be saved: the editor shows what the file holds
    // (what polling uses) again.
    void ShowStoredSettings();
    // The live plot below the readings, and the marks beside them.
    views::Plot m_plot;
    platform::CustomControl* CustomControlOf(int id) override;
    // Nothing is typed while our own window is in front.
    app::TypingPause m_typingPause;
    // Run's waiting for the module, when asked for.
    ModuleWait m_moduleWait;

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
