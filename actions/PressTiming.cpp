/*
 * Reads a channel's press times from settings and turns the state wanted at each reading into the
 * state that counts. Reading must come first at every reading: it sets the time and interval that
 * Rearming, Step and LongDue measure from. Each wait goes through TimeReached, so it ends at the
 * reading nearest to it.
 */
#include "actions/PressTiming.h"

#include "acquisition/Settings.h"
#include "actions/SettingsText.h"
#include "platform/Afx.h"

#include <algorithm>

namespace actions {
namespace {

std::string Key(const char* name, int channel) {
    return std::string("QYRZTKEmu") + name + std::to_string(channel);
}

// An unset or negative setting reads as 0 ms.
int ReadMs(const std::string& key) { return std::max(ReadSetting(key, 0), 0); }

}  // namespace

std::string PressMsKey(int channel) { return Key("PressMs", channel); }
std::string ReleaseMsKey(int channel) { return Key("ReleaseMs", channel); }
std::string RearmMsKey(int channel) { return Key("RearmMs", channel); }
std::string LongMsKey(int channel) { return Key("LongMs", channel); }
std::string LongScriptKey(int channel) { return Key("LongScript", channel); }

PressTimes ReadPressTimes(int channel) {
    PressTimes t;
    t.pressMs = ReadMs(PressMsKey(channel));
    t.releaseMs = ReadMs(ReleaseMsKey(channel));
    t.rearmMs = ReadMs(RearmMsKey(channel));
    t.longMs = ReadMs(LongMsKey(channel));
    t.longScript =
        TextFromFile(AfxGetApp()->GetProfileString(kSettingsSection, LongScriptKey(channel).c_str(), ""));
    return t;
}

// Half an interval is added: needing 100 ms on readings 40 ms apart, elapsed 80 gives 160 + 40 >=
// 200, so the reading at 80 wins over the one at 120.
bool TimeReached(platform::Clock::duration elapsed, int neededMs, platform::Clock::duration interval) {
    // The time is met at this reading when it lies nearer to this one than to the next.
    return elapsed * 2 + interval >= std::chrono::milliseconds(neededMs) * 2;
}

void PressClock::Reading(duration at) {
    // The first reading has no interval, and a step back in time counts as 0.
    interval_ = seen_ ? std::max(at - at_, duration{}) : duration{};
    at_ = at;
    seen_ = true;
}

bool PressClock::Rearming(const PressTimes& t) const {
    return played_ && t.rearmMs > 0 && !TimeReached(at_ - playedAt_, t.rearmMs, interval_);
}

void PressClock::Played() {
    played_ = true;
    playedAt_ = at_;
}

bool PressClock::Step(int wanted, const PressTimes& t) {
    previous_ = state_;
    if (wanted == state_) {
        pending_ = false;
        return false;
    }
    // A different wanted state restarts the wait; the same one keeps its start.
    if (!pending_ || pendingState_ != wanted) {
        pending_ = true;
        pendingState_ = wanted;
        pendingSince_ = at_;
    }
    if (!TimeReached(at_ - pendingSince_, wanted == 0 ? t.releaseMs : t.pressMs, interval_)) return false;
    pending_ = false;
    // Only a press from 0 starts the long-press time, so moving between zones keeps it.
    if (state_ == 0) {
        pressedAt_ = at_;
        longPlayed_ = false;
    }
    state_ = wanted;
    return true;
}

bool PressClock::LongDue(const PressTimes& t) {
    if (state_ == 0 || t.longMs <= 0 || longPlayed_ || !TimeReached(at_ - pressedAt_, t.longMs, interval_))
        return false;
    longPlayed_ = true;
    return true;
}

void PressClock::Reset() { *this = PressClock(); }

}  // namespace actions
