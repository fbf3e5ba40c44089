// Channel actions through the whole poll tick: a real settings file, the
// simulated module and the recording keyboard, one reading a second.
#include "tests/acquisition/ChannelRunFixture.h"

#include "acquisition/PollCycle.h"
#include "actions/ChannelActions.h"
#include "actions/ReadingFeed.h"
#include "app/StatusLine.h"
#include "platform/sim/FakeDesktop.h"
#include "tests/ShortTrace.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <sstream>

namespace {

using Lines = std::vector<std::string>;
using tracetest::Short;

class ChannelActionsTest : public ChannelRunTest {
protected:
    std::vector<std::string> readings(const std::vector<std::uint16_t>& raws) {
        std::vector<std::string> typed;
        for (auto raw : raws) {
            typed.push_back(reading(raw));
            // What views and recordings mark: an action played, or a hold went down.
            const bool played = !typed.back().empty() && typed.back()[0] != '-';
            EXPECT_EQ(dlg.m_channelActions.played(1), played) << "reading " << typed.size();
        }
        return typed;
    }
};

// Raw values about 3 V: 614 is 3.001 V, 613 is 2.996 V; 573 is 2.8006 V and
// 572 is 2.7957 V, either side of a 200 mV band below 3 V.
const std::string kUnknown = "+Shift +Ctrl +Alt \xFF -Alt -Ctrl -Shift";

struct Case {
    const char* name;
    const char* settings;
    std::vector<std::uint16_t> raws;
    std::vector<std::string> typed;  // per reading
};

const Case kCases[] = {
    {"no new keys: every reading beyond 3 V types A",
     "",
     {700, 614, 613, 700},
     {"+Shift A -Shift .", "+Shift A -Shift .", "", "+Shift A -Shift ."}},
    {"once per crossing",
     "QYRZTKEmuMode1=1\n",
     {700, 700, 0, 700, 700},
     {"+Shift A -Shift .", "", "", "+Shift A -Shift .", ""}},
    {"noise about the threshold, no band: one action per jitter",
     "QYRZTKEmuMode1=1\nQYRZTKEmuKey1=97\n",
     {614, 613, 614, 613, 614},
     {"A .", "", "A .", "", "A ."}},
    {"noise about the threshold inside a band: one action per real crossing",
     "QYRZTKEmuMode1=1\nQYRZTKEmuKey1=97\nQYRZTKEmuHysteresis1=200\n",
     {614, 613, 614, 600, 573, 614, 572, 613, 614},
     {"A .", "", "", "", "", "", "", "", "A ."}},
    {"debounce: three readings in a row change the state",
     "QYRZTKEmuMode1=1\nQYRZTKEmuKey1=97\nQYRZTKEmuDebounce1=3\n",
     {700, 700, 700, 0, 700, 0, 0, 0, 700, 700, 700},
     {"", "", "A .", "", "", "", "", "", "", "", "A ."}},
    {"level mode with debounce keeps typing until the drop is confirmed",
     "QYRZTKEmuKey1=97\nQYRZTKEmuDebounce1=2\n",
     {700, 700, 0, 0, 700},
     {"", "A .", "A .", "", ""}},
    {"level mode with a band",
     "QYRZTKEmuKey1=97\nQYRZTKEmuHysteresis1=200\n",
     {613, 614, 573, 572},
     {"", "A .", "A .", ""}},
    {"a script in level mode plays whole at every reading",
     "QYRZTKEmuScript1=<CTRL>s\n",
     {700, 700, 0},
     {"+Ctrl S -Ctrl .", "+Ctrl S -Ctrl .", ""}},
    {"a sensor presses Ctrl+S once per crossing and types a line on release",
     "QYRZTKEmuMode1=1\nQYRZTKEmuScript1=<CTRL>s\nQYRZTKEmuReleaseScript1=ok<ENTER>\n",
     {700, 700, 0, 0},
     {"+Ctrl S -Ctrl .", "", "O K Enter .", ""}},
    {"a release script outside mode 1 is not played",
     "QYRZTKEmuReleaseScript1=ok\n",
     {700, 0},
     {"+Shift A -Shift .", ""}},
    {"a pedal held as Shift",
     "QYRZTKEmuMode1=2\nQYRZTKEmuScript1=<SHIFT>\n",
     {700, 700, 0, 700},
     {"+Shift", "", "-Shift", "+Shift"}},
    {"a hold of the key code's character", "QYRZTKEmuMode1=2\n", {700, 0}, {"+Shift +A", "-A -Shift"}},
    {"a hold of a key with modifiers",
     "QYRZTKEmuMode1=2\nQYRZTKEmuScript1=<CTRL+ALT>x\n",
     {700, 700, 0},
     {"+Ctrl +Alt +X", "", "-X -Alt -Ctrl"}},
    {"a hold below a fine threshold with a band",
     "QYRZTKEmuMode1=2\nQYRZTKEmuScript1=<F5>\nQYRZTKEmuHiLo1=1\nQYRZTKEmuVolts1=1\nQYRZTKEmuMilliVolts1="
     "1000\n"
     "QYRZTKEmuHysteresis1=100\n",
     // 204 is 0.997 V; 225 is 1.0997 V, still inside the band; 226 is 1.1046 V.
     {204, 225, 226, 204},
     {"+F5", "", "-F5", "+F5"}},
    {"a fine threshold beside its nearest whole volt",
     "QYRZTKEmuVolts1=3\nQYRZTKEmuMilliVolts1=2500\nQYRZTKEmuKey1=97\n",
     // 511 is 2.4976 V, 512 is 2.5024 V.
     {511, 512},
     {"", "A ."}},
    {"a fine threshold with no whole-volt key",
     "QYRZTKEmuMilliVolts1=1200\nQYRZTKEmuKey1=97\n",
     // 245 is 1.197 V, 246 is 1.202 V.
     {245, 246},
     {"", "A ."}},
    {"a whole-volt key changed by something that knows only the old keys wins",
     "QYRZTKEmuVolts1=4\nQYRZTKEmuMilliVolts1=2500\nQYRZTKEmuKey1=97\n",
     // 700 is 3.4 V: beyond 2.5 V but not beyond 4 V; 819 is 4.003 V.
     {700, 819},
     {"", "A ."}},
    {"an unknown mode is level", "QYRZTKEmuMode1=7\nQYRZTKEmuKey1=97\n", {700, 700}, {"A .", "A ."}},
    // Editors write UTF-8; files the old dialog wrote hold Windows-1252. The
    // US layout has no key for Ö, É or €: each is one unknown key (0xFF)
    // with every modifier, one per character, not one per byte.
    {"a script in UTF-8",
     "QYRZTKEmuScript1=\xC3\x96l \xC3\x89\xE2\x82\xAC<ENTER>\n",
     {700},
     {kUnknown + " L   " + kUnknown + " " + kUnknown + " Enter ."}},
    {"the same script in Windows-1252",
     "QYRZTKEmuScript1=\xD6l \xC9\x80<ENTER>\n",
     {700},
     {kUnknown + " L   " + kUnknown + " " + kUnknown + " Enter ."}},
};

TEST_F(ChannelActionsTest, TracesOfModesBandsDebounceAndScripts) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        start(c.settings);
        EXPECT_EQ(readings(c.raws), c.typed);
        dlg.ClickRadio(IDC_STOP);
        dlg.CloseDevice();
        host.Destroy(dlg);
        takeTrace();
    }
}

