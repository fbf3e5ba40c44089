// The rule's row shows whole volts and one character; a channel set up in the
// channel dialog (or on the plot) may do otherwise. This line beside the row
// says what really applies, and stays empty while the row tells it all.
#pragma once

#include <string>

class CWnd;

namespace app {

// "3.50 V, plays Ctrl+S" for the channel; "" when its whole volts and key
// code say it all.
std::string RuleAppliesText(int channel);

// Puts that into the dialog's line.
void ShowRuleApplies(CWnd& dialog, int channel);

}  // namespace app
