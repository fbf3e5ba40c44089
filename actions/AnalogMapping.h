// What a channel that drives the pointer, the wheel, a mouse button or a
// joystick axis makes of a reading: the output it names, its calibration,
// the deflection that calibration gives a reading, and the motion that
// follows a deflection between readings. Pure: no settings, no services.
#pragma once

#include "platform/Clock.h"
#include "platform/Pointer.h"

#include <optional>
#include <string>

namespace actions {

enum class Output {
    Keys,
    PointerX,
    PointerY,
    Wheel,
    HWheel,
    ButtonLeft,
    ButtonRight,
    ButtonMiddle,
    AxisX,
    AxisY,
    AxisZ,
    AxisRx,
    AxisRy,
    AxisRz,
    Throttle,
    Rudder,
};

// "keys", "pointer-x", ... as the settings file names them; nothing for a
// name that is none of them. Case and surrounding blanks do not matter.
std::optional<Output> ParseOutput(const std::string& text);
const char* OutputName(Output output);
// Every name, comma-separated, for messages.
std::string OutputNames();

inline bool IsMotion(Output o) { return o >= Output::PointerX && o <= Output::HWheel; }
inline bool IsButton(Output o) { return o >= Output::ButtonLeft && o <= Output::ButtonMiddle; }
inline bool IsAxis(Output o) { return o >= Output::AxisX; }
platform::MouseButton ButtonOf(Output o);
platform::JoystickAxis AxisOf(Output o);

struct Calibration {
    int lowMv = 0;
    int highMv = 5000;
    int centreMv = 0;  // the low end when the file has none
    int deadZoneMv = 0;
    int curve = 100;  // exponent in hundredths
    bool invert = false;
};

// Where a reading stands between the centre and the end it is on, beyond
// the dead zone and through the curve: -1 (the low end) .. 1 (the high end),
// 0 in the dead zone; the ends hold beyond them. Inverted, the sign turns.
double Deflection(const Calibration& c, double millivolts);

// The axis value for a reading: the low end gives Joystick::kMin, the high
// end kMax and the centre 0. A centre at either end (a pedal, the default)
// has no middle: the whole range goes onto the axis' whole range, with the
// dead zone at the resting end.
int AxisValue(const Calibration& c, double millivolts);

// How long motion goes on from the latest reading without a newer one.
inline constexpr platform::Clock::duration kMotionStale = std::chrono::milliseconds(500);

// Motion between readings: each reading sets a speed (units a second), and
// the steps between readings move by that speed over the time that passed,
// whole units at a time, the fractions carried to the next step. Nothing
// moves on a reading older than kMotionStale.
class Motion {
public:
    // A reading at `at` asks for `perSecond` from now on; the time since the
    // last step goes at the speed before it.
    void Reading(double perSecond, platform::Clock::duration at);
    // The whole units due at `now` since the last step.
    int Step(platform::Clock::duration now);
    // Whether a step at `now` or later can still move.
    bool Moving(platform::Clock::duration now) const;
    // Nothing moves until the next reading.
    void Stop();

private:
    void Advance(platform::Clock::duration to);

    double speed_ = 0;
    double carry_ = 0;
    double due_ = 0;  // units advanced but not yet taken by Step
    platform::Clock::duration readingAt_{};
    platform::Clock::duration doneTo_{};  // time already turned into units
};

}  // namespace actions
