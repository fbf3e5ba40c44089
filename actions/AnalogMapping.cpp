/*
 * Maps a channel's output name to its kind and to the button or joystick axis it drives, and turns
 * a calibrated millivolt reading into a signed deflection or an axis value. Deflection measures
 * from the clamped centre toward whichever end the reading lies on. AxisValue uses it directly
 * when the centre lies strictly inside the range, and otherwise measures from a resting end.
 * Motion accumulates speed times elapsed time in due_, and Step hands out whole units while
 * keeping the fraction in carry_.
 */
#include "actions/AnalogMapping.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <utility>

namespace actions {
namespace {

// Listed in enum order, so OutputName can index this table by the enum's value; reordering either
// one means reordering the other.
constexpr std::array<std::pair<Output, const char*>, 16> kNames{{
    {Output::Keys, "keys"},
    {Output::PointerX, "pointer-x"},
    {Output::PointerY, "pointer-y"},
    {Output::Wheel, "wheel"},
    {Output::HWheel, "hwheel"},
    {Output::ButtonLeft, "button-left"},
    {Output::ButtonRight, "button-right"},
    {Output::ButtonMiddle, "button-middle"},
    {Output::AxisX, "axis-x"},
    {Output::AxisY, "axis-y"},
    {Output::AxisZ, "axis-z"},
    {Output::AxisRx, "axis-rx"},
    {Output::AxisRy, "axis-ry"},
    {Output::AxisRz, "axis-rz"},
    {Output::Throttle, "throttle"},
    {Output::Rudder, "rudder"},
}};

// The exponent is curve/100: with curve 200 a half deflection gives 0.25, with curve 50 about
// 0.71.
double Curved(double f, int curve) {
    // A curve of 0 or less would make every deflection full.
    return std::pow(f, std::max(curve, 1) / 100.0);
}

}  // namespace

std::optional<Output> ParseOutput(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    std::string word = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const auto& [output, name] : kNames)
        if (word == name) return output;
    return std::nullopt;
}

const char* OutputName(Output output) { return kNames[static_cast<size_t>(output)].second; }

std::string OutputNames() {
    std::string names;
    for (const auto& entry : kNames) names += (names.empty() ? "" : ", ") + std::string(entry.second);
    return names;
}

platform::MouseButton ButtonOf(Output o) {
    if (o == Output::ButtonRight) return platform::MouseButton::Right;
    if (o == Output::ButtonMiddle) return platform::MouseButton::Middle;
    return platform::MouseButton::Left;
}

platform::JoystickAxis AxisOf(Output o) {
    // Counts from AxisX, so AxisX gives 0, AxisY 1 and so on up to Rudder's 7.
    return static_cast<platform::JoystickAxis>(static_cast<int>(o) - static_cast<int>(Output::AxisX));
}

double Deflection(const Calibration& c, double millivolts) {
    // For example, with low 0, high 5000, centre 2500 and dead zone 100, a reading of 3800 mV is
    // 1300 past the centre: 1200 beyond the dead zone over a span of 2400, so 0.5 before the
    // curve.
    const double low = std::min(c.lowMv, c.highMv), high = std::max(c.lowMv, c.highMv);
    const double centre = std::clamp<double>(c.centreMv, low, high);
    const double dead = std::max(c.deadZoneMv, 0);
    const double d = millivolts - centre;
    if (std::abs(d) <= dead) return 0;
    const double span = (d > 0 ? high - centre : centre - low) - dead;
    // A centre sitting on the end the reading is on leaves no span, and the result is then 0
    // rather than a division by zero.
    if (span <= 0) return 0;
    double f = Curved(std::min((std::abs(d) - dead) / span, 1.0), c.curve);
    if (d < 0) f = -f;
    // Wired the other way round (low above high) reads as inverted.
    return (c.invert != (c.lowMv > c.highMv)) ? -f : f;
}

int AxisValue(const Calibration& c, double millivolts) {
    using platform::Joystick;
    const double low = std::min(c.lowMv, c.highMv), high = std::max(c.lowMv, c.highMv);
    // The check is strict, so a centre exactly on either end takes the resting-end path below.
    if (c.centreMv > low && c.centreMv < high)
        return static_cast<int>(std::lround(Deflection(c, millivolts) * Joystick::kMax));
    // No middle: the resting end is where the centre is.
    Calibration rest = c;
    const bool restsHigh = c.centreMv >= high && high > low;
    // With low 0, high 5000 and centre 0, a reading of 2500 has a deflection of 0.5 and lands
    // halfway between kMin and kMax.
    rest.centreMv = static_cast<int>(restsHigh ? high : low);
    double f = std::abs(Deflection(rest, millivolts));  // 0 at rest .. 1 at the far end
    if (c.invert) f = 1 - f;
    return static_cast<int>(std::lround(Joystick::kMin + f * (Joystick::kMax - Joystick::kMin)));
}

void Motion::Advance(platform::Clock::duration to) {
    // Time past the staleness limit is never counted, so motion ends 500 ms after the latest
    // reading even while steps go on; doneTo_ only moves forward.
    const auto end = std::min(to, readingAt_ + kMotionStale);
    if (end > doneTo_) due_ += speed_ * std::chrono::duration<double>(end - doneTo_).count();
    doneTo_ = std::max(doneTo_, to);
}

void Motion::Reading(double perSecond, platform::Clock::duration at) {
    // Settles the old speed up to this moment before the new speed takes over.
    Advance(at);
    speed_ = perSecond;
    readingAt_ = at;
    doneTo_ = at;
}

int Motion::Step(platform::Clock::duration now) {
    Advance(now);
    const double total = due_ + carry_;
    // Sums of fractions land a hair below the whole unit they make.
    const double whole = std::trunc(total + std::copysign(1e-9, total));
    carry_ = total - whole;
    due_ = 0;
    return static_cast<int>(whole);
}

bool Motion::Moving(platform::Clock::duration now) const {
    return speed_ != 0 && now < readingAt_ + kMotionStale;
}

void Motion::Stop() {
    speed_ = 0;
    carry_ = 0;
    due_ = 0;
}

}  // namespace actions
