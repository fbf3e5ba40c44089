// The fast link, an opt-in beside the fixed reply wait: each exchange takes
// the reply as soon as it is whole in the receive queue, with the fixed wait
// as its deadline, the chip's latency timer is set to its 1 ms minimum, and
// the poll rate may go up to 100 readings per second. Off, nothing of the
// link, the rate or any trace changes.
#pragma once

#include "platform/DeviceDriver.h"

inline constexpr const char* kKeyFastLink = "QYRZTKEmuFastLink";
inline constexpr int kMaxRate = 10;
inline constexpr int kMaxFastRate = 100;
inline constexpr BYTE kFastLatencyTimerMs = 1;

// The stored key, or the launcher's --fast-link for this run.
bool FastLinkOn();
void SetFastLinkForRun(bool on);
// Turns the stored key on or off (the system menu's item); a run's
// --fast-link goes with it.
void SetFastLinkStored(bool on);

// The highest poll rate the rate arrows and the timer take.
int MaxPollRate();

// At open, after the link settings: the latency timer, when on.
void TuneLink(FT_HANDLE handle);
// Instead of the fixed reply wait: false when the fast link is off and the
// caller must wait the fixed time itself.
bool AwaitReply(FT_HANDLE handle, DWORD replyLength, DWORD deadlineMs);
