/*
 * Edits one channel's settings in a dialog. OnInitDialog reads the channel's rule and settings
 * into text fields and keeps a snapshot of them and of the output fields. The mode buttons and the
 * script box refresh the line that shows how the script compiles. OnOK checks only the fields that
 * differ from the snapshot and writes only those, into the section that profiles::EditSection
 * names. When any write fails, the dialog stays open.
 */
#include "app/ChannelDialog.h"

#include "acquisition/Profiles.h"
#include "acquisition/Settings.h"
#include "actions/ChannelActions.h"
#include "actions/ChannelSettings.h"
#include "actions/ScriptSummary.h"
#include "actions/SettingsText.h"
#include "app/ChannelNumbers.h"
#include "app/Resource.h"
#include "app/Resources.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <optional>

namespace {

using app::kMaxMilliVolts;
using app::ParseCount;
using app::ParseVolts;
using app::Trimmed;
using app::VoltsText;

// Windows trims a value it reads and takes off one pair of quotes; a value
// that would lose something that way goes into the file quoted.
std::string ProfileValue(const std::string& text) {
    if (text.empty()) return text;
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    // A value wrapped in one matching pair of quotes gets another pair, so that the reader strips
    // only the outer one: 'x' is stored as "'x'".
    const bool quoted =
        text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front();
    // " a" and "a " are stored quoted; "a b" is stored as it is.
    return blank(text.front()) || blank(text.back()) || quoted ? "\"" + text + "\"" : text;
}

bool WriteText(const std::string& key, const std::string& text) {
    // Cleared is none: the key goes; in a profile it stays, empty, so that
    // the main section's value does not show through.
    const std::string section = profiles::EditSection();
    const bool main = section == kSettingsSection;
    // A null value removes the key; the temporary string from ProfileValue lives until the call
    // returns.
    return AfxGetApp()->WriteProfileString(
        section.c_str(), key.c_str(),
        text.empty() ? (main ? nullptr : "") : ProfileValue(actions::TextForFile(text)).c_str());
}

}  // namespace

CChannelDialog::CChannelDialog(int channel, CWnd* pParent)
    : CDialog(IDD_CHANNEL, pParent), m_nMode(0), m_nChannel(std::clamp(channel, 1, 8)) {
    UseAppResources();
}

CChannelDialog::~CChannelDialog() = default;

void CChannelDialog::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_CHANNEL_NAME, m_strName);
    DDX_Radio(pDX, IDC_MODE_LEVEL, m_nMode);
    DDX_Text(pDX, IDC_THRESHOLD, m_strThreshold);
    DDX_Text(pDX, IDC_BAND, m_strBand);
    DDX_Text(pDX, IDC_DEBOUNCE, m_strDebounce);
    DDX_Text(pDX, IDC_SCRIPT, m_strScript);
    DDX_Text(pDX, IDC_SCRIPT_COMPILED, m_strCompiled);
    DDX_Text(pDX, IDC_RELEASE_SCRIPT, m_strRelease);
    DDX_Text(pDX, IDC_TARGET_TITLE, m_strTitle);
    DDX_Text(pDX, IDC_TARGET_CLASS, m_strClass);
    m_output.Exchange(pDX);
}

BEGIN_MESSAGE_MAP(CChannelDialog, CDialog)
ON_BN_CLICKED(IDC_MODE_LEVEL, CChannelDialog::OnScriptChanged)
ON_BN_CLICKED(IDC_MODE_CROSSING, CChannelDialog::OnScriptChanged)
ON_BN_CLICKED(IDC_MODE_HOLD, CChannelDialog::OnScriptChanged)
ON_EN_CHANGE(IDC_SCRIPT, CChannelDialog::OnScriptChanged)
ON_NOTIFY(UDN_DELTAPOS, IDC_THRESHOLD_SPIN, CChannelDialog::OnDeltaposThreshold)
END_MESSAGE_MAP()

BOOL CChannelDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    const ChannelRule rule = ReadChannelRule(m_nChannel);
    // The key code is kept from the rule because ScriptSummary needs it for every refresh.
    const actions::ChannelSettings s = actions::ReadChannelSettings(m_nChannel, rule);
    m_nKeyCode = rule.keyCode;
    m_strName = "Channel " + std::to_string(m_nChannel);
    // Any stored mode other than crossing or hold selects the level button.
    m_nMode = s.mode == actions::kCrossing || s.mode == actions::kHold ? s.mode : actions::kLevel;
    m_strThreshold = VoltsText(s.thresholdMv);
    m_strBand = std::to_string(s.bandMv);
    m_strDebounce = std::to_string(s.debounce);
    m_strScript = s.script;
    m_strRelease = s.releaseScript;
    m_strTitle = s.targetTitle;
    m_strClass = s.targetClass;
    m_strCompiled = actions::ScriptSummary(m_nMode, m_strScript, m_nKeyCode);
    // The box cannot show what the key engine cannot type: the line names it.
    std::string dropped;
    // The stored script is read again here only to collect the characters that the conversion
    // dropped; the converted text is thrown away.
    actions::TextFromFile(
        AfxGetApp()->GetProfileString(profiles::SectionFor(actions::ScriptKey(m_nChannel)).c_str(),
                                      actions::ScriptKey(m_nChannel).c_str(), ""),
        &dropped);
    if (!dropped.empty()) m_strCompiled = "Not in Windows-1252, left out: " + dropped + "; " + m_strCompiled;
    // The snapshot is taken after the fields are filled and before the controls are set, so OnOK
    // sees only what the user changed.
    m_initial = Shown();
    // The output fields are read once and copied twice: one copy is edited, the other is the
    // baseline for Problem and Write.
    m_output = m_initialOutput = app::OutputFields::Read(m_nChannel);
    UpdateData(FALSE);
    UpdateWindow();
    return TRUE;
}

