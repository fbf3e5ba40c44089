// Times of a press on the readings' own clock: how long a channel must stay
// beyond its threshold (or in a zone) before that counts, how long back
// before the press ends, how long it ignores everything after an action, and
// when a press is a long one. A time falls between two readings at slow
// rates; the reading nearest to it decides (an exact middle goes to the
// earlier one).
#pragma once

#include "platform/Clock.h"

#include <string>

namespace actions {

std::string PressMsKey(int channel);
std::string ReleaseMsKey(int channel);
std::string RearmMsKey(int channel);
std::string LongMsKey(int channel);
std::string LongScriptKey(int channel);

struct PressTimes {
    int pressMs = 0;  // each 0 or more
    int releaseMs = 0;
    int rearmMs = 0;
    int longMs = 0;  // 0: no long presses
    std::string longScript;

    bool operator==(const PressTimes&) const = default;
    bool any() const { return pressMs || releaseMs || rearmMs || longMs; }
};

PressTimes ReadPressTimes(int channel);

// Whether `neededMs` has passed after `elapsed`, on readings `interval` apart.
bool TimeReached(platform::Clock::duration elapsed, int neededMs, platform::Clock::duration interval);

// One channel's state that counts (0: none; 1 and up: active, or the zone),
// fed with the state the band and debounce give at each reading.
class PressClock {
public:
    // Every reading starts here, ignored ones too, so the interval between
    // readings is known.
    void Reading(platform::Clock::duration at);
    // Within the rearm time after an action the reading is ignored.
    bool Rearming(const PressTimes& t) const;
    void Played();
    // True when the state that counts changed on this reading.
    bool Step(int wanted, const PressTimes& t);
    // True once per press, at the reading the press becomes a long one.
    bool LongDue(const PressTimes& t);
    bool wasLong() const { return longPlayed_; }
    int state() const { return state_; }
    int previous() const { return previous_; }
    // A new run, or a channel starting over: nothing pending, no rearm.
    void Reset();

private:
    using duration = platform::Clock::duration;
    int state_ = 0, previous_ = 0;
    bool pending_ = false;
    int pendingState_ = 0;
    duration pendingSince_{};
    duration pressedAt_{};
    bool longPlayed_ = false;
    bool played_ = false;
    duration playedAt_{};
    bool seen_ = false;
    duration at_{}, interval_{};
};

}  // namespace actions
