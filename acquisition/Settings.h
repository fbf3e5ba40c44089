// The settings file: one section, the poll rate and three keys per channel.
// Every value is read when needed and written the moment it changes.
#pragma once

#include <string>

inline constexpr const char* kSettingsSection = "MyQYRZTKEmuAp";
inline constexpr const char* kKeyRate = "QYRZTKEmuRate";

inline constexpr int kDefaultRate = 1;
inline constexpr int kDefaultDirection = 0;
inline constexpr int kDefaultVolts = 3;
inline constexpr int kDefaultKeyCode = 65;
// The highest poll rate the rate arrows take (the fast link allows more).
inline constexpr int kMaxRate = 10;

// "QYRZTKEmuHiLo1".."8", "QYRZTKEmuVolts1".."8", "QYRZTKEmuKey1".."8".
std::string DirectionKey(int channel);
std::string VoltsKey(int channel);
std::string KeyCodeKey(int channel);

// Through the application object's profile functions, from the active
// profile's section first (acquisition/Profiles.h).
int ReadSetting(const std::string& key, int defaultValue);
// False when the value could not be saved. To the active profile's section.
bool WriteSetting(const std::string& key, int value);

struct ChannelRule {
    int direction;  // 0 above, anything else below
    int volts;      // whole volts
    int keyCode;    // low 8 bits are the character
};

// Reads the three keys of one channel, in the order HiLo, Volts, Key.
ChannelRule ReadChannelRule(int channel);

// The poll period for a rate; a stored rate outside 1..maxRate (10, or 100
// with the fast link) is clamped so that nothing divides by zero or spins
// with a period of 0.
unsigned PollPeriodMs(int rate, int maxRate = kMaxRate);
