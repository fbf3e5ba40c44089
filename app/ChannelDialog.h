// The channel dialog: what one channel does beyond its rule (mode,
// threshold in hundredths of a volt, band, debounce, scripts, target).
// OK writes only what the user changed; Cancel writes nothing.
#pragma once

#include "app/OutputFields.h"
#include "platform/Afx.h"

#include <string>

class CChannelDialog : public CDialog {
public:
    explicit CChannelDialog(int channel, CWnd* pParent = nullptr);
    ~CChannelDialog() override;

    std::string m_strName;
    int m_nMode;
    std::string m_strThreshold;  // volts, "2.50"
    std::string m_strBand;       // millivolts
    std::string m_strDebounce;   // readings
    std::string m_strScript;
    std::string m_strCompiled;  // how the script compiles, or what is wrong
    std::string m_strRelease;
    std::string m_strTitle;
    std::string m_strClass;
    // What the channel drives, and its calibration.
    app::OutputFields m_output;

    void OnScriptChanged();
    void OnDeltaposThreshold(NMHDR* pNMHDR, LRESULT* pResult);

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    DECLARE_MESSAGE_MAP()

private:
    struct Fields {
        int mode;
        std::string threshold, band, debounce, script, release, title, className;
    };
    Fields Shown() const;
    void ShowLine(const std::string& line);

    int m_nChannel;
    int m_nKeyCode = 0;
    Fields m_initial;
    app::OutputFields m_initialOutput;
};
