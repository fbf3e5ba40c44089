// A channel's action settings: the keys beyond the three of its rule, read
// from the same section at every reading. A file without them reads as the
// rule alone: level mode, the key code's character, the whole-volt
// threshold, no band, no debounce, no target.
#pragma once

#include "acquisition/Settings.h"

#include <string>

namespace actions {

enum Mode : int {
    kLevel = 0,     // every reading while active plays the action
    kCrossing = 1,  // the action when the channel becomes active, the release script when it stops
    kHold = 2,      // the action's key-downs while active, its key-ups when it stops
};

// "QYRZTKEmuScript1" and so on.
std::string ScriptKey(int channel);
std::string ModeKey(int channel);
std::string MilliVoltsKey(int channel);
std::string HysteresisKey(int channel);
std::string DebounceKey(int channel);
std::string ReleaseScriptKey(int channel);
std::string TargetTitleKey(int channel);
std::string TargetClassKey(int channel);

struct ChannelSettings {
    int mode = kLevel;  // anything but 1 and 2 is level, the rule's own behaviour
    int direction = 0;  // as the rule: 0 above, anything else below
    long long thresholdMv = 0;
    int bandMv = 0;      // 0 or more
    int debounce = 1;    // 1 or more
    std::string script;  // empty: the rule's key code as one character
    std::string releaseScript;
    std::string targetTitle, targetClass;

    bool operator==(const ChannelSettings&) const = default;
    bool hasTarget() const { return !targetTitle.empty() || !targetClass.empty(); }
    // The action as a script: the one given, else the key code's character.
    std::string actionScript(int keyCode) const;
};

// The whole volts that stand beside a millivolt threshold: the nearest
// whole volt in 1..5, halves up.
int NearestWholeVolt(long long millivolts);

// The whole-volt arrows moved a channel's threshold: a millivolt key that
// is there follows, so the arrows step whole volts; none is made.
void WholeVoltsStepped(int channel, int volts);

// A new threshold, as the editors write it: the millivolt key, and the
// whole-volt key beside it so that it keeps working where only it is read.
// False when the settings file did not take them.
bool ThresholdSet(int channel, long long millivolts);

// Reads the new keys of one channel beside its rule. When the whole-volt key
// is there and no longer matches the millivolt key, something that knows only
// the old keys changed it, so it wins.
ChannelSettings ReadChannelSettings(int channel, const ChannelRule& rule);

}  // namespace actions
