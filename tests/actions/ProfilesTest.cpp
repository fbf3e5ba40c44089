// Profiles: sections of the settings file read before the main one, and
// switched by a channel, by another program or by the menu, through the
// whole poll tick with a real file.
#include "tests/acquisition/ChannelRunFixture.h"

#include "acquisition/Profiles.h"
#include "acquisition/Settings.h"
#include "actions/ChannelActions.h"
#include "actions/ChannelSettings.h"
#include "actions/ProfileTokens.h"
#include "tests/ShortTrace.h"
#include "tests/support/SettingsFile.h"

#include <gmock/gmock.h>

namespace {

using Lines = std::vector<std::string>;

class ProfilesTest : public ChannelRunTest {
protected:
    // One reading with channels 1 and 2 at the given raw values; what it typed.
    std::string reading2(std::uint16_t one, std::uint16_t two) {
        sim::Reading r{};
        r[0] = one;
        r[1] = two;
        module.setRaw(r);
        runMs(1000);
        return tracetest::Short(takeTrace());
    }
    std::string file() { return testsupport::ReadBytes(app.m_pszProfileName); }
};

TEST_F(ProfilesTest, AKeyIsReadFromTheActiveProfileFirstThenTheMainSection) {
    const std::string sections =
        "QYRZTKEmuKey1=66\nQYRZTKEmuVolts1=2\nQYRZTKEmuScript1=main\n"
        "[MyQYRZTKEmuAp Profile Editor]\nQYRZTKEmuKey1=67\nQYRZTKEmuScript1=\n"
        "[myqyrztkemuap profile viewer]\nqyrztkemukey1 = 68\n";
    struct Case {
        const char* active;
        int key, volts;
        const char* script;
    };
    const Case cases[] = {
        {"", 66, 2, "main"},           // no profile: the main section alone
        {"Editor", 67, 2, ""},         // its own keys, the rest from the main section; empty is a value
        {"  VIEWER ", 68, 2, "main"},  // names match without regard to case or blanks
        {"Nowhere", 66, 2, "main"},    // a profile without a section reads as the main set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.active);
        writeSettings(std::string("[MyQYRZTKEmuAp]\nQYRZTKEmuProfile=") + c.active + "\n" + sections);
        const ChannelRule rule = ReadChannelRule(1);
        EXPECT_EQ(rule.keyCode, c.key);
        EXPECT_EQ(rule.volts, c.volts);
        EXPECT_EQ(actions::ReadChannelSettings(1, rule).script, c.script);
    }
}

TEST_F(ProfilesTest, EditsGoToTheActiveProfilesSectionAndAFileWithoutProfilesKeepsItsShape) {
    writeSettings("[MyQYRZTKEmuAp]\nQYRZTKEmuKey1=66\n");
    EXPECT_TRUE(WriteSetting("QYRZTKEmuKey1", 70));
    EXPECT_EQ(file(), "[MyQYRZTKEmuAp]\nQYRZTKEmuKey1=70\n");

    writeSettings("[MyQYRZTKEmuAp]\nQYRZTKEmuProfile=Editor\nQYRZTKEmuKey1=66\n");
    EXPECT_TRUE(WriteSetting("QYRZTKEmuKey1", 71));
    EXPECT_TRUE(actions::ThresholdSet(1, 2500));
    EXPECT_EQ(file(),
              "[MyQYRZTKEmuAp]\nQYRZTKEmuProfile=Editor\nQYRZTKEmuKey1=66\n"
              "[MyQYRZTKEmuAp Profile Editor]\nQYRZTKEmuKey1=71\nQYRZTKEmuMilliVolts1=2500\n"
              "QYRZTKEmuVolts1=3\n");
    EXPECT_EQ(ReadSetting("QYRZTKEmuKey1", 0), 71);
}

TEST_F(ProfilesTest, ProfilesAreListedInFileOrderAndCycleThroughTheMainSet) {
    writeSettings(
        "[MyQYRZTKEmuAp]\n[MyQYRZTKEmuAp Profile One]\n[Other]\n[MyQYRZTKEmuAp Profile Two]\n"
        "[MYQYRZTKEMUAP PROFILE one]\n[MyQYRZTKEmuAp Profile ]\n[MyQYRZTKEmuAp Profile Three]\n");
    EXPECT_EQ(profiles::List(), (Lines{"One", "Two", "Three"}));
    EXPECT_EQ(profiles::Next(""), "One");
    EXPECT_EQ(profiles::Next("one"), "Two");
    EXPECT_EQ(profiles::Next("Three"), "");
    EXPECT_EQ(profiles::Next("Gone"), "One");
    writeSettings("[MyQYRZTKEmuAp]\n");
    EXPECT_EQ(profiles::List(), Lines{});
    EXPECT_EQ(profiles::Next(""), "");
}

TEST_F(ProfilesTest, ProfileTokensAreTakenOutOfAScript) {
    struct Case {
        const char* script;
        const char* rest;
        bool present, next;
        const char* name;
    };
    const Case cases[] = {
        {"<PROFILE Score viewer>", "", true, false, "Score viewer"},
        {"<profile>", "", true, false, ""},
        {"<PROFILE +>", "", true, true, ""},
        {"ab<PROFILE One>c<PROFILE Two>", "abc", true, false, "Two"},
        {"<PROFILES>x<PROFILE", "<PROFILES>x<PROFILE", false, false, ""},
        {"<CTRL>s", "<CTRL>s", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::string script = c.script;
        const actions::ProfileSwitch s = actions::TakeProfileTokens(script);
        EXPECT_EQ(script, c.rest);
        EXPECT_EQ(s.present, c.present);
        EXPECT_EQ(s.next, c.next);
        EXPECT_EQ(s.name, c.name);
    }
}

// A pedal holds Shift in the main set; another channel switches to a
// profile where channel 1 types once per crossing, and back.
TEST_F(ProfilesTest, AChannelSwitchReleasesWhatIsHeldAndEveryChannelStartsOver) {
    std::vector<std::pair<std::string, bool>> heard;
    dlg.m_channelActions.OnProfileSwitch(
        [&](const std::string& name, bool byChannel) { heard.emplace_back(name, byChannel); });
    start(
        "QYRZTKEmuMode1=2\nQYRZTKEmuScript1=<SHIFT>\nQYRZTKEmuMode2=1\nQYRZTKEmuScript2=<PROFILE Viewer>\n"
        "[MyQYRZTKEmuAp Profile "
        "Viewer]\nQYRZTKEmuMode1=1\nQYRZTKEmuScript1=\nQYRZTKEmuKey1=98\nQYRZTKEmuScript2=<PROFILE>\n");
    EXPECT_EQ(reading2(700, 0), "+Shift");
    EXPECT_EQ(reading2(700, 700), "-Shift");  // the switch lets go of the pedal's Shift
    EXPECT_EQ(profiles::Active(), "Viewer");
    EXPECT_EQ(reading2(700, 700), "B .");  // channel 1 started inactive: a new crossing
    EXPECT_EQ(reading2(700, 0), "");       // channel 2 let go: it may switch again
    EXPECT_EQ(reading2(0, 700), "");       // back to the main set
    EXPECT_EQ(profiles::Active(), "");
    EXPECT_THAT(file(), testing::Not(testing::HasSubstr("QYRZTKEmuProfile")));
    EXPECT_EQ(reading2(700, 700), "+Shift");
    EXPECT_EQ(heard, (std::vector<std::pair<std::string, bool>>{{"Viewer", true}, {"", true}}));
}

// One switch in level mode cycles through the profiles, once per press
// however long it is held.
TEST_F(ProfilesTest, ASingleSwitchCyclesOncePerPress) {
    start(
        "QYRZTKEmuScript1=<PROFILE +>\nQYRZTKEmuKey2=97\n"
        "[MyQYRZTKEmuAp Profile One]\nQYRZTKEmuKey2=98\n[Other]\n"
        "[MyQYRZTKEmuAp Profile Two]\nQYRZTKEmuKey2=99\n");
    const std::pair<std::uint16_t, std::uint16_t> raws[] = {{700, 700}, {700, 700}, {0, 700}, {700, 700},
                                                            {0, 0},     {700, 700}, {0, 0},   {700, 700}};
    Lines typed, active;
    for (auto [one, two] : raws) {
        typed.push_back(reading2(one, two));
        active.push_back(profiles::Active());
    }
    EXPECT_EQ(typed, (Lines{"B .", "B .", "B .", "C .", "", "A .", "", "B ."}));
    EXPECT_EQ(active, (Lines{"One", "One", "One", "Two", "Two", "", "", "One"}));
}

// Another program (telvanor --profile, the menu of another window) writes
// the key: the next reading lets go and starts over, even where the new
// profile leaves the held channel as it was.
TEST_F(ProfilesTest, ASwitchFromOutsideIsSeenAtTheNextReading) {
    std::vector<std::pair<std::string, bool>> heard;
    dlg.m_channelActions.OnProfileSwitch(
        [&](const std::string& name, bool byChannel) { heard.emplace_back(name, byChannel); });
    const std::string rest =
        "QYRZTKEmuMode1=2\nQYRZTKEmuScript1=<SHIFT>\n[MyQYRZTKEmuAp Profile Other]\nQYRZTKEmuKey2=98\n";
    start(rest);
    EXPECT_EQ(reading2(700, 0), "+Shift");
    writeSettings("[MyQYRZTKEmuAp]\nQYRZTKEmuProfile=Other\n" + rest);
    EXPECT_EQ(reading2(700, 0), "-Shift +Shift");
    EXPECT_EQ(reading2(700, 0), "");
    EXPECT_EQ(heard, (std::vector<std::pair<std::string, bool>>{{"Other", false}}));
}

}  // namespace
