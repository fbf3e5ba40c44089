/*
 * Drives the pointer, the wheel, mouse buttons and a virtual joystick from channel voltages, as
 * each channel's output setting says, keeping each channel's state between readings. Reading runs
 * once per module reading. It restarts everything on a profile switch and rereads each channel's
 * settings. It then sends axis values at once, runs button channels through a debounced threshold
 * with a band, and gives motion channels a new speed. StepMotion moves by what is due and keeps
 * the motion timer armed while anything can still move or a button is held. OnTimer keeps stepping
 * between readings and lets go of everything when readings stop.
 */
#include "actions/AnalogOutputs.h"

#include "acquisition/Profiles.h"
#include "acquisition/Settings.h"
#include "actions/ChannelActions.h"
#include "platform/Pointer.h"
#include "platform/Report.h"
#include "platform/Services.h"

#include <cmath>
#include <utility>

namespace actions {
namespace {

// For example, Key("Speed", 3) gives "QYRZTKEmuSpeed3".
std::string Key(const char* name, int channel) {
    return std::string("QYRZTKEmu") + name + std::to_string(channel);
}

constexpr int kWheelUnit = 120;  // a notch, in the pointer's wheel unit

}  // namespace

std::string OutputKey(int channel) { return Key("Output", channel); }
std::string LowMilliVoltsKey(int channel) { return Key("LowMilliVolts", channel); }
std::string HighMilliVoltsKey(int channel) { return Key("HighMilliVolts", channel); }
std::string CentreMilliVoltsKey(int channel) { return Key("CentreMilliVolts", channel); }
std::string DeadZoneKey(int channel) { return Key("DeadZone", channel); }
std::string CurveKey(int channel) { return Key("Curve", channel); }
std::string SpeedKey(int channel) { return Key("Speed", channel); }
std::string InvertKey(int channel) { return Key("Invert", channel); }

OutputSettings ReadOutputSettings(int channel) {
    OutputSettings s;
    // The output name is read from the main section only, while the calibration keys below go
    // through the active profile.
    s.name = AfxGetApp()->GetProfileString(kSettingsSection, OutputKey(channel).c_str(), "");
    // An unknown name falls back to keys; the raw name is kept so Reading can report it.
    s.output = ParseOutput(s.name).value_or(Output::Keys);
    if (s.output == Output::Keys) return s;
    Calibration& c = s.calibration;
    c.lowMv = ReadSetting(LowMilliVoltsKey(channel), 0);
    c.highMv = ReadSetting(HighMilliVoltsKey(channel), 5000);
    // The centre defaults to the low end just read, which makes a channel without a centre a
    // resting-end axis.
    c.centreMv = ReadSetting(CentreMilliVoltsKey(channel), c.lowMv);
    c.deadZoneMv = ReadSetting(DeadZoneKey(channel), 0);
    c.curve = ReadSetting(CurveKey(channel), 100);
    c.invert = ReadSetting(InvertKey(channel), 0) == 1;
    const bool wheel = s.output == Output::Wheel || s.output == Output::HWheel;
    // The default speed is 10 notches a second for wheels and 800 units a second for the pointer.
    s.speed = ReadSetting(SpeedKey(channel), wheel ? 10 : 800);
    return s;
}

AnalogOutputs::~AnalogOutputs() {
    // The window and its timers are going: only the buttons are left to do.
    for (Channel& ch : channels_) ReleaseButton(ch);
}

namespace {
std::string g_noPointer, g_noJoystick;
}  // namespace

// These texts replace the default "does nothing" reasons; an empty text keeps the default.
void SetMissingOutputReasons(std::string pointer, std::string joystick) {
    g_noPointer = std::move(pointer);
    g_noJoystick = std::move(joystick);
}

void AnalogOutputs::Say(int channel, Channel& ch, const std::string& text) {
    // Reports only when the message changes, so a steady state is reported once; an empty text
    // clears the stored message without reporting.
    if (text == ch.said) return;
    ch.said = text;
    if (!text.empty()) platform::report("channel " + std::to_string(channel) + " " + text);
}

unsigned AnalogOutputs::Reading(const float (&volts)[8]) {
    // A profile switch lets go of everything held, as it does for keys, and
    // the channels start over inactive.
    std::string profile = profiles::Active();
    // The first reading only records the profile; Stop runs only on an actual change.
    if (profile_ && *profile_ != profile) Stop();
    profile_ = std::move(profile);
    const auto now = platform::clock().now();
    lastReading_ = now;
    unsigned taken = 0;
    for (int channel = 1; channel <= 8; ++channel) {
        Channel& ch = channels_[static_cast<size_t>(channel - 1)];
        const OutputSettings s = ReadOutputSettings(channel);
        if (s.output != ch.output) {
            // A new output starts from nothing: the old one lets go first.
            ReleaseButton(ch);
            ch.motion.Stop();
            ch.active = false;
            ch.disagreeing = 0;
            ch.output = s.output;
        }
        if (s.output == Output::Keys) {
            // A blank or known name types keys silently; an unknown name is reported along with
            // the valid names.
            Say(channel, ch,
                s.name.empty() || ParseOutput(s.name)
                    ? ""
                    : "types keys: its output \"" + s.name + "\" is none of " + OutputNames());
            continue;
        }
        // The returned mask has bit channel-1 set for each channel not typing keys, including
        // those that do nothing for lack of a service; channels 1 and 3 give 5.
        taken |= 1U << (channel - 1);
        // Converts to millivolts, the calibration's unit: 2.5 V becomes 2500 mV.
        const double mv = static_cast<double>(volts[channel - 1]) * 1000.0;
        if (IsAxis(s.output)) {
            if (!platform::hasService<platform::Joystick>()) {
                Say(channel, ch,
                    "does nothing: " + (g_noJoystick.empty()
                                            ? std::string("there is no virtual joystick on this system")
                                            : g_noJoystick));
                continue;
            }
            Say(channel, ch, "");
            platform::service<platform::Joystick>().axis(AxisOf(s.output), AxisValue(s.calibration, mv));
            continue;
        }
        if (!platform::hasService<platform::Pointer>()) {
            Say(channel, ch,
                "does nothing: " +
                    (g_noPointer.empty() ? std::string("the keys chosen bring no pointer") : g_noPointer));
            continue;
        }
        Say(channel, ch, "");
        if (IsButton(s.output)) {
            // The button is set only while not held, so a press and its release always name the
            // same button.
            if (!ch.held) ch.button = ButtonOf(s.output);
            Button(ch, ReadChannelSettings(channel, ReadChannelRule(channel)), volts[channel - 1]);
        } else {
            const double unit = s.output == Output::Wheel || s.output == Output::HWheel ? kWheelUnit : 1;
            // Deflection scales the speed, and wheels count in 120ths of a notch, so a deflection
            // of 0.5 at speed 10 asks for 600 wheel units a second.
            ch.motion.Reading(Deflection(s.calibration, mv) * s.speed * unit, now);
        }
    }
    // What the old speeds owed up to this reading goes out before the new ones.
    StepMotion(now);
    return taken;
}

void AnalogOutputs::Button(Channel& ch, const ChannelSettings& s, float volts) {
    // The channel actions' comparison: becoming active is the rule's own,
    // staying active lasts until the reading is back beyond the band.
    const double v = volts;
    bool wants;
    if (s.direction == 0)
        wants = v > static_cast<double>(ch.active ? s.thresholdMv - s.bandMv : s.thresholdMv) / 1000.0;
    else
        wants = v < static_cast<double>(ch.active ? s.thresholdMv + s.bandMv : s.thresholdMv) / 1000.0;
    if (wants == ch.active) {
        ch.disagreeing = 0;
        return;
    }
    // A change must last for debounce readings in a row, and any agreeing reading resets the
    // count; a debounce of 0 or 1 takes effect at once.
    if (++ch.disagreeing < s.debounce) return;
    ch.disagreeing = 0;
    ch.active = wants;
    auto& pointer = platform::service<platform::Pointer>();
    // Hold mode keeps the button down while active; any other mode clicks once on becoming active
    // and does nothing on becoming inactive.
    if (s.mode == kHold) {
        if (ch.active) {
            pointer.button(ch.button, true);
            ch.held = true;
        } else {
            ReleaseButton(ch);
        }
    } else if (ch.active) {
        pointer.button(ch.button, true);
        pointer.button(ch.button, false);
    }
}

void AnalogOutputs::ReleaseButton(Channel& ch) {
    if (!ch.held) return;
    ch.held = false;
    // The held flag clears even without a pointer, so the release is never retried.
    if (platform::hasService<platform::Pointer>())
        platform::service<platform::Pointer>().button(ch.button, false);
}

void AnalogOutputs::StepMotion(platform::Clock::duration now) {
    int dx = 0, dy = 0, wheel = 0, hwheel = 0;
    bool going = false;
    for (Channel& ch : channels_) {
        if (!IsMotion(ch.output)) {
            // A held button keeps the timer running, so OnTimer can release it when readings stop.
            going = going || ch.held;
            continue;
        }
        const int step = ch.motion.Step(now);
        going = going || ch.motion.Moving(now);
        switch (ch.output) {
            case Output::PointerX: dx += step; break;
            case Output::PointerY: dy += step; break;
            case Output::Wheel: wheel += step; break;
            case Output::HWheel: hwheel += step; break;
            default: break;
        }
    }
    // Steps from all channels are summed, so at most one move call and one wheel call go out per
    // step.
    if ((dx || dy || wheel || hwheel) && platform::hasService<platform::Pointer>()) {
        auto& pointer = platform::service<platform::Pointer>();
        if (dx || dy) pointer.move(dx, dy);
        if (wheel || hwheel) pointer.wheel(wheel, hwheel);
    }
    ArmTimer(going);
}

bool AnalogOutputs::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent != MOTION_TIMER_ID) return false;
    const auto now = platform::clock().now();
    // After kNoReadingRelease without a reading, every channel is reset as on a profile switch.
    if (now - lastReading_ >= kNoReadingRelease) {
        // The module went quiet: nothing is left moving or down.
        for (Channel& ch : channels_) {
            ReleaseButton(ch);
            ch.motion.Stop();
            ch.active = false;
            ch.disagreeing = 0;
        }
    }
    // Stepping after the reset finds nothing moving or held, which lets ArmTimer stop the timer.
    StepMotion(now);
    return true;
}

void AnalogOutputs::Stop() {
    for (Channel& ch : channels_) {
        ReleaseButton(ch);
        ch.motion.Stop();
        ch.active = false;
        ch.disagreeing = 0;
    }
    ArmTimer(false);
}

void AnalogOutputs::ArmTimer(bool on) {
    // Only a change reaches the window, so repeated calls neither restart the timer nor kill it
    // twice.
    if (on == timer_) return;
    timer_ = on;
    if (on)
        wnd_.SetTimer(MOTION_TIMER_ID, kMotionStepMs);
    else
        wnd_.KillTimer(MOTION_TIMER_ID);
}

}  // namespace actions
