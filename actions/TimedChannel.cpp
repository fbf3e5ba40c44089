// The channel actions of a channel with times or zones, and the pause channel.
#include "acquisition/PollCycle.h"
#include "actions/ChannelActions.h"
#include "actions/PauseChannel.h"
#include "app/StatusLine.h"
#include "platform/DeviceDriver.h"
#include "platform/Services.h"

#include <algorithm>

namespace actions {
namespace {

// A recording played back times its readings itself, so times mean the same at any speed.
platform::Clock::duration ReadingTime() {
    // Without a module (the channel actions on their own) the clock is the only time.
    if (platform::hasService<platform::DeviceDriver>())
        if (const auto at = platform::deviceDriver().RecordedAt()) return *at;
    return platform::clock().now();
}

}  // namespace

bool ChannelActions::FiresTimed(int channel, Channel& ch, const ChannelRule& rule, const ChannelSettings& s,
                                const PressTimes& t, const ZoneSettings& z, float volts) {
    if (!ch.timed) StartOver(ch);
    ch.timed = true;
    ch.played = false;
    ch.clock.Reading(readingAt_);
    if (ch.clock.Rearming(t)) return false;

    int wanted;
    if (z.on()) {
        wanted = ZoneOf(z.thresholdsMv, s.bandMv, ch.zone, volts);
        // Debounce holds for every change of zone.
        if (wanted == ch.zone || ++ch.disagreeing >= s.debounce) {
            ch.disagreeing = 0;
            ch.zone = wanted;
        }
        wanted = ch.zone;
    } else {
        Update(ch, s, volts);
        wanted = ch.active ? 1 : 0;
    }
    const bool changed = ch.clock.Step(wanted, t);
    const int from = ch.clock.previous(), to = ch.clock.state();

    bool typeKey = false;
    const auto play = [&](const std::string& script) {
        if (script.empty()) return;
        ch.played = true;
        ch.clock.Played();
        Play(channel, script, s);
    };
    const auto action = [&] {
        ch.played = true;
        ch.clock.Played();
        if (s.script.empty() && !s.hasTarget())
            typeKey = true;
        else
            Play(channel, s.actionScript(rule.keyCode), s);
    };
    const auto hold = [&](const std::string& script) {
        if (HoldRefused(channel, ch, script)) return;
        PressScript(channel, ch, s, script);
        if (ch.held.empty()) return;
        ch.heldKeyCode = rule.keyCode;
        ch.heldTimes = t;
        ch.heldZones = z;
        ch.played = true;
        ch.clock.Played();
    };
    // Another window came to the front under a hold: as in hold mode.
    const auto heldOutOfFront = [&] { return HeldOutOfFront(ch); };

    if (z.on()) {
        if (to > 0) ch.deepest = std::max(ch.deepest, to);
        switch (z.play) {
            case kZoneHold:
                if (changed) {
                    Release(ch);
                    if (to > 0 && !z.script(to).empty()) hold(z.script(to));
                } else if (heldOutOfFront()) {
                    Release(ch);
                }
                break;
            case kZoneDeepest:
                if (changed && to == 0) {
                    play(z.script(ch.deepest));
                    play(s.releaseScript);
                    ch.deepest = 0;
                }
                break;
            default:
                if (changed && to > from) play(z.script(to));
                if (changed && to == 0) play(s.releaseScript);
        }
        if (to == 0) ch.deepest = 0;
        return false;
    }
    if (s.mode == kHold) {
        // Holding is the press itself: a long press means nothing more.
        if (changed && to)
            hold(s.actionScript(rule.keyCode));
        else if (changed || heldOutOfFront())
            Release(ch);
        return false;
    }
    if (t.longMs > 0) {
        // Only the end of a press tells a short one: its action waits for it.
        if (ch.clock.LongDue(t)) play(t.longScript);
        if (changed && !to) {
            if (!ch.clock.wasLong()) action();
            if (s.mode == kCrossing) play(s.releaseScript);
        }
        return typeKey;
    }
    if (s.mode == kCrossing) {
        if (changed && to)
            action();
        else if (changed)
            play(s.releaseScript);
        return typeKey;
    }
    if (to) action();
    return typeKey;
}

bool ChannelActions::Paused(int channel) {
    if (channel <= lastChannel_) {
        // A new reading: its time, and the pause channel's state, before any channel acts on it.
        readingAt_ = ReadingTime();
        pauseChannel_ = ReadPauseChannel();
        int pausedBy = 0;
        if (pauseChannel_) {
            Channel& p = channels_[static_cast<size_t>(pauseChannel_ - 1)];
            const ChannelRule rule = ReadChannelRule(pauseChannel_);
            if (!p.timed) StartOver(p);
            p.timed = true;
            p.clock.Reading(readingAt_);
            Update(p, ReadChannelSettings(pauseChannel_, rule), g_fVolts[pauseChannel_ - 1]);
            p.clock.Step(p.active ? 1 : 0, ReadPressTimes(pauseChannel_));
            if (p.clock.state()) pausedBy = pauseChannel_;
        }
        if (pausedBy != pausedBy_) {
            pausedBy_ = pausedBy;
            line_.Set(app::StatusLine::Topic::Pause,
                      pausedBy ? "Channel " + std::to_string(pausedBy) + " pauses every other channel" : "");
        }
    }
    lastChannel_ = channel;
    Channel& ch = channels_[static_cast<size_t>(channel - 1)];
    if (channel == pauseChannel_) {
        Release(ch);
        ch.played = false;
        return true;
    }
    if (!pausedBy_) return false;
    StartOver(ch);
    return true;
}

}  // namespace actions
