// Times and zones of a channel, on replay files whose time column is the
// clock: one row per poll tick, whatever the rate.
#include "tests/acquisition/ChannelRunFixture.h"

#include "actions/PressTiming.h"
#include "app/StatusLine.h"

#include <gtest/gtest.h>

namespace {

using Typed = std::vector<std::string>;

// One replay scenario: the settings are channel keys added to the profile, each row is fed at one
// poll tick, and typed holds the short trace of every row in order, an empty string meaning that
// row typed nothing.
struct Case {
    const char* name;
    const char* settings;
    // A row such as "100,4" puts channel 1 at 4 V at 100 ms on the replay clock; more columns give
    // the later channels in order.
    std::vector<std::string> rows;  // "ms,ch1[,ch2...]"
    Typed typed;                    // per row
};

// Each case runs on a dialog started fresh and torn down afterwards, so no held key, debounce
// count or press time carries over into the next case.
class PressTimesTest : public ChannelRunTest {
protected:
    // A non-empty extra carries the rate; since the rate is only read at Run, Run is clicked again
    // and the trace of that restart is dropped so it is not taken for the first row.
    void run(const Case& c, const std::string& extra = "", int tickMs = 1000) {
        SCOPED_TRACE(c.name);
        start(extra + c.settings);
        if (!extra.empty()) {
            dlg.ClickRadio(IDC_RUN);  // the rate is read at Run
            takeTrace();
        }
        // The traces are compared row by row, so an action typed at the wrong reading fails even
        // when the same keys were typed in all.
        EXPECT_EQ(replay(c.rows, tickMs), c.typed);
        // Stop, closing the device and draining the trace keep the key-ups of a hold still down at
        // the end out of the next case's first row.
        dlg.ClickRadio(IDC_STOP);
        dlg.CloseDevice();
        host.Destroy(dlg);
        takeTrace();
    }
};

// Key 97 is "A ."; 4 V is beyond the 3 V threshold.
const Case kTimes[] = {
    {"a bounce shorter than PressMs is no press",
     "QYRZTKEmuMode1=1\nQYRZTKEmuKey1=97\nQYRZTKEmuPressMs1=300\n",
     {"0,0", "100,4", "200,4", "300,0", "400,4", "500,0"},
     {"", "", "", "", "", ""}},
    {"a press held PressMs counts at the reading that reaches it",
     "QYRZTKEmuMode1=1\nQYRZTKEmuKey1=97\nQYRZTKEmuPressMs1=300\n",
     {"0,0", "100,4", "200,4", "300,4", "400,4", "500,4"},
     {"", "", "", "", "A .", ""}},
    {"readings a second apart: the one nearest to the time decides",
     "QYRZTKEmuMode1=1\nQYRZTKEmuKey1=97\nQYRZTKEmuPressMs1=400\n",
     {"0,0", "1000,4", "2000,0", "3000,0", "4000,4", "5000,4"},
     {"", "A .", "", "", "A .", ""}},
    {"... and a time nearer the next reading waits for it",
     "QYRZTKEmuMode1=1\nQYRZTKEmuKey1=97\nQYRZTKEmuPressMs1=600\n",
     {"0,0", "1000,4", "2000,0", "3000,4", "4000,4"},
     {"", "", "", "", "A ."}},
    {"a hold lasts through a drop shorter than ReleaseMs",
     "QYRZTKEmuMode1=2\nQYRZTKEmuScript1=<SHIFT>\nQYRZTKEmuReleaseMs1=200\n",
     {"0,4", "100,0", "200,4", "300,0", "400,0", "500,0"},
     {"+Shift", "", "", "", "", "-Shift"}},
    {"a release script waits for ReleaseMs",
     "QYRZTKEmuMode1=1\nQYRZTKEmuKey1=97\nQYRZTKEmuReleaseScript1=b\nQYRZTKEmuReleaseMs1=100\n",
     {"0,4", "100,0", "200,0", "300,0"},
     {"A .", "", "B .", ""}},
    {"a short press plays the ordinary action when it ends, a long one LongScript when it is long",
     // the press from 300 ms is long at 800 ms
     "QYRZTKEmuMode1=1\nQYRZTKEmuKey1=97\nQYRZTKEmuLongMs1=500\nQYRZTKEmuLongScript1=x\n",
     {"0,4", "100,4", "200,0", "300,4", "400,4", "500,4", "600,4", "700,4", "800,4", "900,0"},
     {"", "", "A .", "", "", "", "", "", "X .", ""}},
    {"a long press in level mode is one action too",
     "QYRZTKEmuKey1=97\nQYRZTKEmuLongMs1=200\nQYRZTKEmuLongScript1=x\n",
     {"0,4", "100,4", "200,4", "300,4", "400,0", "500,4", "600,0"},
     {"", "", "X .", "", "", "", "A ."}},
    {"PressMs and LongMs: the long press counts from when the press does",
     "QYRZTKEmuMode1=1\nQYRZTKEmuKey1=97\nQYRZTKEmuPressMs1=200\nQYRZTKEmuLongMs1=300\n"
     "QYRZTKEmuLongScript1=x\n",
     {"0,4", "100,4", "200,4", "300,4", "400,4", "500,4", "600,0"},
     {"", "", "", "", "", "X .", ""}},
    {"level mode with RearmMs plays at most once per rearm time",
     "QYRZTKEmuKey1=97\nQYRZTKEmuRearmMs1=300\n",
     {"0,4", "100,4", "200,4", "300,4", "400,4", "500,4", "600,4"},
     {"A .", "", "", "A .", "", "", "A ."}},
    {"within the rearm time even a release goes unseen",
     "QYRZTKEmuMode1=1\nQYRZTKEmuKey1=97\nQYRZTKEmuRearmMs1=500\n",
     {"0,4", "100,0", "200,4", "600,4", "700,0", "800,4"},
     {"A .", "", "", "", "", "A ."}},
    {"a LongScript without LongMs leaves a hold alone",
     "QYRZTKEmuMode1=2\nQYRZTKEmuScript1=<SHIFT>\nQYRZTKEmuLongScript1=x\n",
     {"0,4", "100,4", "200,4", "300,0"},
     {"+Shift", "", "", "-Shift"}},
    {"a hold is rearmed from the moment its keys go down",
     "QYRZTKEmuMode1=2\nQYRZTKEmuScript1=<SHIFT>\nQYRZTKEmuRearmMs1=300\n",
     {"0,4", "100,0", "200,0", "300,0", "400,4"},
     {"+Shift", "", "", "-Shift", "+Shift"}},
};

// Default rate, one row per 1000 ms tick while the time column steps by 100 ms: times come from
// the column, not the tick. In the "waits for it" case, PressMs 600 is not reached at 1000 ms
// (elapsed 0, plus half the second is 500) but is reached at 4000 ms, a second after the press
// began at 3000 ms.
TEST_F(PressTimesTest, TimesOnTheReadingsClock) {
    for (const Case& c : kTimes) run(c);
}

// The file's time column is the clock: at ten readings a second the same file types the same.
TEST_F(PressTimesTest, AReplayGivesTheSameTracesAtAnyRate) {
    // The same cases at ten readings a second and 100 ms ticks must give traces identical to the
    // default run.
    for (const Case& c : kTimes) run(c, "QYRZTKEmuRate=10\n", 100);
}

// 1.5 V and 3.5 V split the range into zones 0, 1 and 2; zone K plays its letter.
#define ZONES "QYRZTKEmuZones1=1500 3500\nQYRZTKEmuZoneScript1_1=a\nQYRZTKEmuZoneScript1_2=b\n"

// With ZONES, 2 V lies in zone 1 (1500 to 3500 mV) and 4 V in zone 2; in play 0 the rise 2 V to 4
// V types B, and the fall 4 V to 2 V types nothing.
const Case kZones[] = {
    {"play 0: each zone's script as the signal enters it upwards",
     ZONES,
     {"0,0", "100,2", "200,4", "300,2", "400,4", "500,0", "600,4"},
     {"", "A .", "B .", "", "B .", "", "B ."}},
    {"play 0 with a release script: it plays back in zone 0",
     ZONES "QYRZTKEmuReleaseScript1=r\n",
     {"0,2", "100,0"},
     {"A .", "R ."}},
    {"play 1: a light and a hard press, each one action when it ends",
     ZONES "QYRZTKEmuZonePlay1=1\n",
     {"0,2", "100,0", "200,2", "300,4", "400,2", "500,0"},
     {"", "A .", "", "", "", "B ."}},
    {"play 2: each zone's keys held while the signal is in it",
     "QYRZTKEmuZones1=1500 3500\nQYRZTKEmuZonePlay1=2\nQYRZTKEmuZoneScript1_1=<SHIFT>\n"
     "QYRZTKEmuZoneScript1_2=<CTRL>\n",
     {"0,2", "100,4", "200,2", "300,0", "400,4"},
     {"+Shift", "-Shift +Ctrl", "-Ctrl +Shift", "-Shift", "+Ctrl"}},
    {"a zone without a script plays nothing",
     "QYRZTKEmuZones1=1500 3500\nQYRZTKEmuZoneScript1_2=b\n",
     {"0,2", "100,4"},
     {"", "B ."}},
    {"the band at every boundary",
     ZONES "QYRZTKEmuHysteresis1=200\n",
     {"0,3.6", "100,3.4", "200,3.6", "300,3.2", "400,3.6", "500,1.4", "600,1.6", "700,1.2", "800,1.6"},
     {"B .", "", "", "", "B .", "", "", "", "A ."}},
    {"debounce for every change of zone",
     ZONES "QYRZTKEmuDebounce1=2\n",
     {"0,2", "100,2", "200,4", "300,4", "400,0", "500,2", "600,0", "700,0"},
     {"", "A .", "", "B .", "", "", "", ""}},
    {"with PressMs a quick hard press skips the light zone",
     ZONES "QYRZTKEmuPressMs1=150\n",
     {"0,2", "100,4", "200,4", "300,0"},
     {"", "", "B .", ""}},
    {"zones replace the threshold and its direction",
     ZONES "QYRZTKEmuHiLo1=1\nQYRZTKEmuVolts1=1\n",
     {"0,0.5", "100,2"},
     {"", "A ."}},
    {"a list that is not ascending whole millivolts is no zones",
     "QYRZTKEmuZones1=3500 1500\nQYRZTKEmuZoneScript1_1=a\nQYRZTKEmuKey1=122\n",
     {"0,2", "100,4"},
     {"", "Z ."}},
};

// Each zone case, at the default rate.
TEST_F(PressTimesTest, ZonesInEachPlayMode) {
    for (const Case& c : kZones) run(c);
}

// Channel 2 is the pause switch: channel 1 holds Shift, channel 3 types c at every reading.
TEST_F(PressTimesTest, ThePauseChannelQuietsEveryOtherChannelAndReleasesTheirKeys) {
    // Channel 1 holds Shift in mode 2; channel 3's key 99 types "C ." at every reading above 3 V,
    // as level mode does.
    start("QYRZTKEmuPauseChannel=2\nQYRZTKEmuMode1=2\nQYRZTKEmuScript1=<SHIFT>\nQYRZTKEmuKey3=99\n");
    std::vector<std::string> status;
    // Rows are replayed one at a time so the status line can be read after each of them, not only
    // after the last.
    const auto typed = [&](const std::vector<std::string>& rows) {
        Typed out;
        for (const std::string& row : rows) {
            // A single-row replay gives back one trace, the one this row typed.
            out.push_back(replay({row})[0]);
            status.push_back(dlg.m_status.Text());
        }
        return out;
    };
    // At 100 ms channel 2 rises: channel 1's Shift comes up and channel 3 falls silent; at 300 ms
    // channel 2 drops, so Shift goes down again and C is typed in the same reading.
    EXPECT_EQ(typed({"0,4,0,4", "100,4,4,4", "200,4,4,4", "300,4,0,4"}),
              (Typed{"+Shift C .", "-Shift", "", "+Shift C ."}));
    const std::string paused = "Channel 2 pauses every other channel", polling = "Polling 1 reading a second";
    // The status line shows the pause only while it lasts and goes back to the polling text once
    // channel 2 drops.
    EXPECT_EQ(status, (std::vector<std::string>{polling, paused, paused, polling}));
    // Stop while paused: the line goes with the pause.
    replay({"400,4,4,4"});
    EXPECT_EQ(dlg.m_status.Text(), paused);
    // Stopping during a pause must take the pause text off the status line as well.
    dlg.ClickRadio(IDC_STOP);
    EXPECT_EQ(dlg.m_status.Text().find("pauses"), std::string::npos);
}

// Every row agrees with a time counting as reached when elapsed time plus half the reading
// interval is at least the time needed: 0 + 500 reaches 500 but not 501, and 1000 + 500 reaches
// 1500.
TEST(PressTiming, TheNearestReadingDecides) {
    using std::chrono::milliseconds;
    struct Row {
        int elapsedMs, neededMs, intervalMs;
        bool reached;
    };
    // With an interval of 0 the comparison is exact: 299 ms falls short of 300 and 300 ms reaches
    // it.
    const Row rows[] = {
        {0, 0, 0, true},      {0, 1, 0, false},     {299, 300, 0, false},  {300, 300, 0, true},
        {0, 400, 1000, true}, {0, 500, 1000, true}, {0, 501, 1000, false}, {1000, 1500, 1000, true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(actions::TimeReached(milliseconds(r.elapsedMs), r.neededMs, milliseconds(r.intervalMs)),
                  r.reached)
            << r.elapsedMs << " " << r.neededMs << " " << r.intervalMs;
}

}  // namespace
