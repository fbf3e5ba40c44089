// The fast link, an opt-in beside the fixed reply wait: each exchange takes
// the reply as soon as it is whole in the receive queue, with the fixed wait
// as its deadline, the chip's latency timer is set to its 1 ms minimum, and
// the poll rate may go up to 100 readings per second. Off, nothing of the
// link, the rate or any trace changes.
#pragma once

#include "acquisition/Settings.h"
#include "platform/DeviceDriver.h"

inline constexpr const char* kKeyFastLink = "QYRZTKEmuFastLink";
inline constexpr int kMaxFastRate = 100;
inline constexpr BYTE kFastLatencyTimerMs = 1;

// One per main dialog, which hands it to its device link.
class FastLink {
public:
    // The stored key, or the launcher's --fast-link for this run.
    bool On() const;
    void SetForRun(bool on) { forRun_ = on; }
    // Turns the stored key on or off (the system menu's item); a run's
    // --fast-link goes with it.
    void SetStored(bool on);

    // The highest poll rate the rate arrows and the timer take.
    int MaxPollRate() const { return On() ? kMaxFastRate : kMaxRate; }

    // At open, after the link settings: the latency timer, when on.
    void Tune(FT_HANDLE handle) const;
    // Instead of the fixed reply wait: false when the fast link is off and the
    // caller must wait the fixed time itself.
    bool AwaitReply(FT_HANDLE handle, DWORD replyLength, DWORD deadlineMs) const;

private:
    bool forRun_ = false;
};
