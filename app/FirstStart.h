// A first start types nothing. With no settings file every channel's rule is
// "above 3 V, send A", so an input floating above 3 V would type into
// whatever is in front before the user has set anything up. The launcher
// calls this once, only when the settings file named after the program does
// not exist yet; a file that exists keeps the usual defaults.
#pragma once

namespace app {

// What the status line says until the user's first change.
inline constexpr const char* kFirstStartText =
    "No channel types yet (each is below 0 V): choose a channel, then above or below and its volts";

// Stores every channel's rule as below 0 volts, which no reading fires. False
// when the file could not be written (the profile has said why); true asks
// the dialog to put kFirstStartText on its status line (RunChoices).
bool WriteFirstStartSettings();

}  // namespace app
