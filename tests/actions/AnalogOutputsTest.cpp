// Channels that drive the pointer, the wheel, buttons and axes, through the
// whole poll cycle: a real settings file, the simulated module, the virtual
// clock, and the recording keyboard, pointer and joystick on one trace.
#include "tests/acquisition/ChannelRunFixture.h"

#include "actions/AnalogOutputs.h"
#include "platform/WindowTimers.h"
#include "platform/sim/FakeDesktop.h"
#include "platform/sim/TracePointer.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace {

using testing::ElementsAre;
using Lines = std::vector<std::string>;

class AnalogOutputsTest : public ChannelRunTest {
protected:
    // Ten readings a second, channel 1 at `raw` for `ms`.
    void hold(std::uint16_t raw, int ms) {
        module.setRaw(only(1, raw));
        runMs(ms);
    }
    Lines pointerLines() {
        Lines out;
        for (const std::string& l : takeTrace()) {
            if (l.rfind("pointer", 0) == 0 || l.rfind("joystick", 0) == 0 || l.rfind("keybd", 0) == 0)
                out.push_back(l);
        }
        return out;
    }
    static int count(const Lines& lines, const std::string& prefix) {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                              [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

    sim::TracePointer pointer{trace};
    sim::TraceJoystick joystick{trace};
    testsupport::Services outputs{pointer, joystick};
};

constexpr const char* kStick =
    "QYRZTKEmuRate=10\nQYRZTKEmuOutput1=pointer-x\nQYRZTKEmuCentreMilliVolts1=2500\n"
    "QYRZTKEmuDeadZone1=100\nQYRZTKEmuSpeed1=400\n";

TEST_F(AnalogOutputsTest, PointerMovesBySpeedAndDeflectionSmoothlyAndTypesNothing) {
    // The standard link's fixed wait holds the dialog's thread 50 ms a
    // reading, and no step can be made in it; the fast link waits no longer
    // than the answer takes.
    dlg.m_fastLink.SetForRun(true);
    module.setChipTimer(true);
    start(kStick);
    struct Case {
        const char* name;
        std::uint16_t raw;
        long long perSecond;
    } const cases[] = {
        {"full up", 1023, 400},    {"full down", 0, -400},
        {"at the centre", 512, 0}, {"inside the dead zone", 530, 0},  // 2590 mV
        {"half way", 767, 191},  // 3749 mV: 0.479 of the way beyond the dead zone
    };
    for (const Case& c : cases) {
        hold(c.raw, 1000);  // the speed of this reading from the first tick on
        pointer.x = 0;
        takeTrace();
        hold(c.raw, 1000);
        const Lines lines = pointerLines();
        EXPECT_NEAR(pointer.x, c.perSecond, 1) << c.name;
        EXPECT_EQ(pointer.y, 0) << c.name;
        EXPECT_EQ(count(lines, "keybd_event"), 0) << c.name;
        if (c.perSecond) {
            EXPECT_GE(count(lines, "pointer move"), 60) << c.name << ": steps a second";
        } else {
            EXPECT_EQ(count(lines, "pointer move"), 0) << c.name;
        }
    }
}

TEST_F(AnalogOutputsTest, MotionStopsWhenTheModuleGoesQuietAndOnStop) {
    start(kStick);
    hold(1023, 500);
    module.setReplyFault(sim::ReplyFault::NoAnswer);
    pointer.x = 0;
    runMs(2000);
    // At most the half second after the last reading, then nothing.
    EXPECT_LE(pointer.x, 200);
    EXPECT_FALSE(WindowHasTimer(dlg, actions::MOTION_TIMER_ID));
    module.setReplyFault(sim::ReplyFault::None);
    hold(1023, 500);
    EXPECT_TRUE(WindowHasTimer(dlg, actions::MOTION_TIMER_ID));
    dlg.ClickRadio(IDC_STOP);
    EXPECT_FALSE(WindowHasTimer(dlg, actions::MOTION_TIMER_ID));
    pointer.x = 0;
    runMs(1000);
    EXPECT_EQ(pointer.x, 0);
}

TEST_F(AnalogOutputsTest, WheelInNotchesASecond) {
    start(
        "QYRZTKEmuRate=10\nQYRZTKEmuOutput1=wheel\nQYRZTKEmuInvert1=1\n"
        "QYRZTKEmuOutput2=hwheel\nQYRZTKEmuSpeed2=4\n");
    module.setRaw(sim::Reading{1023, 1023});
    runMs(1000);
    pointer.wheelV = pointer.wheelH = 0;
    runMs(1000);
    EXPECT_NEAR(pointer.wheelV, -10 * 120, 2);  // inverted: down
    EXPECT_NEAR(pointer.wheelH, 4 * 120, 2);
}

TEST_F(AnalogOutputsTest, HeldButtonIsADragAndComesUpOnEveryEnding) {
    // Above 3 V, a band of 200 mV, two readings to change.
    const std::string settings =
        "QYRZTKEmuRate=10\nQYRZTKEmuOutput1=button-left\nQYRZTKEmuMode1=2\nQYRZTKEmuHysteresis1=200\n"
        "QYRZTKEmuDebounce1=2\n";
    start(settings);
    hold(700, 100);
    EXPECT_THAT(pointerLines(), ElementsAre());
    hold(700, 300);
    EXPECT_THAT(pointerLines(), ElementsAre("pointer button left down"));
    hold(580, 500);  // inside the band: still down
    EXPECT_THAT(pointerLines(), ElementsAre());
    hold(0, 500);
    EXPECT_THAT(pointerLines(), ElementsAre("pointer button left up"));

    // The module going quiet, Stop, and the output changed under the hold.
    hold(700, 300);
    module.setReplyFault(sim::ReplyFault::NoAnswer);
    runMs(400);
    EXPECT_THAT(pointerLines(), ElementsAre("pointer button left down"));
    runMs(200);
    EXPECT_THAT(pointerLines(), ElementsAre("pointer button left up"));
    module.setReplyFault(sim::ReplyFault::None);
    hold(700, 300);
    dlg.ClickRadio(IDC_STOP);
    EXPECT_THAT(pointerLines(), ElementsAre("pointer button left down", "pointer button left up"));
    dlg.ClickRadio(IDC_RUN);
    hold(700, 300);
    writeSettings("[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\nQYRZTKEmuOutput1=button-right\nQYRZTKEmuMode1=2\n");
    runMs(100);
    EXPECT_THAT(pointerLines(), ElementsAre("pointer button left down", "pointer button left up",
                                            "pointer button right down"));

    // A profile switch lets go, though the new profile drives the same button;
    // the channel starts over and the next reading beyond takes it down again.
    writeSettings(
        "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\nQYRZTKEmuOutput1=button-right\nQYRZTKEmuMode1=2\n"
        "QYRZTKEmuProfile=Drag\n[MyQYRZTKEmuAp Profile Drag]\nQYRZTKEmuDebounce1=1\n");
    runMs(100);
    EXPECT_THAT(pointerLines(), ElementsAre("pointer button right up", "pointer button right down"));
}

TEST_F(AnalogOutputsTest, TheDialogsEndReleasesTheButton) {
    {
        CMainDialog other;
        writeSettings("[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\nQYRZTKEmuOutput1=button-right\nQYRZTKEmuMode1=2\n");
        host.Create(other);
        other.ClickRadio(IDC_RUN);
        hold(700, 300);
        host.Destroy(other);
    }
    EXPECT_THAT(pointerLines(), ElementsAre("pointer button right down", "pointer button right up"));
}

TEST_F(AnalogOutputsTest, ClickOncePerCrossingInModesZeroAndOne) {
    for (const char* mode : {"0", "1"}) {
        start(std::string("QYRZTKEmuRate=10\nQYRZTKEmuOutput1=button-middle\nQYRZTKEmuMode1=") + mode + "\n");
        hold(700, 500);
        hold(0, 300);
        hold(700, 300);
        EXPECT_THAT(pointerLines(), ElementsAre("pointer button middle down", "pointer button middle up",
                                                "pointer button middle down", "pointer button middle up"))
            << "mode " << mode;
        dlg.ClickRadio(IDC_STOP);
        host.Destroy(dlg);
    }
}

TEST_F(AnalogOutputsTest, PointerGoesOnWhileOurWindowIsInFrontAndKeysPause) {
    sim::FakeDesktop desktop;
    platform::ScopedService<platform::Desktop> scope{desktop};
    const HWND ours = desktop.AddWindow("Telvanor", "#32770");
    desktop.SetProcess(ours, sim::FakeDesktop::kOwnProcess);
    desktop.Focus(ours);
    start(std::string(kStick) + "QYRZTKEmuKey2=97\n");
    module.setRaw(sim::Reading{1023, 1023});
    runMs(1000);
    const Lines lines = pointerLines();
    EXPECT_GT(count(lines, "pointer move"), 0);
    EXPECT_EQ(count(lines, "keybd_event"), 0);
}

TEST_F(AnalogOutputsTest, AxesFollowTheReading) {
    start(
        "QYRZTKEmuRate=10\nQYRZTKEmuOutput1=throttle\nQYRZTKEmuLowMilliVolts1=400\n"
        "QYRZTKEmuHighMilliVolts1=4600\nQYRZTKEmuOutput2=axis-x\nQYRZTKEmuCentreMilliVolts2=2500\n");
    module.setRaw(sim::Reading{81, 0});  // just below 0.4 V, 0 V
    runMs(100);
    EXPECT_EQ(joystick.axes[6], platform::Joystick::kMin);
    EXPECT_EQ(joystick.axes[0], platform::Joystick::kMin);
    module.setRaw(sim::Reading{1023, 512});
    runMs(100);
    EXPECT_EQ(joystick.axes[6], platform::Joystick::kMax);
    EXPECT_NEAR(joystick.axes[0], 0, 40);  // 2502 mV
    EXPECT_EQ(count(pointerLines(), "keybd_event"), 0);
}

TEST_F(AnalogOutputsTest, UnknownOutputTypesKeysAsBefore) {
    // "keys" written out, a name no one knows, and no key at all type the same.
    std::vector<Lines> typed;
    for (const char* output : {"", "QYRZTKEmuOutput1=keys\n", "QYRZTKEmuOutput1=pointer_x\n"}) {
        start(std::string("QYRZTKEmuKey1=97\n") + output);
        typed.push_back({reading(700), reading(0), reading(700)});
        dlg.ClickRadio(IDC_STOP);
        host.Destroy(dlg);
    }
    EXPECT_THAT(typed[0], ElementsAre("A .", "", "A ."));
    EXPECT_EQ(typed[1], typed[0]);
    EXPECT_EQ(typed[2], typed[0]);
}

}  // namespace