// A script's pauses and key delays, to the millisecond.
TEST_F(ChannelActionsTest, AScriptWithModifiersAndADelayPlaysExactly) {
    start("QYRZTKEmuMode1=1\nQYRZTKEmuScript1=<CTRL>s<DELAY 30>x\n");
    module.setRaw(only(1, 700));
    runMs(1000);
    EXPECT_EQ(takeTrace(),
              (Lines{"Sleep 50", "keybd_event 0x11 0x1d 0x1", "Sleep 10", "keybd_event 0x53 0x1f 0x1",
                     "keybd_event 0x53 0x1f 0x3", "Sleep 10", "keybd_event 0x11 0x1d 0x3", "Sleep 10",
                     "Sleep 30", "keybd_event 0x58 0x2d 0x1", "keybd_event 0x58 0x2d 0x3", "Sleep 10",
                     "keybd_event 0x11 0x00 0x3", "keybd_event 0x12 0x00 0x3", "keybd_event 0x10 0x00 0x3"}));
}

TEST_F(ChannelActionsTest, AHoldGoesDownAndUpWithTheKeyDelay) {
    start("QYRZTKEmuMode1=2\nQYRZTKEmuScript1=<CTRL>s\n");
    module.setRaw(only(1, 700));
    runMs(1000);
    EXPECT_EQ(takeTrace(), (Lines{"Sleep 50", "keybd_event 0x11 0x1d 0x1", "Sleep 10",
                                  "keybd_event 0x53 0x1f 0x1", "Sleep 10"}));
    module.setRaw(only(1, 0));
    runMs(1000);
    EXPECT_EQ(takeTrace(), (Lines{"Sleep 50", "keybd_event 0x53 0x1f 0x3", "Sleep 10",
                                  "keybd_event 0x11 0x1d 0x3", "Sleep 10"}));
}

