/*
 * Builds the key names (QYRZTKEmu, then the setting's name, then the channel number) and reads one
 * channel's action settings from the section profiles::SectionFor picks for each key.
 * ReadChannelSettings starts from the channel's rule and lets each key that is present override
 * it. ThresholdSet writes the millivolt threshold and its whole-volt partner together, so that
 * code reading only the whole-volt key still works.
 */
#include "actions/ChannelSettings.h"

#include "acquisition/Profiles.h"
#include "actions/SettingsText.h"
#include "platform/Afx.h"

#include <algorithm>
#include <climits>

namespace actions {
namespace {

std::string Key(const char* name, int channel) {
    return std::string("QYRZTKEmu") + name + std::to_string(channel);
}

// No value of the file can be told from a missing key by the integer read;
// this one is taken to mean missing.
constexpr int kMissing = INT_MIN;

// A missing key reads as "", so every text setting falls back to empty.
std::string ReadText(const std::string& key) {
    return TextFromFile(AfxGetApp()->GetProfileString(profiles::SectionFor(key).c_str(), key.c_str(), ""));
}

// A quoted blank kept in the file would be a target no window has.
std::string ReadTarget(const std::string& key) {
    std::string text = ReadText(key);
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // Trims spaces and tabs at both ends; a value that is all blanks gives empty, which means no
    // target.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string ScriptKey(int channel) { return Key("Script", channel); }
std::string ModeKey(int channel) { return Key("Mode", channel); }
std::string MilliVoltsKey(int channel) { return Key("MilliVolts", channel); }
std::string HysteresisKey(int channel) { return Key("Hysteresis", channel); }
std::string DebounceKey(int channel) { return Key("Debounce", channel); }
std::string ReleaseScriptKey(int channel) { return Key("ReleaseScript", channel); }
std::string TargetTitleKey(int channel) { return Key("TargetTitle", channel); }
std::string TargetClassKey(int channel) { return Key("TargetClass", channel); }

std::string ChannelSettings::actionScript(int keyCode) const {
    if (!script.empty()) return script;
    // As TypeChannelKey: a low byte of 0 gives the empty script.
    const char c = static_cast<char>(keyCode & 0xFF);
    return c ? std::string(1, c) : std::string();
}

int NearestWholeVolt(long long millivolts) {
    // Negatives count as 0 before rounding; for example 2499 gives 2, 2500 gives 3, -100 gives 1
    // and 9000 gives 5.
    return static_cast<int>(std::clamp<long long>((std::max(millivolts, 0LL) + 500) / 1000, 1, 5));
}

void WholeVoltsStepped(int channel, int volts) {
    if (ReadSetting(MilliVoltsKey(channel), kMissing) != kMissing)
        WriteSetting(MilliVoltsKey(channel), volts * 1000);
}

bool ThresholdSet(int channel, long long millivolts) {
    // Both writes are always tried, even when the first one fails; the result is true only if both
    // succeeded.
    const bool kept = WriteSetting(MilliVoltsKey(channel), static_cast<int>(millivolts));
    return WriteSetting(VoltsKey(channel), NearestWholeVolt(millivolts)) && kept;
}

ChannelSettings ReadChannelSettings(int channel, const ChannelRule& rule) {
    ChannelSettings s;
    s.direction = rule.direction;
    s.mode = ReadSetting(ModeKey(channel), kLevel);
    const int millivolts = ReadSetting(MilliVoltsKey(channel), kMissing);
    const bool wholeVoltsKept = ReadSetting(VoltsKey(channel), kMissing) != kMissing;
    // 2600 mV beside a rule of 3 volts is kept as 2600; if the rule now says 4, the threshold
    // becomes 4000.
    const bool fine =
        millivolts != kMissing && (!wholeVoltsKept || NearestWholeVolt(millivolts) == rule.volts);
    s.thresholdMv = fine ? millivolts : static_cast<long long>(rule.volts) * 1000;
    // A negative band is read as 0, and a debounce below 1 is read as 1.
    s.bandMv = std::max(ReadSetting(HysteresisKey(channel), 0), 0);
    s.debounce = std::max(ReadSetting(DebounceKey(channel), 1), 1);
    s.script = ReadText(ScriptKey(channel));
    s.releaseScript = ReadText(ReleaseScriptKey(channel));
    s.targetTitle = ReadTarget(TargetTitleKey(channel));
    s.targetClass = ReadTarget(TargetClassKey(channel));
    return s;
}

}  // namespace actions
