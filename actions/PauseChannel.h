// The "stop everything" switch: one channel that, while active, pauses every
// other channel's output, and types nothing itself.
#pragma once

namespace actions {

inline constexpr const char* kPauseChannelKey = "QYRZTKEmuPauseChannel";

// 1..8, or 0 for none (anything else in the file is none).
int ReadPauseChannel();

}  // namespace actions