// The feed the views and the recording watch: time since Run, volts, and the
// channels that played or hold, one entry per good reading and none without.
TEST_F(ChannelActionsTest, EachReadingIsPublishedWithWhatTheChannelsDid) {
    std::vector<actions::Reading> seen;
    const int id = dlg.m_readings.Listen([&](const actions::Reading& r) { seen.push_back(r); });
    start("QYRZTKEmuMode1=2\nQYRZTKEmuScript1=<SHIFT>\nQYRZTKEmuKey2=97\n");
    reading(700);
    module.setRaw(only(2, 700));
    runMs(1000);
    module.setReplyFault(sim::ReplyFault::NoAnswer);
    runMs(1000);
    dlg.m_readings.Unlisten(id);
    ASSERT_EQ(seen.size(), 2u);
    // The timer's second, the reply wait, and the keys typed before the rules were done.
    EXPECT_EQ(seen[0].sinceRun, std::chrono::milliseconds(1000 + 50 + 10));
    EXPECT_EQ(seen[1].sinceRun, std::chrono::milliseconds(2000 + 50 + 10 + 10));
    EXPECT_FLOAT_EQ(seen[0].volts[0], RawToVolts(700));
    EXPECT_EQ(seen[0].played, 1U);  // the hold went down
    EXPECT_EQ(seen[0].held, 1U);
    EXPECT_EQ(seen[1].played, 2U);  // channel 2's key; channel 1's hold came up
    EXPECT_EQ(seen[1].held, 0U);
}

struct Refused {
    const char* script;
    const char* why;
};

TEST_F(ChannelActionsTest, AHoldScriptOfMoreThanOneKeyTypesNothingAndSaysSoOnce) {
    const Refused cases[] = {
        {"ab", "it presses more than one key"},
        {"<CTRL><ALT>x", "it presses again after letting a modifier go"},
        {"x<DELAY 5>", "locks, delays and repeats cannot be held"},
        {"<SHIFT_LOCK>", "locks, delays and repeats cannot be held"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.script);
        testing::internal::CaptureStderr();
        start(std::string("QYRZTKEmuMode1=2\nQYRZTKEmuScript1=") + c.script + "\n");
        EXPECT_EQ(readings({700, 700, 0, 700}), (std::vector<std::string>{"", "", "", ""}));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("telvanor: channel 1 types nothing: its hold script \"") + c.script +
                      "\" is not one key with modifiers (" + c.why + ")\n");
        dlg.ClickRadio(IDC_STOP);
        host.Destroy(dlg);
        takeTrace();
    }
    for (const char* good : {"<SHIFT>", "<CTRL+ALT+SHIFT>", "<SHIFT>A", "<ALT><F4>", "<ENTER>", ""}) {
        std::vector<actions::HeldKey> keys;
        std::string why;
        EXPECT_TRUE(actions::HoldKeys(good, keys, why)) << good << ": " << why;
    }
}

// Every way a hold ends without the channel dropping.
TEST_F(ChannelActionsTest, HeldKeysComeUpOnStopRunAndAChangeUnderThem) {
    start("QYRZTKEmuMode1=2\nQYRZTKEmuScript1=<SHIFT>\n");
    EXPECT_EQ(reading(700), "+Shift");
    dlg.ClickRadio(IDC_STOP);
    EXPECT_EQ(Short(takeTrace()), "-Shift");

    dlg.ClickRadio(IDC_RUN);
    takeTrace();
    EXPECT_EQ(reading(700), "+Shift");  // inactive again after Stop, so a new press
    dlg.ClickRadio(IDC_RUN);            // Run again while running
    EXPECT_EQ(Short(takeTrace()), "-Shift");
    EXPECT_EQ(reading(700), "+Shift");

    // The pedal's key changes while it is down: the old key comes up and the new one goes down.
    writeSettings("[MyQYRZTKEmuAp]\nQYRZTKEmuMode1=2\nQYRZTKEmuScript1=<CTRL>\n");
    EXPECT_EQ(reading(700), "-Shift +Ctrl");
    // A change of threshold also lets go; still beyond it, the channel presses again.
    writeSettings("[MyQYRZTKEmuAp]\nQYRZTKEmuMode1=2\nQYRZTKEmuScript1=<CTRL>\nQYRZTKEmuVolts1=2\n");
    EXPECT_EQ(reading(700), "-Ctrl +Ctrl");
    // Back to the rule's own mode: let go, then type as the rule does.
    writeSettings("[MyQYRZTKEmuAp]\nQYRZTKEmuKey1=97\n");
    EXPECT_EQ(reading(700), "-Ctrl A .");
}

