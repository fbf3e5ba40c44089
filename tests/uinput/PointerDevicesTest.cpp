// The pointer and joystick over a recording sink: the frames the kernel
// devices get, the wheel's two units, and the session gate; and what the
// user hears when a device cannot be made. The devices themselves are read
// back in the test VM (vm/PointerDeviceTest.cpp).
#include "platform/uinput/UinputPointer.h"
#include "tests/support/TempDir.h"

#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using platform::JoystickAxis;
using platform::MouseButton;
using platform::uinput::InputEvent;
using Frames = std::vector<std::vector<InputEvent>>;

struct RecordingFrames : platform::uinput::FrameSink {
    explicit RecordingFrames(Frames& out) : frames(out) {}
    void frame(const std::vector<InputEvent>& events) override { frames.push_back(events); }
    Frames& frames;
};

struct SwitchableSession : platform::SessionActivity {
    bool active() override { return in_front; }
    bool in_front = true;
};

InputEvent rel(unsigned short code, int value) { return {EV_REL, code, value}; }
InputEvent key(unsigned short code, int value) { return {EV_KEY, code, value}; }
InputEvent abs(unsigned short code, int value) { return {EV_ABS, code, value}; }

TEST(UinputPointer, MotionAndButtonsGoOutAsFramesAndNothingEmptyDoes) {
    Frames frames;
    auto pointer = platform::uinput::makePointer(std::make_unique<RecordingFrames>(frames));
    pointer->move(5, -3);
    pointer->move(0, 7);
    pointer->move(0, 0);
    pointer->wheel(0, 0);
    pointer->button(MouseButton::Left, true);
    pointer->button(MouseButton::Left, true);  // held already: no second press
    pointer->button(MouseButton::Middle, true);
    pointer->button(MouseButton::Right, false);  // not held: nothing to let go
    pointer->releaseButtons();
    pointer->releaseButtons();
    EXPECT_EQ(frames, (Frames{{rel(REL_X, 5), rel(REL_Y, -3)},
                              {rel(REL_Y, 7)},
                              {key(BTN_LEFT, 1)},
                              {key(BTN_MIDDLE, 1)},
                              {key(BTN_LEFT, 0)},
                              {key(BTN_MIDDLE, 0)}}));
    frames.clear();
    pointer->button(MouseButton::Right, true);
    pointer.reset();
    EXPECT_EQ(frames, (Frames{{key(BTN_RIGHT, 1)}, {key(BTN_RIGHT, 0)}})) << "held past the end";
}

