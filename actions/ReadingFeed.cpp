/*
 * Keeps two lists of callbacks, one for readings and one for missed ticks, numbered from one
 * counter so Unlisten can remove an id from both without knowing which holds it.
 */
#include "actions/ReadingFeed.h"

#include "actions/ChannelActions.h"

#include <algorithm>

namespace actions {

int ReadingFeed::Listen(Listener listener) {
    listeners_.emplace_back(nextId_, std::move(listener));
    return nextId_++;
}

int ReadingFeed::ListenMissed(std::function<void()> listener) {
    missed_.emplace_back(nextId_, std::move(listener));
    return nextId_++;
}

void ReadingFeed::Unlisten(int id) {
    std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
    std::erase_if(missed_, [id](const auto& l) { return l.first == id; });
}

void ReadingFeed::Missed() {
    // A copy is called so a listener may unlisten during the call.
    const auto listeners = missed_;
    for (const auto& l : listeners) l.second();
}

void ReadingFeed::Started() { runAt_ = platform::clock().now(); }

void ReadingFeed::Publish(const float (&volts)[8], const ChannelActions& actions) {
    // With no listener the reading is not built at all.
    if (listeners_.empty()) return;
    Reading r;
    r.sinceRun = platform::clock().now() - runAt_;
    r.pausedBy = actions.pausedBy();
    for (int ch = 1; ch <= 8; ++ch) {
        r.volts[static_cast<size_t>(ch - 1)] = volts[ch - 1];
        // Channel n sets bit n-1: channel 3 played gives 4.
        if (actions.played(ch)) r.played |= 1U << (ch - 1);
        if (actions.holding(ch)) r.held |= 1U << (ch - 1);
        if (actions.active(ch)) r.active |= 1U << (ch - 1);
    }
    // A listener may unlisten itself (a recording that failed).
    const auto listeners = listeners_;
    for (const auto& l : listeners) l.second(r);
}

}  // namespace actions
