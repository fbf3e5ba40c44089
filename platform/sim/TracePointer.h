// Pointer and joystick that move nothing: each call is a line of the trace,
// beside the keyboard's. On a MemoryTrace they are the recording ones of the
// tests; on standard output they go with the print keyboard.
#pragma once

#include "platform/Pointer.h"
#include "platform/sim/Trace.h"

#include <array>

namespace sim {

class TracePointer : public platform::Pointer {
public:
    explicit TracePointer(Trace& trace) : trace_(trace) {}
    void move(int dx, int dy) override;
    void wheel(int vertical, int horizontal) override;
    void button(platform::MouseButton which, bool down) override;
    void releaseButtons() override;

    // What the calls added up to, for a test to compare.
    long long x = 0, y = 0, wheelV = 0, wheelH = 0;
    std::array<bool, 3> down{};

private:
    Trace& trace_;
};

class TraceJoystick : public platform::Joystick {
public:
    explicit TraceJoystick(Trace& trace) : trace_(trace) {}
    void axis(platform::JoystickAxis which, int value) override;

    std::array<int, 8> axes{};

private:
    Trace& trace_;
};

const char* ButtonName(platform::MouseButton which);

}  // namespace sim
