/*
 * Formats a channel reading from its stored units, decimals and decimal point, and replaces the
 * channel-only tokens of a script with that text or the local date and time. Settings are read
 * again on each expansion, so a change shows at the next one. The overload without a time reads
 * the clock only when the script has a '<'.
 */
#include "actions/ReadingText.h"

#include "acquisition/Settings.h"
#include "actions/SettingsText.h"
#include "platform/Afx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace actions {
namespace {

constexpr double kFullScaleVolts = 5.0;

std::string ReadText(const std::string& key) {
    return TextFromFile(AfxGetApp()->GetProfileString(kSettingsSection, key.c_str(), ""));
}

std::string Format(const char* pattern, int a, int b, int c) {
    char text[32];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

}  // namespace

std::string UnitsKey(int channel) { return "QYRZTKEmuUnits" + std::to_string(channel); }
std::string DecimalsKey(int channel) { return "QYRZTKEmuDecimals" + std::to_string(channel); }

ReadingFormat ReadReadingFormat(int channel) {
    ReadingFormat f;
    std::istringstream units(ReadText(UnitsKey(channel)));
    double low = 0, high = 0;
    std::string rest;
    // Two numbers or nothing: a half-written pair must not type a wrong figure.
    if (units >> low >> high && !(units >> rest) && std::isfinite(low) && std::isfinite(high)) {
        f.scaled = true;
        f.low = low;
        f.high = high;
    }
    // Decimals default to 3 and are clamped to 0..9.
    f.decimals = std::clamp(ReadSetting(DecimalsKey(channel), 3), 0, 9);
    const std::string point = ReadText(kDecimalPointKey);
    // Only a value of exactly "," gives a comma; anything else gives the point.
    f.point = point == "," ? ',' : '.';
    return f;
}

std::string ReadingText(double volts, const ReadingFormat& format) {
    // Units are linear from low at 0 V to high at 5 V: low -20, high 80 and 1.25 V give -20 + 100
    // * 1.25 / 5 = 5.
    const double value =
        format.scaled ? format.low + (format.high - format.low) * volts / kFullScaleVolts : volts;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", format.decimals, value);
    std::string s = text;
    // A value that rounds to zero is typed without a sign.
    if (s[0] == '-' && s.find_first_not_of("0.", 1) == std::string::npos) s.erase(0, 1);
    // The point is swapped in after the sign check, which looks for '.'.
    std::replace(s.begin(), s.end(), '.', format.point);
    return s;
}

std::string ExpandChannelTokens(const std::string& script, int channel, const float (&volts)[8],
                                const std::tm& local) {
    if (script.find('<') == std::string::npos) return script;
    std::string out;
    std::size_t i = 0;
    while (i < script.size()) {
        const std::size_t open = script.find('<', i);
        if (open == std::string::npos) break;
        const std::size_t close = script.find('>', open);
        // A '<' with no '>' after it ends the search; the rest goes out unchanged.
        if (close == std::string::npos) break;
        const std::string token = script.substr(open + 1, close - open - 1);
        std::string text;
        bool known = true;
        if (token == "DATE") {
            // tm_year counts from 1900 and tm_mon from 0, hence the additions.
            text = Format("%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        } else if (token == "TIME") {
            text = Format("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
        } else if (token == "READING") {
            text = ReadingText(volts[channel - 1], ReadReadingFormat(channel));
        } else if (token.size() == 9 && token.compare(0, 8, "READING ") == 0 && token[8] >= '1' &&
                   token[8] <= '8') {
            const int k = token[8] - '0';
            text = ReadingText(volts[k - 1], ReadReadingFormat(k));
        } else {
            known = false;
        }
        // An unknown token's '<' goes on as it was; the engine reads from there.
        out.append(script, i, (known ? open : open + 1) - i);
        out += text;
        // Resuming just after an unknown '<' lets a known token inside it still expand: "<<DATE>"
        // gives '<' and the date.
        i = known ? close + 1 : open + 1;
    }
    out.append(script, i, std::string::npos);
    return out;
}

std::string ExpandChannelTokens(const std::string& script, int channel, const float (&volts)[8]) {
    if (script.find('<') == std::string::npos) return script;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    local = *std::localtime(&now);  // the C runtime's buffer is per thread there
#else
    localtime_r(&now, &local);
#endif
    return ExpandChannelTokens(script, channel, volts, local);
}

}  // namespace actions
