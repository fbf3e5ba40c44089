/*
 * Turns each pointer and joystick call into one trace line while adding its effect to public
 * fields for tests. Moves and wheel turns accumulate, while buttons and axes keep their last
 * value.
 */
#include "platform/sim/TracePointer.h"

#include <string>

namespace sim {

const char* ButtonName(platform::MouseButton which) {
    switch (which) {
        case platform::MouseButton::Left: return "left";
        case platform::MouseButton::Right: return "right";
        case platform::MouseButton::Middle: return "middle";
    }
    return "?";
}

void TracePointer::move(int dx, int dy) {
    x += dx;
    y += dy;
    trace_.line("pointer move " + std::to_string(dx) + " " + std::to_string(dy));
}

void TracePointer::wheel(int vertical, int horizontal) {
    wheelV += vertical;
    wheelH += horizontal;
    trace_.line("pointer wheel " + std::to_string(vertical) + " " + std::to_string(horizontal));
}

// down is indexed by the button's enum value, so that value must fall within the array's three
// slots.
void TracePointer::button(platform::MouseButton which, bool down_) {
    down[static_cast<size_t>(which)] = down_;
    trace_.line(std::string("pointer button ") + ButtonName(which) + (down_ ? " down" : " up"));
}

// Releases each button still down through button(), so every release also reaches the trace;
// buttons already up produce no line.
void TracePointer::releaseButtons() {
    for (size_t b = 0; b < down.size(); ++b)
        if (down[b]) button(static_cast<platform::MouseButton>(b), false);
}

void TraceJoystick::axis(platform::JoystickAxis which, int value) {
    // kNames and axes are both indexed by the axis value, so each assumes eight axes in the enum's
    // order.
    static const char* const kNames[] = {"x", "y", "z", "rx", "ry", "rz", "throttle", "rudder"};
    axes[static_cast<size_t>(which)] = value;
    trace_.line(std::string("joystick ") + kNames[static_cast<size_t>(which)] + " " + std::to_string(value));
}

}  // namespace sim
