// What the status line says when, on the headless host with the simulated
// module: each case is a series of steps and the line after each.
#include "AppFixture.h"
#include "app/ProfileStatus.h"
#include "app/Recording.h"
#include "app/StatusLine.h"

namespace apptest {
namespace {

// One step of a case: the action string picks a branch in the test body, and the line is compared
// after that step runs.
struct Step {
    const char* action;  // start, run, stop, tick, "rate up", silent, answers, unplug
    const char* line;    // the status line afterwards
};

// The name becomes the test's suffix through the generator at 77. The settings are written before
// the dialog opens, and module says whether the simulated module is present from the first step.
struct Case {
    const char* name;
    const char* settings;
    bool module;
    std::vector<Step> steps;
};

// Steps keep this string's c_str() pointer, so it must be built before kCases and outlive it.
const std::string kNotFound = "No QYR-ZTK module found: plug it in";

// clang-format off
const Case kCases[] = {
    {"NoModuleSaysPlugItInUntilStop", "", false,
     {{"start", kNotFound.c_str()}, {"run", kNotFound.c_str()}, {"tick", kNotFound.c_str()}, {"stop", ""}}},
    {"FoundWaitsForRunThenPollsAtTheStoredRate", "QYRZTKEmuRate=4\n", true,
     {{"start", "QYR-ZTK module found: Run starts polling"}, {"tick", "QYR-ZTK module found: Run starts polling"},
      {"run", "Polling 4 readings a second"}, {"rate up", "Polling 5 readings a second"}, {"stop", ""}}},
    {"OneReadingIsSingularAndAnOutOfRangeRateIsClampedAsTheTimerIs", "QYRZTKEmuRate=0\n", true,
     {{"run", "Polling 1 reading a second"}, {"stop", ""}}},
    {"TooHighARateSaysTheTimersRate", "QYRZTKEmuRate=25\n", true, {{"run", "Polling 10 readings a second"}}},
    {"FailedReadingsSayTheModuleDoesNotAnswerUntilOneComes", "QYRZTKEmuRate=10\n", true,
     {{"run", "Polling 10 readings a second"}, {"silent", "Polling 10 readings a second"},
      {"tick", "The module does not answer"}, {"answers", "The module does not answer"},
      {"tick", "Polling 10 readings a second"}, {"unplug", "Polling 10 readings a second"},
      {"tick", "The module does not answer"}}},
    {"RateArrowsWhileSilentKeepSayingSo", "QYRZTKEmuRate=10\n", true,
     {{"run", "Polling 10 readings a second"}, {"silent", "Polling 10 readings a second"},
      {"tick", "The module does not answer"}, {"rate up", "The module does not answer"}}},
};
// clang-format on

class StatusLineTable : public AppTest, public ::testing::WithParamInterface<Case> {};

// Each step acts and then checks the line at once. A fault set by "silent" or "unplug" only shows
// after the next "tick", as the fifth case traces.
TEST_P(StatusLineTable, Case) {
    const Case& c = GetParam();
    WriteSettings(c.settings);
    module.setModulePresent(c.module);
    for (const Step& s : c.steps) {
        const std::string action = s.action;
        // The dialog opens lazily on a case's first step when no "start" came, so a case may begin
        // with "run". A "start" opens it again even when it is already open.
        if (action == "start" || !dlg) Open();
        if (action == "run") {
            dlg->ClickRadio(IDC_RUN);
        } else if (action == "stop") {
            dlg->ClickRadio(IDC_STOP);
        } else if (action == "tick") {
            // Runs the host's clock for 1100 ms so that the poll timers due in that span fire. The
            // line changes on these ticks, not at the moment a fault is switched.
            host.RunFor(1100ms);
        } else if (action == "rate up") {
            // A spin delta of -1 raises the rate by one: 4 becomes 5 in the second case.
            dlg->NotifyDeltaPos(IDC_RATE_SPIN, -1);
        } else if (action == "silent") {
            module.setReplyFault(sim::ReplyFault::NoAnswer);
        } else if (action == "answers") {
            module.setReplyFault(sim::ReplyFault::None);
        } else if (action == "unplug") {
            module.unplug();
        }
        // Both the StatusLine object and the control's text are checked. A line computed but never
        // pushed to the control fails the second check.
        EXPECT_EQ(dlg->m_status.Text(), s.line) << "after " << action;
        // The dialog's status line shows it.
        EXPECT_EQ(Text(IDC_STATUS), s.line) << "after " << action;
    }
}

// The gtest names come from Case::name, so each name must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(StatusLine, StatusLineTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Two topics speak at once, in either order: the line shows the winner, and
// the other once the winner has nothing more to say.
struct Said {
    app::StatusLine::Topic topic;
    // Chooses Fault over Set in the say lambda below.
    bool fault;
    const char* text;
};
using T = app::StatusLine::Topic;
// kPolling and kNoAnswer share the Module topic, so they are never paired against each other.
const Said kPolling{T::Module, false, "Polling 10 readings a second"};
const Said kNoAnswer{T::Module, true, "The module does not answer"};
const Said kRecording{T::Recording, false, "Recording to rec.csv"};
const Said kRecordingStopped{T::Recording, true, "Recording stopped: the disk is full"};
const Said kPaused{T::Typing, false, "Typing paused: Telvanor's window is in front"};
const Said kUnsaved{T::Settings, true, "Settings cannot be saved"};

// The pairs give this order: the module's fault, then the settings fault, then the recording
// fault, and any of these beats the states. Among the states, recording and typing paused each
// beat polling.
TEST(StatusLineRanking, AFaultIsNeverHiddenByAStateAndTheModulesFaultComesFirst) {
    const struct {
        Said winner, loser;
    } pairs[] = {
        // clang-format off
        {kNoAnswer, kRecording},        {kNoAnswer, kRecordingStopped}, {kNoAnswer, kUnsaved},
        {kNoAnswer, kPaused},           {kRecording, kPolling},         {kRecordingStopped, kPolling},
        {kRecordingStopped, kPaused},
        {kUnsaved, kRecording},         {kUnsaved, kRecordingStopped},  {kPaused, kPolling},
        {kUnsaved, kPolling},
        // clang-format on
    };
    // Each pair is said in both orders, so the winner cannot depend on which topic spoke last.
    for (const auto& p : pairs)
        for (bool winnerFirst : {true, false}) {
            // A fresh line for each order, so nothing is left over from the previous round.
            app::StatusLine line;
            const auto say = [&line](const Said& s) {
                if (s.fault)
                    line.Fault(s.topic, s.text);
                else
                    line.Set(s.topic, s.text);
            };
            say(winnerFirst ? p.winner : p.loser);
            say(winnerFirst ? p.loser : p.winner);
            EXPECT_EQ(line.Text(), p.winner.text) << "over " << p.loser.text;
            // Set with an empty text clears the topic even when the winner was said with Fault, as
            // with kNoAnswer. The loser then shows.
            line.Set(p.winner.topic, "");
            EXPECT_EQ(line.Text(), p.loser.text) << "after " << p.winner.text;
        }
}

// Derives from the parameterised fixture only to reuse its AppTest base; these tests take no
// parameter.
class StatusLineTest : public StatusLineTable {};

TEST_F(StatusLineTest, AModuleThatStopsAnsweringShowsAtOnceWhileARecordingRuns) {
    WriteSettings("QYRZTKEmuRate=10\n");
    Open();
    dlg->ClickRadio(IDC_RUN);
    std::string error;
    // Start reports a failure through the error out-parameter, which is printed if the assertion
    // fails.
    ASSERT_TRUE(dlg->m_recording.Start(dir + "/rec.csv", error)) << error;
    EXPECT_EQ(Text(IDC_STATUS), "Recording to rec.csv");
    module.setReplyFault(sim::ReplyFault::NoAnswer);
    host.RunFor(1100ms);
    EXPECT_EQ(Text(IDC_STATUS), "The module does not answer");
    module.setReplyFault(sim::ReplyFault::None);
    host.RunFor(1100ms);
    EXPECT_EQ(Text(IDC_STATUS), "Recording to rec.csv");
    dlg->m_recording.Stop();
    EXPECT_EQ(Text(IDC_STATUS), "Polling 10 readings a second");
}

// A presence fault fails the query made at open, unlike the reply fault, so the line says so
// before any Run.
TEST_F(StatusLineTest, AModuleThatDoesNotAnswerTheQuerySaysSoAtStartAndOnRun) {
    module.setPresenceFault(sim::PresenceFault::NoAnswer);
    Open();
    EXPECT_EQ(Text(IDC_STATUS), "The module does not answer");
    dlg->ClickRadio(IDC_RUN);
    EXPECT_EQ(Text(IDC_STATUS), "The module does not answer");
}

TEST_F(StatusLineTest, AFailedSaveOutranksPollingAndAGoodOneGivesItBack) {
    WriteSettings("QYRZTKEmuRate=10\n");
    Open();
    dlg->ClickRadio(IDC_RUN);
    // Set directly on the dialog's line. The tick that follows shows that the poll does not
    // overwrite a Settings fault.
    dlg->m_status.Fault(app::StatusLine::Topic::Settings, "Settings cannot be saved");
    EXPECT_EQ(Text(IDC_STATUS), "Settings cannot be saved");
    host.RunFor(1100ms);
    EXPECT_EQ(Text(IDC_STATUS), "Settings cannot be saved");
    // Clearing the Settings topic lets the Module topic's polling line show again.
    dlg->m_status.Set(app::StatusLine::Topic::Settings, "");
    EXPECT_EQ(Text(IDC_STATUS), "Polling 10 readings a second");
}

// The profile that is on follows what the line says, from the start and at
// a switch from outside; the main set adds nothing.
TEST_F(StatusLineTest, TheProfileThatIsOnFollowsTheLine) {
    // The section for Editor exists, so the line gets " - Profile Editor" appended.
    WriteSettings("QYRZTKEmuRate=10\nQYRZTKEmuProfile=Editor\n[MyQYRZTKEmuAp Profile Editor]\n");
    Open();
    EXPECT_EQ(Text(IDC_STATUS), "QYR-ZTK module found: Run starts polling - Profile Editor");
    dlg->ClickRadio(IDC_RUN);
    host.RunFor(200ms);
    EXPECT_EQ(Text(IDC_STATUS), "Polling 10 readings a second - Profile Editor");
    // Drops the profile key while polling. The 200 ms run is enough for the dialog to pick up the
    // switch from outside.
    WriteSettings("QYRZTKEmuRate=10\n[MyQYRZTKEmuAp Profile Editor]\n");
    host.RunFor(200ms);
    EXPECT_EQ(Text(IDC_STATUS), "Polling 10 readings a second");
}

// The system menu lists the profiles after its own seven items, checks the one
// that is on, and switches.
TEST_F(StatusLineTest, TheSystemMenuChoosesAProfile) {
    // The key says "two" but "Profile: Two" is the one checked, so the match ignores case.
    WriteSettings("QYRZTKEmuProfile=two\n[MyQYRZTKEmuAp Profile One]\n[MyQYRZTKEmuAp Profile Two]\n");
    Open();
    CMenu* menu = dlg->GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    const auto items = [&] {
        std::vector<std::string> shown;
        // Skips the system menu's own seven items. What follows is a separator (empty text), the
        // main set, then the profiles in file order.
        for (std::size_t i = 7; i < menu->items.size(); ++i)
            shown.push_back(menu->items[i].text + ((menu->items[i].flags & MF_CHECKED) ? " *" : ""));
        return shown;
    };
    EXPECT_EQ(items(), (std::vector<std::string>{"", "Profile: main set", "Profile: One", "Profile: Two *"}));
    profile.writes.clear();
    // IDM_PROFILE_MAIN + 0x10 picks One, the first profile. The stored value takes the section's
    // spelling, "One".
    dlg->SendMessage(WM_SYSCOMMAND, app::IDM_PROFILE_MAIN + 0x10, 0);
    EXPECT_EQ(profile.writes, std::vector<std::string>{"QYRZTKEmuProfile=One"});
    EXPECT_EQ(items(), (std::vector<std::string>{"", "Profile: main set", "Profile: One *", "Profile: Two"}));
    EXPECT_EQ(Text(IDC_STATUS), "QYR-ZTK module found: Run starts polling - Profile One");
    // The main set is chosen by IDM_PROFILE_MAIN itself.
    dlg->SendMessage(WM_SYSCOMMAND, app::IDM_PROFILE_MAIN, 0);
    EXPECT_EQ(items(), (std::vector<std::string>{"", "Profile: main set *", "Profile: One", "Profile: Two"}));
    EXPECT_EQ(Text(IDC_STATUS), "QYR-ZTK module found: Run starts polling");
    // Choosing the main set removes the profile key rather than writing an empty one.
    EXPECT_EQ(SettingsFile().find("QYRZTKEmuProfile"), std::string::npos);
}

}  // namespace
}  // namespace apptest
