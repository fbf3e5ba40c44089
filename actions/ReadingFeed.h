// Each good reading with what the channels did on it, for the views and the
// recording that watch the module (plot, console view, CSV file). Fed once
// per reading, after every channel's action, on the thread that polls.
#pragma once

#include "platform/Clock.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace actions {

class ChannelActions;

struct Reading {
    platform::Clock::duration sinceRun{};  // since the Run that started this polling
    std::array<float, 8> volts{};          // channel 1 first
    unsigned played = 0;                   // bit n-1: channel n's action played (or its key was due)
    unsigned held = 0;                     // bit n-1: channel n holds keys
    unsigned active = 0;                   // bit n-1: channel n is beyond its threshold (debounced)
    int pausedBy = 0;                      // the pause channel while it pauses the others, else 0
    bool playedBy(int channel) const { return played >> (channel - 1) & 1U; }
    bool heldBy(int channel) const { return held >> (channel - 1) & 1U; }
    bool activeBy(int channel) const { return active >> (channel - 1) & 1U; }
};

// The main dialog owns one; whoever listens unlistens before it goes.
class ReadingFeed {
public:
    using Listener = std::function<void(const Reading&)>;
    // Returns a number for Unlisten.
    int Listen(Listener listener);
    // Told at every tick that got no reading (a module gone quiet or away, a
    // replay at its end), so a view stops showing the last one as if it were new.
    int ListenMissed(std::function<void()> listener);
    void Unlisten(int id);

    // Run starts the clock of `sinceRun`.
    void Started();
    void Publish(const float (&volts)[8], const ChannelActions& actions);
    void Missed();

    // Expires when the feed goes: a listener that may outlive the feed's
    // dialog unlistens only while it has not.
    std::weak_ptr<const void> Alive() const { return alive_; }

private:
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
    std::vector<std::pair<int, Listener>> listeners_;
    std::vector<std::pair<int, std::function<void()>>> missed_;
    int nextId_ = 1;
    platform::Clock::duration runAt_{};
};

}  // namespace actions
