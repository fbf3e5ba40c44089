// The tokens only channel scripts know, replaced by the text they stand for
// before the script is compiled: <READING> (this channel's reading),
// <READING k> (channel k's), <DATE> and <TIME> (local, ISO 8601). Anything
// else, a malformed one included, is left for the key engine.
#pragma once

#include <ctime>
#include <string>

namespace actions {

std::string UnitsKey(int channel);
std::string DecimalsKey(int channel);
inline constexpr const char* kDecimalPointKey = "QYRZTKEmuDecimalPoint";

// How a channel's reading is written.
struct ReadingFormat {
    bool scaled = false;       // without units, volts
    double low = 0, high = 0;  // the units at 0 V and at 5 V
    int decimals = 3;          // 0..9
    char point = '.';
};

ReadingFormat ReadReadingFormat(int channel);

// `volts` in the channel's units, e.g. "-12.500".
std::string ReadingText(double volts, const ReadingFormat& format);

// `volts` is every channel's reading (channel 1 first), `local` the local time.
std::string ExpandChannelTokens(const std::string& script, int channel, const float (&volts)[8],
                                const std::tm& local);
// The same at the local time now.
std::string ExpandChannelTokens(const std::string& script, int channel, const float (&volts)[8]);

}  // namespace actions
