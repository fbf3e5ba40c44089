// Pointer and joystick through the kernel's virtual input devices: a mouse of
// our own (relative motion, the wheels in whole and high-resolution steps,
// three buttons) and a joystick with eight absolute axes, which games and
// SDL take for a game controller. Each device is made at its first event,
// so that one no channel drives never shows in the desktop's or a game's
// lists. The kernel lets go of a device's buttons when it goes, however the
// process ends.
#pragma once

#include "platform/Pointer.h"
#include "platform/SessionActivity.h"

#include <memory>
#include <vector>

namespace platform::uinput {

// The names the devices carry, for finding them among /dev/input/event*.
constexpr const char* kPointerName = "Telvanor virtual pointer";
constexpr const char* kJoystickName = "Telvanor virtual joystick";

// One event of a frame, as the kernel takes it; the frame's SYN_REPORT is the sink's.
struct InputEvent {
    unsigned short type;
    unsigned short code;
    int value;
    bool operator==(const InputEvent&) const = default;
};

// Where a device's frames go: the kernel, or a recording in a test.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void frame(const std::vector<InputEvent>& events) = 0;
};

// The services over a sink. With a `session`, nothing moves and nothing is
// held while it is not the active one: held buttons come up and the axes
// go back to their centre at the first call after the switch away, and go
// back to what the channels last asked for at the first call after the
// return (as SessionGate does for keys).
std::unique_ptr<Pointer> makePointer(std::unique_ptr<FrameSink> sink, SessionActivity* session = nullptr);
std::unique_ptr<Joystick> makeJoystick(std::unique_ptr<FrameSink> sink, SessionActivity* session = nullptr);

// The kernel devices behind /dev/uinput, made at the first event. Where one
// cannot be made, that is said once on standard error and the service does
// nothing from then on.
std::unique_ptr<Pointer> createPointer(const char* path = "/dev/uinput", SessionActivity* session = nullptr);
std::unique_ptr<Joystick> createJoystick(const char* path = "/dev/uinput",
                                         SessionActivity* session = nullptr);

}  // namespace platform::uinput
