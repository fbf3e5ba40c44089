// The mapping from a reading to a deflection or an axis value, and the
// motion between readings: tables on a clock of plain numbers.
#include "actions/AnalogMapping.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using actions::Calibration;
using actions::Motion;
using std::chrono::milliseconds;
constexpr int kMin = platform::Joystick::kMin, kMax = platform::Joystick::kMax;

TEST(AnalogMapping, OutputNames) {
    EXPECT_EQ(actions::ParseOutput("pointer-x"), actions::Output::PointerX);
    EXPECT_EQ(actions::ParseOutput(" Button-Left "), actions::Output::ButtonLeft);
    EXPECT_EQ(actions::ParseOutput("rudder"), actions::Output::Rudder);
    EXPECT_EQ(actions::ParseOutput("keys"), actions::Output::Keys);
    EXPECT_FALSE(actions::ParseOutput("pointer_x"));
    EXPECT_FALSE(actions::ParseOutput(""));
    for (int o = 0; o <= static_cast<int>(actions::Output::Rudder); ++o) {
        const auto output = static_cast<actions::Output>(o);
        EXPECT_EQ(actions::ParseOutput(actions::OutputName(output)), output);
    }
    EXPECT_EQ(actions::AxisOf(actions::Output::Rudder), platform::JoystickAxis::Rudder);
    EXPECT_EQ(actions::AxisOf(actions::Output::AxisX), platform::JoystickAxis::X);
}

TEST(AnalogMapping, Deflection) {
    const Calibration pedal{};  // 0..5000, resting at 0
    const Calibration stick{.lowMv = 0, .highMv = 5000, .centreMv = 2500, .deadZoneMv = 100};
    Calibration square = stick;
    square.curve = 200;
    Calibration inverted = stick;
    inverted.invert = true;
    const Calibration reversed{.lowMv = 4600, .highMv = 400, .centreMv = 400};
    struct Case {
        const char* name;
        Calibration c;
        double mv, want;
    } const cases[] = {
        {"pedal at rest", pedal, 0, 0},
        {"pedal half way", pedal, 2500, 0.5},
        {"pedal full", pedal, 5000, 1},
        {"pedal beyond its end holds the end", pedal, 5200, 1},
        {"stick at its centre", stick, 2500, 0},
        {"stick inside the dead zone", stick, 2599, 0},
        {"stick at the dead zone's edge", stick, 2400, 0},
        {"stick half way up, counted from the dead zone", stick, 3800, 0.5},
        {"stick half way down", stick, 1200, -0.5},
        {"stick full down", stick, 0, -1},
        {"square curve is fine near the centre", square, 3800, 0.25},
        {"square curve keeps the sign", square, 1200, -0.25},
        {"square curve reaches the end", square, 5000, 1},
        {"inverted", inverted, 5000, -1},
        {"wired with low above high turns round", reversed, 4600, -1},
    };
    for (const Case& c : cases) EXPECT_NEAR(actions::Deflection(c.c, c.mv), c.want, 1e-9) << c.name;
}

TEST(AnalogMapping, AxisValue) {
    const Calibration stick{.lowMv = 500, .highMv = 4500, .centreMv = 2500, .deadZoneMv = 50};
    const Calibration pedal{.lowMv = 400, .highMv = 4600, .centreMv = 400};
    Calibration pedalInverted = pedal;
    pedalInverted.invert = true;
    const Calibration restsHigh{.lowMv = 400, .highMv = 4600, .centreMv = 4600};
    Calibration pedalDead = pedal;
    pedalDead.deadZoneMv = 200;
    struct Case {
        const char* name;
        Calibration c;
        double mv;
        int want;
    } const cases[] = {
        {"stick low", stick, 500, kMin},
        {"stick centre", stick, 2500, 0},
        {"stick in the dead zone", stick, 2540, 0},
        {"stick high", stick, 4500, kMax},
        {"stick beyond high", stick, 5000, kMax},
        {"pedal released: the axis' low end", pedal, 400, kMin},
        {"pedal below its range", pedal, 0, kMin},
        {"pedal half way: the axis' middle", pedal, 2500, 0},
        {"pedal pressed", pedal, 4600, kMax},
        {"pedal inverted, released", pedalInverted, 400, kMax},
        {"pedal inverted, pressed", pedalInverted, 4600, kMin},
        {"resting at the high end", restsHigh, 4600, kMin},
        {"resting at the high end, pressed", restsHigh, 400, kMax},
        {"pedal's dead zone at rest", pedalDead, 600, kMin},
    };
    for (const Case& c : cases) EXPECT_EQ(actions::AxisValue(c.c, c.mv), c.want) << c.name;
}

// Steps every `stepMs` from `fromMs` to `toMs`, and what they moved in all.
long long Steps(Motion& m, int fromMs, int toMs, int stepMs, int* steps = nullptr) {
    long long moved = 0;
    for (int t = fromMs + stepMs; t <= toMs; t += stepMs) {
        const int step = m.Step(milliseconds(t));
        moved += step;
        if (steps && step) ++*steps;
    }
    return moved;
}

TEST(AnalogMotion, MovesTheSpeedTimesTheTimeWithNothingLost) {
    struct Case {
        const char* name;
        double speed;
        int stepMs;
        long long want;  // after 400 ms
    } const cases[] = {
        {"whole units a step", 100, 10, 40},
        {"a unit and a half a step", 100, 15, 39},  // the last step is at 390 ms
        {"less than a unit a step", 7.5, 16, 3},    // 25 steps of 0.12
        {"backwards", -250, 20, -100},
        {"a wheel in 1/120 notch", 10 * 120, 16, 480},
    };
    for (const Case& c : cases) {
        Motion m;
        m.Reading(c.speed, milliseconds(0));
        EXPECT_EQ(Steps(m, 0, 400, c.stepMs), c.want) << c.name;
    }
}

TEST(AnalogMotion, ReadingsChangeTheSpeedAtTheirTime) {
    Motion m;
    m.Reading(100, milliseconds(0));
    EXPECT_EQ(Steps(m, 0, 150, 15), 15);
    // The 50 ms since the last step still go at the old speed.
    m.Reading(-100, milliseconds(200));
    EXPECT_EQ(m.Step(milliseconds(200)), 5);
    EXPECT_EQ(Steps(m, 200, 400, 20), -20);
    m.Reading(0, milliseconds(400));
    EXPECT_FALSE(m.Moving(milliseconds(400)));
    EXPECT_EQ(Steps(m, 400, 600, 20), 0);
}

TEST(AnalogMotion, StopsWhenTheReadingIsOlderThanHalfASecond) {
    Motion m;
    m.Reading(100, milliseconds(1000));
    EXPECT_TRUE(m.Moving(milliseconds(1499)));
    EXPECT_FALSE(m.Moving(milliseconds(1500)));
    // A late step gets only what the reading's half second owed, once.
    EXPECT_EQ(m.Step(milliseconds(3000)), 50);
    EXPECT_EQ(m.Step(milliseconds(4000)), 0);
    // A new reading goes on from its own time, not from the last one's.
    m.Reading(100, milliseconds(5000));
    EXPECT_EQ(Steps(m, 5000, 5100, 10), 10);
    m.Stop();
    EXPECT_EQ(m.Step(milliseconds(5200)), 0);
}

}  // namespace
