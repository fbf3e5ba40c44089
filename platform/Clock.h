// Clock service: every pause the system makes, and a monotonic now that the
// timers and the measurements run on.
#pragma once

#include "platform/Win32Types.h"

#include <chrono>

namespace platform {

class Clock {
public:
    using duration = std::chrono::nanoseconds;
    virtual ~Clock() = default;
    virtual void Sleep(DWORD milliseconds) = 0;
    virtual duration now() = 0;
    // Waits until `deadline` (on this clock) or until wake() is called from
    // any thread or a signal handler; the dialog hosts' loops idle here.
    virtual void waitUntil(duration deadline) = 0;
    virtual void wake() = 0;
};

Clock& clock();

}  // namespace platform
