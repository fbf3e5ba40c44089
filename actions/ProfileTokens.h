// A channel script's profile switches: "<PROFILE NAME>" turns that profile
// on, "<PROFILE>" the main set, "<PROFILE +>" the next one in file order.
// They are the channel's business, not the key engine's: they are taken out
// of the script before it plays.
#pragma once

#include <string>

namespace actions {

struct ProfileSwitch {
    bool present = false;
    bool next = false;  // "<PROFILE +>"
    std::string name;   // "" with `next` false: the main set
};

// Takes every profile token out of `script` (what is left plays) and gives
// the last one.
ProfileSwitch TakeProfileTokens(std::string& script);

bool HasProfileToken(const std::string& script);

}  // namespace actions
