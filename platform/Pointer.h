// Pointer services: what a channel that drives the pointer, the wheel, a
// mouse button or a joystick axis needs of the system. The keys backend in
// use brings the matching pointer (XTest with x11, a kernel device with
// uinput, SendInput on Windows); a system without a virtual joystick has no
// Joystick service installed.
#pragma once

namespace platform {

enum class MouseButton { Left, Right, Middle };

class Pointer {
public:
    virtual ~Pointer() = default;
    // Relative motion in pixels.
    virtual void move(int dx, int dy) = 0;
    // In 1/120 of a notch (Windows' WHEEL_DELTA, the kernel's high-resolution
    // unit): positive is up and right. A backend that knows only whole notches
    // carries the rest to the next call.
    virtual void wheel(int vertical, int horizontal) = 0;
    virtual void button(MouseButton which, bool down) = 0;
    // Every button this pointer holds goes up: Stop, the module going quiet,
    // and every ending of the program.
    virtual void releaseButtons() = 0;
};

enum class JoystickAxis { X, Y, Z, Rx, Ry, Rz, Throttle, Rudder };

class Joystick {
public:
    virtual ~Joystick() = default;
    static constexpr int kMin = -32767, kMax = 32767;
    virtual void axis(JoystickAxis which, int value) = 0;
};

}  // namespace platform
