// One line on what a channel's action does, for the channel dialog: the
// strokes a script compiles to, or the keys a hold holds and why a hold
// script is refused.
#pragma once

#include "actions/ChannelSettings.h"
#include "platform/Win32Types.h"

#include <string>

namespace actions {

// A virtual key as people name it: "Ctrl", "Enter", "F5", "S".
std::string KeyName(BYTE vk);

// `script` empty: the rule's key code, as the channel plays it.
std::string ScriptSummary(int mode, const std::string& script, int keyCode);

// What the channel does, short enough for a line beside the main dialog's
// rule: "plays Ctrl+S", "holds Shift", "plays a".
std::string ActionLine(const ChannelSettings& s, int keyCode);

}  // namespace actions