// A pedal with a target holds its keys in that window only: it is brought
// up first when another is in front, nothing goes down when it cannot be, and
// the keys come up when the user goes to another window under the hold.
TEST_F(ChannelActionsTest, AHoldWithATargetHoldsItsKeysOnlyInTheTarget) {
    sim::FakeDesktop desktop;
    platform::ScopedService<platform::Desktop> slot(desktop);
    const HWND editor = desktop.AddWindow("Editor", "Edit");
    const HWND terminal = desktop.AddWindow("Terminal", "Term");
    desktop.onCall = [&](const char* call, HWND window) {
        if (std::string(call) == "SetForegroundWindow") trace.line(window == editor ? "^Editor" : "^other");
    };
    // What one reading typed, with the activations in their place.
    const auto step = [&](std::uint16_t raw) {
        module.setRaw(only(1, raw));
        runMs(1000);
        const Lines lines = takeTrace();
        std::string out;
        auto from = lines.begin();
        for (auto it = lines.begin(); it != lines.end(); ++it) {
            if (it->front() != '^') continue;
            out += Short(Lines(from, it)) + " " + *it + " ";
            from = it + 1;
        }
        return out + Short(Lines(from, lines.end()));
    };
    desktop.Focus(terminal);
    start("QYRZTKEmuMode1=2\nQYRZTKEmuScript1=<SHIFT>\nQYRZTKEmuTargetTitle1=editor\n");
    EXPECT_EQ(step(700), " ^Editor +Shift");
    EXPECT_EQ(desktop.Foreground(), editor);
    EXPECT_EQ(step(700), "");  // still in front: held on

    desktop.Focus(terminal);
    EXPECT_EQ(step(700), "-Shift");
    EXPECT_EQ(step(700), "");  // not pulled back while the user works elsewhere
    EXPECT_EQ(desktop.Foreground(), terminal);
    EXPECT_EQ(step(0), "");
    EXPECT_EQ(step(700), " ^Editor +Shift");  // the next press brings it up again
    EXPECT_EQ(step(0), "-Shift");

    desktop.Focus(terminal);
    desktop.RefuseActivation(true);
    EXPECT_EQ(step(700), " ^Editor ");
    EXPECT_EQ(dlg.m_channelActions.played(1), false);
    EXPECT_EQ(step(0), "");
    desktop.RefuseActivation(false);

    desktop.Close(editor);
    EXPECT_EQ(step(700), "");
    EXPECT_EQ(desktop.Foreground(), terminal);
}

TEST_F(ChannelActionsTest, HeldKeysComeUpHalfASecondAfterTheLastReading) {
    start("QYRZTKEmuRate=10\nQYRZTKEmuMode1=2\nQYRZTKEmuScript1=<SHIFT>\n");
    dlg.ClickRadio(IDC_RUN);  // the rate is read at Run
    takeTrace();
    module.setRaw(only(1, 700));
    runMs(100);
    ASSERT_EQ(Short(takeTrace()), "+Shift");
    const long long lastReading = nowMs();
    module.setReplyFault(sim::ReplyFault::NoAnswer);
    std::vector<long long> releasedAt;
    for (int i = 0; i < 10 && releasedAt.empty(); ++i) {
        runMs(100);
        if (Short(takeTrace()) == "-Shift") releasedAt.push_back(nowMs());
    }
    ASSERT_EQ(releasedAt.size(), 1u);
    EXPECT_GE(releasedAt[0] - lastReading, 500);
    EXPECT_LT(releasedAt[0] - lastReading, 700);
    // The module answers again: a new press.
    module.setReplyFault(sim::ReplyFault::None);
    runMs(100);
    EXPECT_EQ(Short(takeTrace()), "+Shift");
}

