// Channel actions: what a channel does beyond typing its character on every
// reading (modes, band, debounce, scripts, release scripts, targets), and
// the state that takes (active, debounce count, held keys). The settings are
// read at every reading; the state lives here, with the dialog, and starts
// inactive. Keys held by a channel come up on Stop, Run, the dialog's end,
// a change of that channel's settings, and half a second without a reading.
#pragma once

#include "acquisition/Settings.h"
#include "actions/ChannelSettings.h"
#include "actions/PressTiming.h"
#include "actions/Zones.h"
#include "keys/KeyEvent.h"
#include "platform/Clock.h"
#include "platform/Win32Types.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace app {
class StatusLine;
}

namespace actions {

class ReadingFeed;

struct HeldKey {
    BYTE vk;
    BYTE scan;
    bool operator==(const HeldKey&) const = default;
};

// The events a script compiles to, asking the keyboard's layout and typing nothing.
std::vector<KeyEvent> CompileScript(const std::string& script);

// The keys a hold script holds, in the order they go down; false when the
// script is more than one key with optional modifier tokens (or modifier
// tokens alone), with the reason in `why`.
bool HoldKeys(const std::string& script, std::vector<HeldKey>& keys, std::string& why);

// How long the module may give no reading before held keys come up.
inline constexpr platform::Clock::duration kNoReadingRelease = std::chrono::milliseconds(500);

class ChannelActions {
public:
    // Tells `feed` of readings missed and runs started, `line` of targets missing.
    ChannelActions(ReadingFeed& feed, app::StatusLine& line) : feed_(feed), line_(line) {}
    ~ChannelActions();
    ChannelActions(const ChannelActions&) = delete;
    ChannelActions& operator=(const ChannelActions&) = delete;

    // The poll cycle's decision for one channel on a reading. True when the
    // rule's own key is due and is to be typed as the poll cycle types it
    // (the key code's character, to the window in front); any other action
    // is played here and gives false.
    bool Fires(int channel, const ChannelRule& rule, float volts);

    // A tick that got no reading; the views hear of it through the feed.
    void NoReading();

    // Held keys come up and every channel starts inactive.
    void Reset();
    // Told the new profile's name ("" the main set) when another profile is
    // found on, by a channel or from outside; not at the first reading.
    void OnProfileSwitch(std::function<void(const std::string& name, bool byChannel)> heard) {
        profileHeard_ = std::move(heard);
    }
    // The same within a run (our own window came in front): the run's clock goes on.
    void StartOver();

    bool holding(int channel) const { return !channels_[static_cast<size_t>(channel - 1)].held.empty(); }
    bool active(int channel) const {
        const Channel& ch = channels_[static_cast<size_t>(channel - 1)];
        return ch.timed ? ch.clock.state() != 0 : ch.active;
    }
    // The pause channel is active: every other channel is quiet.
    int pausedBy() const { return pausedBy_; }
    // Whether the channel's action played (or its key was due) on the last
    // reading, for views and recordings of what happened.
    bool played(int channel) const { return channels_[static_cast<size_t>(channel - 1)].played; }

private:
    struct Channel {
        bool active = false;
        int disagreeing = 0;  // readings in a row that want the other state
        std::vector<HeldKey> held;
        ChannelSettings heldWith;  // the settings the keys went down with
        int heldKeyCode = 0;
        std::string checkedHold;  // the last hold script looked at, and whether it was refused
        bool refused = false;
        bool played = false;
        std::string missingTarget;  // the target no window matched at the last try, as said
        std::string saidTarget;     // the last one told on standard error
        // With times or zones:
        bool timed = false;
        PressTimes heldTimes;
        ZoneSettings heldZones;
        int zone = 0;     // the zone the band and debounce give
        int deepest = 0;  // the deepest zone of this press
        PressClock clock;
        // It switched profiles and does nothing more until it goes inactive,
        // or it would switch again at the next reading of the same press.
        bool latched = false;
    };

    // Whether the reading moves the channel to the other state, with band and debounce.
    static bool Update(Channel& ch, const ChannelSettings& s, float volts);
    // A channel with times or zones; what Fires returns.
    bool FiresTimed(int channel, Channel& ch, const ChannelRule& rule, const ChannelSettings& s,
                    const PressTimes& t, const ZoneSettings& z, float volts);
    // The pause channel's state for this reading; true when `channel` is to be quiet.
    bool Paused(int channel);
    static void StartOver(Channel& ch);
    bool HoldRefused(int channel, Channel& ch, const std::string& script);
    static bool HeldOutOfFront(const Channel& ch);
    void Press(int channel, Channel& ch, const ChannelSettings& s, int keyCode);
    void PressScript(int channel, Channel& ch, const ChannelSettings& s, const std::string& script);
    static void Release(Channel& ch);
    // A script with its profile switch taken out and done after it.
    void Play(int channel, const std::string& script, const ChannelSettings& s);
    void PlayKeys(int channel, const std::string& script, const ChannelSettings& s);
    // A channel whose target matches no window types nothing, silently by
    // itself: the status line and standard error say so.
    void TargetMatched(int channel, const ChannelSettings& s, bool matched);
    // Another profile is on: everything held comes up and every channel
    // starts over inactive, but for `switcher`, which stays latched.
    void ProfileSwitched(const std::string& name, int switcher);
    // Whether the profile changed since the last reading (another program, the menu).
    void LookForProfileChange();

    std::array<Channel, 8> channels_;
    int lastChannel_ = 9;  // a channel no higher than the last one begins a new reading
    int pausedBy_ = 0;
    int pauseChannel_ = 0;
    platform::Clock::duration readingAt_{};
    std::optional<std::string> profile_;  // the one on at the last reading
    std::function<void(const std::string&, bool)> profileHeard_;
    platform::Clock::duration lastReading_{};
    ReadingFeed& feed_;
    app::StatusLine& line_;
};

}  // namespace actions
