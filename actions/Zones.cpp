/*
 * Builds the settings keys for a channel's zones and reads the zones back from the settings file:
 * a list of millivolt thresholds separated by blanks, one script for each zone above zone 0, and a
 * play mode. ReadZoneSettings returns empty settings when any word fails, and reads scripts and
 * play mode only when at least one threshold is present. ZoneOf places each new reading in a zone
 * from the zone it is in now, with a band below each boundary.
 */
#include "actions/Zones.h"

#include "acquisition/Settings.h"
#include "actions/SettingsText.h"
#include "platform/Afx.h"

#include <sstream>

namespace actions {
namespace {

// Every zone key is the name behind the same fixed prefix.
std::string Key(const std::string& name) { return "QYRZTKEmu" + name; }

std::string ReadText(const std::string& key) {
    return TextFromFile(AfxGetApp()->GetProfileString(kSettingsSection, key.c_str(), ""));
}

}  // namespace

std::string ZonesKey(int channel) { return Key("Zones" + std::to_string(channel)); }
std::string ZoneScriptKey(int channel, int zone) {
    return Key("ZoneScript" + std::to_string(channel) + "_" + std::to_string(zone));
}
std::string ZonePlayKey(int channel) { return Key("ZonePlay" + std::to_string(channel)); }

const std::string& ZoneSettings::script(int zone) const {
    static const std::string kNone;
    // Zone 0 and any zone outside the list give the shared empty string; with two scripts, zone 2
    // is scripts[1] and zone 3 is empty.
    return zone >= 1 && zone <= static_cast<int>(scripts.size()) ? scripts[static_cast<size_t>(zone - 1)]
                                                                 : kNone;
}

ZoneSettings ReadZoneSettings(int channel) {
    ZoneSettings z;
    std::istringstream in(ReadText(ZonesKey(channel)));
    std::string word;
    while (in >> word) {
        std::size_t used = 0;
        long long mv = 0;
        try {
            // A word like "12x" stops with used 2, not 3; "abc" or an overflowing number throws,
            // and used 0 fails the same size check below.
            mv = std::stoll(word, &used);
        } catch (...) {
            used = 0;
        }
        // One bad word drops the whole list: "1000 800" and "1000 1000" both give no zones.
        if (used != word.size() || (!z.thresholdsMv.empty() && mv <= z.thresholdsMv.back())) return {};
        z.thresholdsMv.push_back(mv);
    }
    if (!z.on()) return z;
    for (int k = 1; k <= static_cast<int>(z.thresholdsMv.size()); ++k)
        z.scripts.push_back(ReadText(ZoneScriptKey(channel, k)));
    z.play = ReadSetting(ZonePlayKey(channel), kZoneEnter);
    if (z.play != kZoneDeepest && z.play != kZoneHold) z.play = kZoneEnter;
    return z;
}

int ZoneOf(const std::vector<long long>& thresholdsMv, int bandMv, int current, double volts) {
    int up = 0, down = 0;
    for (long long mv : thresholdsMv) {
        if (volts > static_cast<double>(mv) / 1000.0) ++up;
        // Example, thresholds 1000 and 2000, band 100, current 1: 1.95 V gives up 1 and down 2, so
        // it stays 1; 0.95 V gives down 1 and stays; 0.85 V gives down 0.
        if (volts > static_cast<double>(mv - bandMv) / 1000.0) ++down;
    }
    if (up > current) return up;
    if (down < current) return down;
    return current;
}

}  // namespace actions
