// Channels that drive the pointer, the wheel, a mouse button or a joystick
// axis instead of typing keys (QYRZTKEmuOutputN and its calibration keys,
// read at every reading as the channel actions read theirs). The pointer and
// the wheel move between readings on a timer of the dialog's own, so that
// motion is smooth whatever the poll rate; buttons follow the channel's
// threshold, band, debounce and mode. Our own window in front stops none of
// it: for some users the channel is the only way to reach Stop.
#pragma once

#include "actions/AnalogMapping.h"
#include "actions/ChannelSettings.h"
#include "platform/Afx.h"
#include "platform/Clock.h"

#include <array>
#include <optional>
#include <string>

namespace actions {

inline constexpr UINT_PTR MOTION_TIMER_ID = 102;
// Above 60 steps a second.
inline constexpr UINT kMotionStepMs = 15;

std::string OutputKey(int channel);
std::string LowMilliVoltsKey(int channel);
std::string HighMilliVoltsKey(int channel);
std::string CentreMilliVoltsKey(int channel);
std::string DeadZoneKey(int channel);
std::string CurveKey(int channel);
std::string SpeedKey(int channel);
std::string InvertKey(int channel);

struct OutputSettings {
    std::string name;  // as the file has it
    Output output = Output::Keys;
    Calibration calibration;
    int speed = 0;  // pixels or notches a second at full deflection
};

// The output keys of one channel; a channel without them (or with an output
// no one knows, said once on standard error by the caller) types keys.
OutputSettings ReadOutputSettings(int channel);

// Why the keys chosen brought no pointer or no joystick (empty: they bring
// none), for what a channel that drives one says. Set by the launcher.
void SetMissingOutputReasons(std::string pointer, std::string joystick);

class AnalogOutputs {
public:
    // `wnd` runs the motion timer.
    explicit AnalogOutputs(CWnd& wnd) : wnd_(wnd) {}
    ~AnalogOutputs();
    AnalogOutputs(const AnalogOutputs&) = delete;
    AnalogOutputs& operator=(const AnalogOutputs&) = delete;

    // A good reading: every channel whose output is not keys does its part.
    // Returns the channels that are not to type (bit n-1 for channel n).
    unsigned Reading(const float (&volts)[8]);
    // From the timer handler: true when the tick was the motion's.
    bool OnTimer(UINT_PTR nIDEvent);
    // Stop, Run and the dialog's end: motion stops, buttons come up, and
    // every channel starts inactive.
    void Stop();

    bool holding(int channel) const { return channels_[static_cast<size_t>(channel - 1)].held; }

private:
    struct Channel {
        Output output = Output::Keys;
        std::string said;  // what standard error was told of this channel, not told again
        bool active = false;
        int disagreeing = 0;
        bool held = false;
        platform::MouseButton button = platform::MouseButton::Left;
        Motion motion;
    };

    void Button(Channel& ch, const ChannelSettings& s, float volts);
    void ReleaseButton(Channel& ch);
    void StepMotion(platform::Clock::duration now);
    void Say(int channel, Channel& ch, const std::string& text);
    void ArmTimer(bool on);

    CWnd& wnd_;
    std::array<Channel, 8> channels_;
    std::optional<std::string> profile_;  // the one on at the last reading
    platform::Clock::duration lastReading_{};
    bool timer_ = false;
};

}  // namespace actions