// Every step in 1/120 of a notch, and a whole notch once they add up to one,
// either way, with no notch lost or made up by turning back.
TEST(UinputPointer, WheelSendsHighResolutionStepsAndWholeNotchesAsTheyAddUp) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> calls;
        Frames frames;
    };
    const Case cases[] = {
        {"a notch at once", {{120, 0}}, {{rel(REL_WHEEL_HI_RES, 120), rel(REL_WHEEL, 1)}}},
        {"halves",
         {{60, 0}, {60, 0}, {60, 0}},
         {{rel(REL_WHEEL_HI_RES, 60)},
          {rel(REL_WHEEL_HI_RES, 60), rel(REL_WHEEL, 1)},
          {rel(REL_WHEEL_HI_RES, 60)}}},
        {"down, two and a half at once",
         {{-300, 0}, {-60, 0}},
         {{rel(REL_WHEEL_HI_RES, -300), rel(REL_WHEEL, -2)},
          {rel(REL_WHEEL_HI_RES, -60), rel(REL_WHEEL, -1)}}},
        {"turning back undoes a part-notch",
         {{90, 0}, {-90, 0}, {-90, 0}},
         {{rel(REL_WHEEL_HI_RES, 90)}, {rel(REL_WHEEL_HI_RES, -90)}, {rel(REL_WHEEL_HI_RES, -90)}}},
        {"both wheels, each its own rest",
         {{80, -80}, {80, 40}},
         {{rel(REL_WHEEL_HI_RES, 80), rel(REL_HWHEEL_HI_RES, -80)},
          {rel(REL_WHEEL_HI_RES, 80), rel(REL_WHEEL, 1), rel(REL_HWHEEL_HI_RES, 40)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Frames frames;
        auto pointer = platform::uinput::makePointer(std::make_unique<RecordingFrames>(frames));
        for (auto [v, h] : c.calls) pointer->wheel(v, h);
        EXPECT_EQ(frames, c.frames);
    }
}

// Nothing moves and nothing is held while another session is in front: a
// held button comes up at the first call after the switch, a part-notch is
// forgotten, and what the channels still hold goes down again on return.
TEST(UinputPointer, SessionAwayReleasesButtonsAndDropsMotion) {
    Frames frames;
    SwitchableSession session;
    auto pointer = platform::uinput::makePointer(std::make_unique<RecordingFrames>(frames), &session);
    pointer->button(MouseButton::Left, true);
    pointer->wheel(100, 0);
    frames.clear();

    session.in_front = false;
    pointer->move(3, 3);
    pointer->wheel(100, 0);
    pointer->button(MouseButton::Right, true);
    pointer->button(MouseButton::Right, false);
    pointer->button(MouseButton::Middle, true);
    EXPECT_EQ(frames, (Frames{{key(BTN_LEFT, 0)}}));
    frames.clear();

    session.in_front = true;
    pointer->wheel(100, 0);
    EXPECT_EQ(frames, (Frames{{key(BTN_LEFT, 1)}, {key(BTN_MIDDLE, 1)}, {rel(REL_WHEEL_HI_RES, 100)}}));
    frames.clear();

    // Let go of while away: nothing goes down on return.
    session.in_front = false;
    pointer->releaseButtons();
    session.in_front = true;
    pointer->move(1, 0);
    EXPECT_EQ(frames, (Frames{{key(BTN_LEFT, 0)}, {key(BTN_MIDDLE, 0)}, {rel(REL_X, 1)}}));
}

TEST(UinputJoystick, AxesGoOutClampedOnceEachAndCentreWhileAway) {
    Frames frames;
    SwitchableSession session;
    auto joystick = platform::uinput::makeJoystick(std::make_unique<RecordingFrames>(frames), &session);
    // The first event makes the device, the centre too; after that only changes go out.
    joystick->axis(JoystickAxis::Throttle, 0);
    joystick->axis(JoystickAxis::Throttle, 0);
    joystick->axis(JoystickAxis::X, -40000);
    joystick->axis(JoystickAxis::Rudder, 32767);
    joystick->axis(JoystickAxis::Rudder, 32767);
    joystick->axis(JoystickAxis::Rz, 1000);
    EXPECT_EQ(
        frames,
        (Frames{
            {abs(ABS_THROTTLE, 0)}, {abs(ABS_X, -32767)}, {abs(ABS_RUDDER, 32767)}, {abs(ABS_RZ, 1000)}}));
    frames.clear();

    session.in_front = false;
    joystick->axis(JoystickAxis::Rz, 2000);
    joystick->axis(JoystickAxis::Y, 5);
    EXPECT_EQ(frames, (Frames{{abs(ABS_X, 0)}, {abs(ABS_RZ, 0)}, {abs(ABS_RUDDER, 0)}}));
    frames.clear();

    session.in_front = true;
    joystick->axis(JoystickAxis::Rudder, 32767);
    EXPECT_EQ(frames,
              (Frames{{abs(ABS_X, -32767)}, {abs(ABS_Y, 5)}, {abs(ABS_RZ, 2000)}, {abs(ABS_RUDDER, 32767)}}));
}

// Made at the first event, not before; where it cannot be, that is said once
// and the channel stays idle.
TEST(UinputPointer, ADeviceThatCannotBeMadeIsSaidOnceAtItsFirstEvent) {
    testsupport::TempDir dir("telvanor-pointer");
    const std::string notADevice = dir.string() + "/uinput";
    std::ofstream(notADevice) << "";
    struct Case {
        const char* what;
        std::string path;
        std::string said;
    };
    const Case cases[] = {
        {"no uinput module", dir.string() + "/missing",
         "telvanor: the virtual pointer: there is no " + dir.string() +
             "/missing: load the kernel's uinput module (sudo modprobe uinput; add uinput to /etc/modules to "
             "keep it); the channels that drive it stay idle\n"},
        {"not a uinput node", notADevice,
         "telvanor: the virtual pointer: cannot create it: Inappropriate ioctl for device; the channels that "
         "drive it stay idle\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        auto pointer = platform::uinput::createPointer(c.path.c_str());
        auto joystick = platform::uinput::createJoystick(c.path.c_str());
        const std::string atCreation = testing::internal::GetCapturedStderr();
        EXPECT_EQ(atCreation, "");
        testing::internal::CaptureStderr();
        pointer->move(1, 1);
        pointer->button(MouseButton::Left, true);
        pointer->releaseButtons();
        pointer->wheel(120, 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
    }
    testing::internal::CaptureStderr();
    auto joystick = platform::uinput::createJoystick((dir.string() + "/missing").c_str());
    joystick->axis(JoystickAxis::X, 1);
    joystick->axis(JoystickAxis::X, 2);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("telvanor: the virtual joystick: there is no ", 0), 0u) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
}

}  // namespace
