// Zones: further thresholds that split a channel's range, so that one sensor
// gives a light and a hard action. Zone 0 lies below the first threshold,
// zone K from threshold K up to the next. With zones, the channel's one
// threshold and direction are not used.
#pragma once

#include <string>
#include <vector>

namespace actions {

std::string ZonesKey(int channel);
std::string ZoneScriptKey(int channel, int zone);
std::string ZonePlayKey(int channel);

enum ZonePlay : int {
    kZoneEnter = 0,    // each zone's script once as the signal enters it upwards
    kZoneDeepest = 1,  // back in zone 0, the script of the deepest zone reached
    kZoneHold = 2,     // each zone's keys held while the signal is in it
};

struct ZoneSettings {
    std::vector<long long> thresholdsMv;  // ascending; empty: no zones
    std::vector<std::string> scripts;     // zone K's at K - 1
    int play = kZoneEnter;                // anything but 1 and 2 is 0

    bool operator==(const ZoneSettings&) const = default;
    bool on() const { return !thresholdsMv.empty(); }
    const std::string& script(int zone) const;
};

// A list that is not whole millivolts in ascending order is no zones: the
// channel keeps its one threshold.
ZoneSettings ReadZoneSettings(int channel);

// The zone a reading stands in, coming from `current`: up through a boundary
// beyond it, down only beyond the band below it.
int ZoneOf(const std::vector<long long>& thresholdsMv, int bandMv, int current, double volts);

}  // namespace actions