CChannelDialog::Fields CChannelDialog::Shown() const {
    return {m_nMode,     m_strThreshold, m_strBand,  m_strDebounce,
            m_strScript, m_strRelease,   m_strTitle, m_strClass};
}

void CChannelDialog::ShowLine(const std::string& line) {
    m_strCompiled = line;
    UpdateData(FALSE);
    UpdateWindow();
}

// Any mode click or script edit reads all the controls back and recomputes the summary for the
// mode now chosen.
void CChannelDialog::OnScriptChanged() {
    UpdateData(TRUE);
    ShowLine(actions::ScriptSummary(m_nMode, m_strScript, m_nKeyCode));
}

void CChannelDialog::OnDeltaposThreshold(NMHDR* pNMHDR, LRESULT* pResult) {
    const auto* pNMUpDown = reinterpret_cast<const NMUPDOWN*>(pNMHDR);
    UpdateData(TRUE);
    // From what the box says; from the stored threshold when that is no number.
    long long millivolts = ParseVolts(m_strThreshold).value_or(ParseVolts(m_initial.threshold).value_or(0));
    // Each step is 10 mV, and the up arrow's delta of -1 adds: "2.50" becomes 2510 and shows as
    // "2.51". The result stays within 0 to 5000.
    millivolts = std::clamp<long long>(millivolts - 10LL * pNMUpDown->iDelta, 0, kMaxMilliVolts);
    m_strThreshold = VoltsText(millivolts);
    UpdateData(FALSE);
    UpdateWindow();
    *pResult = 0;
}

void CChannelDialog::OnOK() {
    UpdateData(TRUE);
    // A blank left in a target box that looks empty would match no window.
    m_strTitle = Trimmed(m_strTitle);
    // Trimmed before Shown, so that both the comparison and the write use the trimmed text.
    m_strClass = Trimmed(m_strClass);
    const Fields now = Shown();
    const std::optional<long long> millivolts = ParseVolts(now.threshold);
    const std::optional<int> band = ParseCount(now.band, 0, kMaxMilliVolts);
    const std::optional<int> debounce = ParseCount(now.debounce, 1, INT_MAX);
    const bool thresholdChanged = now.threshold != m_initial.threshold;
    // Only changed fields are checked, so a stored value out of range that the user left alone
    // does not block OK. ParseVolts never gives a negative value, so only the upper limit needs a
    // check.
    if (thresholdChanged && (!millivolts || *millivolts > kMaxMilliVolts))
        return ShowLine("Threshold: give volts from 0.00 to 5.00");
    if (now.band != m_initial.band && !band) return ShowLine("Band: give millivolts from 0 to 5000");
    if (now.debounce != m_initial.debounce && !debounce)
        return ShowLine("Debounce: give a number of readings, 1 or more");
    if (const std::string problem = m_output.Problem(m_initialOutput); !problem.empty())
        return ShowLine(problem);
    // A hold script is refused where it is entered.
    if (now.mode == actions::kHold && (now.mode != m_initial.mode || now.script != m_initial.script)) {
        std::vector<actions::HeldKey> keys;
        std::string why;
        actions::ChannelSettings s;
        s.script = now.script;
        if (!actions::HoldKeys(s.actionScript(m_nKeyCode), keys, why))
            return ShowLine(actions::ScriptSummary(now.mode, now.script, m_nKeyCode));
    }

    const int n = m_nChannel;
    bool saved = true;
    // Each write is made before keep is called, so a failed write does not skip the later ones;
    // saved stays false once any write fails.
    const auto keep = [&saved](bool written) { saved = written && saved; };
    if (now.mode != m_initial.mode) keep(WriteSetting(actions::ModeKey(n), now.mode));
    // millivolts, band and debounce are dereferenced only for changed fields, and those passed the
    // checks above.
    if (thresholdChanged) keep(actions::ThresholdSet(n, *millivolts));
    if (now.band != m_initial.band) keep(WriteSetting(actions::HysteresisKey(n), *band));
    if (now.debounce != m_initial.debounce) keep(WriteSetting(actions::DebounceKey(n), *debounce));
    if (now.script != m_initial.script) keep(WriteText(actions::ScriptKey(n), now.script));
    if (now.release != m_initial.release) keep(WriteText(actions::ReleaseScriptKey(n), now.release));
    if (now.title != m_initial.title) keep(WriteText(actions::TargetTitleKey(n), now.title));
    if (now.className != m_initial.className) keep(WriteText(actions::TargetClassKey(n), now.className));
    // The output fields get the baseline so they can tell what changed.
    keep(m_output.Write(n, m_initialOutput));
    // Stays open, so what was typed is not lost: OK again writes it all once the file takes it.
    if (!saved)
        return ShowLine("Not saved: the settings file cannot be written; OK tries again, Cancel leaves it");
    // The dialog closes only after every write succeeded.
    CDialog::OnOK();
}