// The close box, Esc, OK and every ending signal end the dialog; its keys come up with it.
TEST_F(ChannelActionsTest, HeldKeysComeUpWhenTheDialogGoes) {
    writeSettings("[MyQYRZTKEmuAp]\nQYRZTKEmuMode1=2\nQYRZTKEmuScript1=<ALT>\n");
    module.setRaw(only(1, 700));
    {
        CMainDialog other;
        host.Create(other);
        other.ClickRadio(IDC_RUN);
        runMs(1000);
        EXPECT_EQ(Short(takeTrace()), "+Alt");
        other.EndDialog(IDCANCEL);
        host.Destroy(other);
        other.CloseDevice();
        EXPECT_EQ(Short(takeTrace()), "");
    }
    EXPECT_EQ(Short(takeTrace()), "-Alt");
}

TEST_F(ChannelActionsTest, TheWholeVoltArrowsSetAMillivoltKeyThatIsThereAndMakeNone) {
    start("QYRZTKEmuVolts1=3\nQYRZTKEmuMilliVolts1=2500\n");
    dlg.NotifyDeltaPos(IDC_VOLTS_SPIN, -1);
    dlg.NotifyDeltaPos(IDC_VOLTS_SPIN, 1);
    EXPECT_EQ(profile.GetPrivateProfileIntA("MyQYRZTKEmuAp", "QYRZTKEmuMilliVolts1", 0,
                                            app.m_pszProfileName.c_str()),
              3000);
    dlg.NotifyDeltaPos(IDC_RULE_CHANNEL_SPIN, -1);  // channel 2, which has no millivolt key
    dlg.NotifyDeltaPos(IDC_VOLTS_SPIN, -1);
    std::ifstream in(app.m_pszProfileName);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file, "[MyQYRZTKEmuAp]\nQYRZTKEmuVolts1=3\nQYRZTKEmuMilliVolts1=3000\nQYRZTKEmuVolts2=4\n");
}

}  // namespace

// Targets among real windows: an editor in front, nothing else.
class ChannelTargetTest : public ChannelActionsTest {
protected:
    ChannelTargetTest() { desktop.Focus(editor); }
    sim::FakeDesktop desktop;
    platform::ScopedService<platform::Desktop> s6{desktop};
    HWND editor = desktop.AddWindow("notes.txt - Editor", "Editor");
};

// A blank typed into a target box that looked empty, kept quoted in the file.
TEST_F(ChannelTargetTest, ATargetOfBlanksIsNoTarget) {
    for (const char* target :
         {"QYRZTKEmuTargetClass1=\" \"\n", "QYRZTKEmuTargetTitle1=\"  \"\nQYRZTKEmuMode1=1\n"}) {
        SCOPED_TRACE(target);
        start(std::string("QYRZTKEmuKey1=97\n") + target);
        EXPECT_EQ(reading(700), "A .");
        dlg.ClickRadio(IDC_STOP);
        host.Destroy(dlg);
        takeTrace();
    }
}

TEST_F(ChannelTargetTest, AChannelWhoseTargetMatchesNoWindowSaysSoUntilOneDoes) {
    const std::string said =
        "Channel 2 types nothing: no window matches its target (class \"Notepad\"); change it with "
        "Channel...";
    for (const char* mode : {"0", "1", "2"}) {
        SCOPED_TRACE(std::string("mode ") + mode);
        testing::internal::CaptureStderr();
        start(std::string("QYRZTKEmuMode2=") + mode + "\nQYRZTKEmuKey2=97\nQYRZTKEmuTargetClass2=Notepad\n");
        module.setRaw(only(2, 700));
        runMs(1000);
        EXPECT_EQ(Short(takeTrace()).find('A'), std::string::npos);
        EXPECT_EQ(dlg.m_status.Text(), said);
        module.setRaw(only(2, 0));
        runMs(1000);
        module.setRaw(only(2, 700));
        runMs(1000);
        EXPECT_EQ(dlg.m_status.Text(), said);
        // Standard error hears it once, not at every reading nor at every run.
        EXPECT_EQ(
            testing::internal::GetCapturedStderr(),
            std::string(mode) == "0"
                ? "telvanor: channel 2 types nothing: no window matches its target (class \"Notepad\")\n"
                : "");

        const HWND pad = desktop.AddWindow("Untitled - Notepad", "Notepad");
        desktop.Focus(pad);
        module.setRaw(only(2, 0));
        runMs(1000);
        module.setRaw(only(2, 700));
        runMs(1000);
        EXPECT_NE(Short(takeTrace()).find('A'), std::string::npos);
        EXPECT_EQ(dlg.m_status.Text().find("Channel 2"), std::string::npos);
        desktop.Close(pad);
        desktop.Focus(editor);
        dlg.ClickRadio(IDC_STOP);
        host.Destroy(dlg);
        takeTrace();
    }
}
