// The handlers of the rate, Run/Stop and the rule editor, as a table: the
// settings file before, the clicks, then what the boxes show, which radio
// buttons are selected, what was written and the poll timer's period.
#include "AppFixture.h"

#include "acquisition/FastLink.h"
#include "actions/ChannelSettings.h"
#include "app/FastLinkMenu.h"
#include "app/ModuleWait.h"

#include <filesystem>
#include <map>
#include <tuple>

namespace apptest {
namespace {

// One row of the handler table. `settings` is written before the dialog opens, `module` decides
// whether the simulated module is present at start-up, and `actions` run in order after the
// start-up writes are cleared. Only the boxes listed in `texts` are compared; radios, writes and
// period are always compared.
struct Case {
    const char* name;
    const char* settings;  // lines of the section, before start-up
    std::vector<std::string> actions;
    std::map<int, std::string> texts;  // boxes to check
    const char* radios;                // the selected radio buttons, in template order
    std::vector<std::string> writes;   // every write, in order
    // Throughout the table this is 1000 divided by the rate in whole milliseconds. For example,
    // rate 7 gives 142, rate 50 with the fast link gives 20, and rate 100 gives 10.
    unsigned period;                   // poll timer period, 0 when it does not run
    // False runs the case with the module absent from start-up onward.
    bool module = true;
};

// Maps the word after a verb to its control: "up" and "down" name spin controls, "click" names
// radio buttons. Because `at` throws on a missing name, a misspelt action in the table fails the
// case instead of being skipped.
const std::map<std::string, int> kIds = {
    {"rate", IDC_RATE_SPIN},   {"channel", IDC_RULE_CHANNEL_SPIN},
    {"volts", IDC_VOLTS_SPIN}, {"key", IDC_KEY_SPIN},
    {"run", IDC_RUN},          {"stop", IDC_STOP},
    {"above", IDC_ABOVE},      {"below", IDC_BELOW},
};

// clang-format off
const Case kCases[] = {
    // The rate: clamped to 1..10, written and re-armed on every click.
    {"RateTenUpStaysTenWrittenAgainAt100ms", "QYRZTKEmuRate=10\n", {"up rate"}, {{IDC_RATE, "10"}}, "stop above",
     {"QYRZTKEmuRate=10"}, 100},
    {"RateOneDownStaysOne", "", {"down rate"}, {{IDC_RATE, "1"}}, "stop above", {"QYRZTKEmuRate=1"}, 1000},
    {"RateUpFromOneGivesTwoAt500ms", "", {"up rate"}, {{IDC_RATE, "2"}}, "stop above", {"QYRZTKEmuRate=2"}, 500},
    {"RateSevenUpGives142ms", "QYRZTKEmuRate=6\n", {"up rate"}, {{IDC_RATE, "7"}}, "stop above",
     {"QYRZTKEmuRate=7"}, 142},
    {"StoredRateZeroUpGivesOne", "QYRZTKEmuRate=0\n", {"up rate"}, {{IDC_RATE, "1"}}, "stop above",
     {"QYRZTKEmuRate=1"}, 1000},
    {"StoredRateZeroDownGivesOne", "QYRZTKEmuRate=0\n", {"down rate"}, {{IDC_RATE, "1"}}, "stop above",
     {"QYRZTKEmuRate=1"}, 1000},
    {"StoredRateFiftyDownGivesTen", "QYRZTKEmuRate=50\n", {"down rate"}, {{IDC_RATE, "10"}}, "stop above",
     {"QYRZTKEmuRate=10"}, 100},
    {"RateChangedWithoutModuleArmsTheTimer", "", {"up rate"}, {{IDC_RATE, "2"}}, "stop above",
     {"QYRZTKEmuRate=2"}, 500, false},

    // Run and Stop.
    {"RunWhileTheStartUpOpenHoldsTheModuleKeepsPolling", "QYRZTKEmuRate=4\n", {"click run"}, {{IDC_RATE, "4"}},
     "run above", {}, 250},
    {"RunTwice", "QYRZTKEmuRate=4\n", {"click run", "click run"}, {}, "run above", {}, 250},
    {"RunWithoutModuleChangesNothing", "", {"click run", "click run"}, {}, "run above", {}, 0, false},
    {"StopKillsTheTimer", "", {"click stop"}, {}, "stop above", {}, 0},
    {"StopTwice", "", {"click run", "click stop", "click stop"}, {}, "stop above", {}, 0},
    {"StopWithoutModule", "", {"click stop", "click stop"}, {}, "stop above", {}, 0, false},
    {"RateChangedAfterStopRunsTheTimerAgain", "", {"click stop", "up rate"}, {}, "stop above", {"QYRZTKEmuRate=2"},
     500},
    {"RunAfterStopOpensAfresh", "QYRZTKEmuRate=5\n", {"click stop", "click run"}, {}, "run above", {}, 200},
    {"RunUsesTheStoredRateNotTheBox", "", {"click stop", "set QYRZTKEmuRate=4", "click run"}, {{IDC_RATE, "1"}},
     "run above", {}, 250},
    {"RunWithAStoredRateOfZeroPollsEverySecond", "", {"click stop", "set QYRZTKEmuRate=0", "click run"},
     {{IDC_RATE, "1"}}, "run above", {}, 1000},

    // With the fast link (only the value 1 turns it on) the rate goes up to 100.
    {"FastLinkRateTenUpGivesEleven", "QYRZTKEmuFastLink=1\nQYRZTKEmuRate=10\n", {"up rate"}, {{IDC_RATE, "11"}},
     "stop above", {"QYRZTKEmuRate=11"}, 90},
    {"FastLinkRateHundredUpStaysHundred", "QYRZTKEmuFastLink=1\nQYRZTKEmuRate=100\n", {"up rate"},
     {{IDC_RATE, "100"}}, "stop above", {"QYRZTKEmuRate=100"}, 10},
    {"FastLinkStoredRate500DownGivesHundred", "QYRZTKEmuFastLink=1\nQYRZTKEmuRate=500\n", {"down rate"},
     {{IDC_RATE, "100"}}, "stop above", {"QYRZTKEmuRate=100"}, 10},
    {"FastLinkStoredRateFiftyPollsEvery20ms", "QYRZTKEmuFastLink=1\nQYRZTKEmuRate=50\n", {}, {{IDC_RATE, "50"}},
     "stop above", {}, 20},
    {"FastLinkZeroKeepsTheRateAtTen", "QYRZTKEmuFastLink=0\nQYRZTKEmuRate=10\n", {"up rate"}, {{IDC_RATE, "10"}},
     "stop above", {"QYRZTKEmuRate=10"}, 100},
    {"FastLinkTwoIsNotOn", "QYRZTKEmuFastLink=2\nQYRZTKEmuRate=50\n", {}, {{IDC_RATE, "50"}}, "stop above", {}, 100},
    {"MenuTurnsTheFastLinkOnAndTheRatePassesTen", "QYRZTKEmuRate=10\n", {"menu fastlink", "up rate"},
     {{IDC_RATE, "11"}}, "stop above", {"QYRZTKEmuFastLink=1", "QYRZTKEmuRate=11"}, 90},
    {"MenuTurnsTheFastLinkOffAndTheRateFallsToTen", "QYRZTKEmuFastLink=1\nQYRZTKEmuRate=50\n",
     {"menu fastlink", "up rate"}, {{IDC_RATE, "10"}}, "stop above", {"QYRZTKEmuFastLink=0", "QYRZTKEmuRate=10"},
     100},
    // The menu alone re-arms a running poll whose rate is beyond ten; Stop's
    // killed timer stays killed.
    {"MenuTurnsTheFastLinkOffAndAStoredFiftyPollsEvery100msAtOnce", "QYRZTKEmuFastLink=1\nQYRZTKEmuRate=50\n",
     {"menu fastlink"}, {{IDC_RATE, "50"}}, "stop above", {"QYRZTKEmuFastLink=0"}, 100},
    {"MenuTurnsTheFastLinkOnAndAStoredFiftyPollsEvery20msAtOnce", "QYRZTKEmuRate=50\n", {"menu fastlink"},
     {{IDC_RATE, "50"}}, "stop above", {"QYRZTKEmuFastLink=1"}, 20},
    {"MenuAfterStopArmsNoTimer", "QYRZTKEmuFastLink=1\nQYRZTKEmuRate=50\n", {"click stop", "menu fastlink"}, {},
     "stop above", {"QYRZTKEmuFastLink=0"}, 0},

    // The edited channel: 1..8, reads the rule, writes nothing.
    {"ChannelEightUpStaysEightAndReadsItsRuleAgain", "",
     {"up channel", "up channel", "up channel", "up channel", "up channel", "up channel", "up channel",
      "set QYRZTKEmuVolts8=4", "up channel"},
     {{IDC_RULE_CHANNEL, "8"}, {IDC_VOLTS, "4"}}, "stop above", {}, 1000},
    {"ChannelOneDownStaysOne", "QYRZTKEmuVolts1=2\n", {"down channel"}, {{IDC_RULE_CHANNEL, "1"}, {IDC_VOLTS, "2"}},
     "stop above", {}, 1000},
    {"ChannelWithNoStoredKeysShowsTheDefaults", "QYRZTKEmuHiLo1=1\nQYRZTKEmuVolts1=5\nQYRZTKEmuKey1=66\n",
     {"up channel"},
     {{IDC_RULE_CHANNEL, "2"}, {IDC_VOLTS, "3"}, {IDC_KEY, "ascii: 65, char: A"}},
     "stop above", {}, 1000},
    {"ChannelShowsItsStoredRule", "QYRZTKEmuHiLo2=1\nQYRZTKEmuVolts2=2\nQYRZTKEmuKey2=97\n", {"up channel"},
     {{IDC_RULE_CHANNEL, "2"}, {IDC_VOLTS, "2"}, {IDC_KEY, "ascii: 97, char: a"}}, "stop below", {}, 1000},
    {"EditsGoToTheChannelShown", "", {"up channel", "up channel", "down volts", "up key", "click below"},
     {{IDC_RULE_CHANNEL, "3"}, {IDC_VOLTS, "2"}, {IDC_KEY, "ascii: 66, char: B"}}, "stop below",
     {"QYRZTKEmuVolts3=2", "QYRZTKEmuKey3=66", "QYRZTKEmuHiLo3=1"}, 1000},

    // Direction.
    {"AboveWhileAboveWritesZeroAgain", "", {"click above"}, {}, "stop above", {"QYRZTKEmuHiLo1=0"}, 1000},
    {"BelowWritesOne", "", {"click below"}, {}, "stop below", {"QYRZTKEmuHiLo1=1"}, 1000},
    {"StoredDirectionTwoSelectsNeitherUntilClicked", "QYRZTKEmuHiLo1=2\n", {}, {}, "stop", {}, 1000},
    {"StoredDirectionTwoThenBelow", "QYRZTKEmuHiLo1=2\n", {"click below"}, {}, "stop below",
     {"QYRZTKEmuHiLo1=1"}, 1000},

    // Threshold: 1..5.
    {"VoltsOneDownStaysOne", "QYRZTKEmuVolts1=1\n", {"down volts"}, {{IDC_VOLTS, "1"}}, "stop above",
     {"QYRZTKEmuVolts1=1"}, 1000},
    {"VoltsFiveUpStaysFive", "QYRZTKEmuVolts1=5\n", {"up volts"}, {{IDC_VOLTS, "5"}}, "stop above",
     {"QYRZTKEmuVolts1=5"}, 1000},
    {"StoredVoltsZeroUpGivesOne", "QYRZTKEmuVolts1=0\n", {"up volts"}, {{IDC_VOLTS, "1"}}, "stop above",
     {"QYRZTKEmuVolts1=1"}, 1000},
    {"StoredVoltsAtTheIntLimitUpGivesFive", "QYRZTKEmuVolts1=2147483647\n", {"up volts"}, {{IDC_VOLTS, "5"}},
     "stop above", {"QYRZTKEmuVolts1=5"}, 1000},
    {"StoredVoltsZeroDownGivesOne", "QYRZTKEmuVolts1=0\n", {"down volts"}, {{IDC_VOLTS, "1"}}, "stop above",
     {"QYRZTKEmuVolts1=1"}, 1000},

    // Key code: 0..255.
    {"Key65UpGives66", "", {"up key"}, {{IDC_KEY, "ascii: 66, char: B"}}, "stop above", {"QYRZTKEmuKey1=66"}, 1000},
    {"Key255UpStays255", "QYRZTKEmuKey1=255\n", {"up key"}, {{IDC_KEY, "ascii: 255, char: \xff"}}, "stop above",
     {"QYRZTKEmuKey1=255"}, 1000},
    {"Key0DownStays0", "QYRZTKEmuKey1=0\n", {"down key"}, {{IDC_KEY, "ascii: 0, char: "}}, "stop above",
     {"QYRZTKEmuKey1=0"}, 1000},
    {"Key321UpGives255", "QYRZTKEmuKey1=321\n", {"up key"}, {{IDC_KEY, "ascii: 255, char: \xff"}}, "stop above",
     {"QYRZTKEmuKey1=255"}, 1000},
    {"NegativeKeyUpGivesZero", "QYRZTKEmuKey1=-1\n", {"up key"}, {{IDC_KEY, "ascii: 0, char: "}}, "stop above",
     {"QYRZTKEmuKey1=0"}, 1000},
    {"KeyAtTheIntLimitDownGivesZero", "QYRZTKEmuKey1=-2147483648\n", {"down key"}, {{IDC_KEY, "ascii: 0, char: "}},
     "stop above", {"QYRZTKEmuKey1=0"}, 1000},
    {"Key1DownGivesZero", "QYRZTKEmuKey1=1\n", {"down key"}, {{IDC_KEY, "ascii: 0, char: "}}, "stop above",
     {"QYRZTKEmuKey1=0"}, 1000},
};
// clang-format on

class HandlerTable : public AppTest, public ::testing::WithParamInterface<Case> {
protected:
    // Splits an action at its first blank into a verb and its object, then performs it on the open
    // dialog. With no blank, `find` gives npos, so `what` becomes the whole string.
    void Act(const std::string& action) {
        const auto blank = action.find(' ');
        const std::string verb = action.substr(0, blank), what = action.substr(blank + 1);
        if (verb == "set") {
            const auto eq = what.find('=');
            // Writes through `profile.ini` instead of `profile`, so the value lands in the file
            // without appearing in `profile.writes`. This is how a case changes a stored value
            // behind the dialog, as in RunUsesTheStoredRateNotTheBox.
            profile.ini.WritePrivateProfileStringA("MyQYRZTKEmuAp", what.substr(0, eq).c_str(),
                                                   what.substr(eq + 1).c_str(), app.m_pszProfileName.c_str());
        } else if (verb == "menu") {
            // Only the fast-link item is driven. An ASSERT here returns from Act alone, and the
            // test body goes on.
            ASSERT_EQ(what, "fastlink");
            // The same message the system menu sends when its item is chosen.
            dlg->SendMessage(WM_SYSCOMMAND, IDM_FASTLINK, 0);
        } else if (verb == "click") {
            // Selects the radio button exactly as a user click would, so clicking an already
            // selected button still runs its handler. AboveWhileAboveWritesZeroAgain relies on
            // this.
            dlg->ClickRadio(kIds.at(what));
        } else {
            // Any other verb must be a spin arrow. The streamed action names the bad row in the
            // failure.
            ASSERT_TRUE(verb == "up" || verb == "down") << action;
            // The default range runs from 100 at the bottom to 0 at the top: up reports -1.
            EXPECT_EQ(dlg->NotifyDeltaPos(kIds.at(what), verb == "up" ? -1 : 1), 0) << action;
        }
    }
    // Lists the checked radio buttons as names separated by blanks, always in the order run, stop,
    // above, below. The result is "stop" alone when a stored direction of 2 checks neither
    // direction button.
    std::string Radios() {
        std::string s;
        for (const auto& [name, id] :
             {std::pair{"run", IDC_RUN}, {"stop", IDC_STOP}, {"above", IDC_ABOVE}, {"below", IDC_BELOW}})
            if (Checked(id)) {
                // A blank goes only between names, never before the first one.
                if (!s.empty()) s += ' ';
                s += name;
            }
        return s;
    }
};

// Body shared by every row: settings first, then module presence, then the dialog, then the
// actions, then the checks.
TEST_P(HandlerTable, Case) {
    const Case& c = GetParam();
    WriteSettings(c.settings);
    // Must precede Open, because presence at start-up decides whether the dialog opens the module
    // and arms the poll timer at all.
    module.setModulePresent(c.module);
    Open();
    // Forgets whatever start-up wrote, so the row's `writes` holds only what its actions caused.
    profile.writes.clear();
    for (const auto& a : c.actions) Act(a);

    for (const auto& [id, text] : c.texts) EXPECT_EQ(Text(id), text) << "control " << id;
    EXPECT_EQ(Radios(), c.radios);
    EXPECT_EQ(profile.writes, c.writes);
    // Compares 0 for a row that expects no timer, since Period returns 0 when none is found.
    EXPECT_EQ(Period(), c.period);
    // No virtual time passes during the actions. Any timer found must therefore have been armed at
    // the current clock time, whichever action armed it last.
    if (const auto* t = PollTimer()) {
        EXPECT_EQ(t->due, clock.now() + std::chrono::milliseconds(t->periodMs));  // armed just now
    }
}

// Names each instance after its row. gtest needs these names unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Handlers, HandlerTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The handlers' effect on polling, with time passing.

TEST_F(AppTest, AfterRunTheTicksReadAndTypeAfterStopTheyDoNothing) {
    // The rate is 10, but Stop is selected at start, so this rate only matters once Run is
    // clicked.
    WriteSettings("QYRZTKEmuRate=10\n");
    // With 1023 raw reading 5.0 V, 700 raw reads about 3.42 V. That is shown as 3.4 and lies above
    // the default 3 V threshold, so channel 1 types.
    module.setRaw({700, 0, 0, 0, 0, 0, 0, 0});
    Open();
    // A second at Stop sends the module no read command and leaves the channel box empty.
    host.RunFor(1s);
    EXPECT_EQ(module.readCommands(), 0);  // Stop is selected at start
    EXPECT_EQ(Text(IDC_CHANNEL1), "");

    // Run starts the ticks, which read, show the channel and type keys within the next second.
    dlg->ClickRadio(IDC_RUN);
    host.RunFor(1s);
    EXPECT_GT(module.readCommands(), 0);
    EXPECT_EQ(Text(IDC_CHANNEL1), "1: 3.4");
    EXPECT_FALSE(Keys().empty());

    // Stop closes the module at once, not at the next tick.
    dlg->ClickRadio(IDC_STOP);
    EXPECT_FALSE(module.isOpen());
    // The count before the rate click, so any read made by the re-armed timer would show as a
    // difference.
    const int reads = module.readCommands();
    trace.clear();
    dlg->NotifyDeltaPos(IDC_RATE_SPIN, -1);  // re-arms the timer while Stop is selected
    // Five seconds of ticks from the re-armed timer still neither read, open the module nor type.
    host.RunFor(5s);
    EXPECT_EQ(module.readCommands(), reads);
    EXPECT_FALSE(module.isOpen());
    EXPECT_TRUE(Keys().empty());
    EXPECT_EQ(Text(IDC_CHANNEL1), "1: 3.4");  // the last readings stay
}

// The module is already open after start-up. Two Run clicks keep using that handle, and polling
// goes on at the default rate of one reading a second.
TEST_F(AppTest, RunWhileOpenGoesOnPollingThroughTheStartUpHandle) {
    module.setRaw({0, 0, 0, 0, 0, 0, 0, 1023});
    Open();
    ASSERT_TRUE(module.isOpen());
    dlg->ClickRadio(IDC_RUN);
    dlg->ClickRadio(IDC_RUN);
    host.RunFor(3s);
    EXPECT_EQ(Text(IDC_CHANNEL8), "8: 5.0");
    // Three seconds at one reading a second give exactly three reads, so neither Run click added a
    // read of its own.
    EXPECT_EQ(module.readCommands(), 3);
}

// With 900 raw at about 4.4 V, channel 1 fires at the default 3 V threshold. Two up arrows take
// the threshold from 3 to 4 to 5 V.
TEST_F(AppTest, AnEditedRuleIsUsedFromTheNextTick) {
    module.setRaw({900, 0, 0, 0, 0, 0, 0, 0});
    Open();
    dlg->ClickRadio(IDC_RUN);
    host.RunFor(1s);
    ASSERT_FALSE(Keys().empty());
    trace.clear();
    dlg->NotifyDeltaPos(IDC_VOLTS_SPIN, -1);
    dlg->NotifyDeltaPos(IDC_VOLTS_SPIN, -1);  // above 5 V: 900 raw no longer fires
    host.RunFor(3s);
    EXPECT_TRUE(Keys().empty());
    // Read straight from the file: the second arrow stored 5 as well as changing the tick's rule.
    EXPECT_EQ(Stored("QYRZTKEmuVolts1"), 5);
}

// For each row: open with the stored state and the run's choice, check the third system-menu item,
// click it once, then check the flipped mark, the single write and the fast link's state.
TEST_F(AppTest, TheSystemMenuCheckShowsTheFastLinkAndTurnsItOver) {
    struct Case {
        const char* settings;
        bool forRun;  // --fast-link
        bool checked;
    };
    // A run's --fast-link first: the dialogs after it must not inherit it.
    for (const Case& c : {Case{"QYRZTKEmuFastLink=0\n", true, true}, Case{"", false, false},
                          Case{"QYRZTKEmuFastLink=1\n", false, true}}) {
        WriteSettings(c.settings);
        // `forRun` stands for the launcher's --fast-link. In the first row it checks the item
        // although the file stores 0.
        Open({.fastLink = c.forRun});
        CMenu* menu = dlg->GetSystemMenu(FALSE);
        ASSERT_NE(menu, nullptr);
        // separator, About, fast link, waiting, Record, Stop recording, tray icon
        ASSERT_EQ(menu->items.size(), 7u) << c.settings;
        // The item sits after the separator and About, at index 2.
        EXPECT_EQ(menu->items[2].id, IDM_FASTLINK);
        EXPECT_EQ((menu->items[2].flags & MF_CHECKED) != 0, c.checked) << c.settings;
        profile.writes.clear();
        // The click writes the opposite of what the check showed. With --fast-link over a stored
        // 0, it writes 0 and turns the fast link off.
        dlg->SendMessage(WM_SYSCOMMAND, IDM_FASTLINK, 0);
        EXPECT_EQ((menu->items[2].flags & MF_CHECKED) != 0, !c.checked) << c.settings;
        EXPECT_EQ(profile.writes,
                  std::vector<std::string>{c.checked ? "QYRZTKEmuFastLink=0" : "QYRZTKEmuFastLink=1"});
        EXPECT_EQ(dlg->m_fastLink.On(), !c.checked) << "a run's --fast-link goes off with the check";
        // Destroys before resetting, as the fixture's destructor does, so the next row's Open
        // makes a fresh dialog that inherits nothing.
        host.Destroy(*dlg);
        dlg.reset();
    }
}

// A check that cannot be saved shows what polling uses: the stored state.
TEST_F(AppTest, TheSystemMenuChecksKeepTheStoredStateWhenTheSettingsCannotBeSaved) {
    // The two checks start in opposite states, so the test tells a kept check from a flipped one
    // for each of them.
    WriteSettings("QYRZTKEmuFastLink=0\nQYRZTKEmuWaitForModule=1\n");
    Open();
    CMenu* menu = dlg->GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    // A read-only file makes every write fail from here on.
    std::filesystem::permissions(app.m_pszProfileName, std::filesystem::perms::owner_read);
    // Each item is clicked once. Its mark must stay at the stored state, since the change could
    // not be saved.
    for (const auto& [id, item, was] :
         {std::tuple{IDM_FASTLINK, 2, false}, std::tuple{IDM_WAITFORMODULE, 3, true}}) {
        ASSERT_EQ(menu->items[item].id, static_cast<UINT>(id));
        dlg->SendMessage(WM_SYSCOMMAND, id, 0);
        EXPECT_EQ((menu->items[item].flags & MF_CHECKED) != 0, was) << "item " << item;
    }
    // The fast link and the module wait also keep the stored state.
    EXPECT_FALSE(dlg->m_fastLink.On());
    EXPECT_TRUE(dlg->m_moduleWait.On());
    // Write access is restored, and the next click is saved and flips both the mark and the fast
    // link.
    std::filesystem::permissions(app.m_pszProfileName,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    dlg->SendMessage(WM_SYSCOMMAND, IDM_FASTLINK, 0);
    EXPECT_TRUE((menu->items[2].flags & MF_CHECKED) != 0);
    EXPECT_TRUE(dlg->m_fastLink.On());
}

// Readings made against readings due: a reply that comes in 2 ms lets the
// fast link keep 100 a second; the fixed wait holds the same file to 10.
TEST_F(AppTest, AtRateHundredTheFastLinkMakesEveryReadingTheFixedWaitTen) {
    // Stored rate 100 with a module that replies in 2 ms. In one second the fast link gives 100
    // readings, while without it the same file gives 10.
    for (const auto& [fast, readings] : {std::pair{"1", 100}, std::pair{"0", 10}}) {
        WriteSettings(std::string("QYRZTKEmuRate=100\nQYRZTKEmuFastLink=") + fast + "\n");
        module.setLatency(2ms);
        // The simulated module outlives each dialog and counts reads across both rows, so only the
        // difference is compared.
        const int before = module.readCommands();
        Open();
        dlg->ClickRadio(IDC_RUN);
        host.RunFor(1s);
        EXPECT_EQ(module.readCommands() - before, readings) << "QYRZTKEmuFastLink=" << fast;
        // Stops before destroying so the module is closed before the next row opens it.
        dlg->ClickRadio(IDC_STOP);
        host.Destroy(*dlg);
        dlg.reset();
    }
}

// The rule's row shows whole volts and a character; the line beside it says
// what applies when the channel does otherwise, and is empty when it does not.
TEST_F(AppTest, TheLineBesideTheRuleSaysWhatReallyApplies) {
    // Channel 1 has whole volts 4 but a fine threshold of 3500 mV and a script. Channel 2 has only
    // a key, 97.
    WriteSettings(
        "QYRZTKEmuVolts1=4\nQYRZTKEmuMilliVolts1=3500\nQYRZTKEmuScript1=<CTRL>s\nQYRZTKEmuKey2=97\n");
    Open();
    // The whole-volt box keeps the stored 4, while the line beside it gives the 3.50 V that the
    // channel really uses.
    EXPECT_EQ(Text(IDC_VOLTS), "4");
    EXPECT_EQ(Text(IDC_RULE_APPLIES), "3.50 V, plays Ctrl+S");
    // A reported -1 is the up arrow: channel 2, whose rule needs no extra line.
    dlg->NotifyDeltaPos(IDC_RULE_CHANNEL_SPIN, -1);  // channel 2: the rule alone
    EXPECT_EQ(Text(IDC_RULE_APPLIES), "");
    // A threshold dragged on the plot.
    actions::ThresholdSet(2, 2750);
    dlg->OnPlotThreshold();
    EXPECT_EQ(Text(IDC_RULE_APPLIES), "2.75 V, plays a");
    // The whole-volt arrows bring the fine threshold back to whole volts.
    dlg->NotifyDeltaPos(IDC_VOLTS_SPIN, 1);
    EXPECT_EQ(Text(IDC_VOLTS), "2");
    EXPECT_EQ(Text(IDC_RULE_APPLIES), "");
    // Down again to channel 1, whose fine threshold and script were untouched and show as before.
    dlg->NotifyDeltaPos(IDC_RULE_CHANNEL_SPIN, 1);
    EXPECT_EQ(Text(IDC_RULE_APPLIES), "3.50 V, plays Ctrl+S");
}

}  // namespace
}  // namespace apptest
