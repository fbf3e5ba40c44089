/*
 * Builds the per-channel key names and reads and writes integer settings through the application's
 * profile functions, reading each key from the section the active profile gives it and writing to
 * the profile's edit section.
 */
#include "acquisition/Settings.h"

#include "acquisition/Profiles.h"
#include "platform/Afx.h"

#include <algorithm>

std::string DirectionKey(int channel) { return "QYRZTKEmuHiLo" + std::to_string(channel); }
std::string VoltsKey(int channel) { return "QYRZTKEmuVolts" + std::to_string(channel); }
std::string KeyCodeKey(int channel) { return "QYRZTKEmuKey" + std::to_string(channel); }

int ReadSetting(const std::string& key, int defaultValue) {
    return static_cast<int>(
        AfxGetApp()->GetProfileInt(profiles::SectionFor(key).c_str(), key.c_str(), defaultValue));
}

bool WriteSetting(const std::string& key, int value) {
    return AfxGetApp()->WriteProfileInt(profiles::EditSection().c_str(), key.c_str(), value) != FALSE;
}

ChannelRule ReadChannelRule(int channel) {
    ChannelRule rule{};
    rule.direction = ReadSetting(DirectionKey(channel), kDefaultDirection);
    rule.volts = ReadSetting(VoltsKey(channel), kDefaultVolts);
    rule.keyCode = ReadSetting(KeyCodeKey(channel), kDefaultKeyCode);
    return rule;
}

unsigned PollPeriodMs(int rate, int maxRate) {
    // Rate 0 is clamped to 1 and gives 1000 ms; rate 30 with a maximum of 10 gives 100 ms; rate 3
    // gives 333 ms by integer division.
    return 1000U / static_cast<unsigned>(std::clamp(rate, 1, maxRate));
}
