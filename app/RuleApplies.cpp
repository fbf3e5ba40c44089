/*
 * Builds the line beside the rule's row from the channel's stored rule and settings, and puts it
 * into the dialog.
 */
#include "app/RuleApplies.h"

#include "acquisition/Settings.h"
#include "actions/ChannelSettings.h"
#include "actions/ScriptSummary.h"
#include "app/Resource.h"
#include "platform/Afx.h"

#include <cstdio>

namespace app {

std::string RuleAppliesText(int channel) {
    const ChannelRule rule = ReadChannelRule(channel);
    const actions::ChannelSettings s = actions::ReadChannelSettings(channel, rule);
    const bool wholeVolts = s.thresholdMv == static_cast<long long>(rule.volts) * 1000;
    // Empty when the threshold is exactly the row's whole volts and neither a script nor the
    // crossing or hold mode is set.
    if (wholeVolts && s.script.empty() && s.mode != actions::kCrossing && s.mode != actions::kHold) return {};
    char volts[32];
    // Three decimals only when the millivolts need them: 3505 gives "3.505 V, ", 3500 gives "3.50
    // V, ".
    std::snprintf(volts, sizeof volts, s.thresholdMv % 10 ? "%.3f V, " : "%.2f V, ",
                  static_cast<double>(s.thresholdMv) / 1000.0);
    return volts + actions::ActionLine(s, rule.keyCode);
}

void ShowRuleApplies(CWnd& dialog, int channel) {
    CControl* line = dialog.GetControl(IDC_RULE_APPLIES);
    if (!line) return;
    const std::string text = RuleAppliesText(channel);
    // Unchanged text skips the redraw; without a window the new text is still kept on the control.
    if (line->text == text) return;
    line->text = text;
    if (dialog.m_hWnd) dialog.UpdateWindow();
}

}  // namespace app
