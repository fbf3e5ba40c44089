// Channel actions in whole-program runs: recorded readings replayed into
// the launcher with printed keys, a real settings file, and the endings a
// user has (the module going quiet, Stop, Run, every ending signal).
#include "LauncherFixture.h"
#include "tests/ShortTrace.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

using namespace e2e;
using tracetest::Short;

class ChannelRun : public Launcher {
protected:
    // Rows of eight voltages, e.g. "3.500,0,0,0,0,0,0,0"; the time column is made up.
    void WriteReplay(const std::vector<std::string>& rows) {
        std::ofstream out(dir / "run.csv");
        out << "ms,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8\n";
        for (size_t i = 0; i < rows.size(); ++i) out << i * 100 << "," << rows[i] << "\n";
    }
    void StartRun(const std::string& settings, const std::vector<std::string>& rows,
                  std::vector<std::string> extra = {}) {
        std::ofstream(dir / "settings.ini") << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\n" << settings;
        WriteReplay(rows);
        std::vector<std::string> args{"--ui=none", "--device=replay:run.csv", "--keys=print",
                                      "--settings=settings.ini", "--run"};
        args.insert(args.end(), extra.begin(), extra.end());
        // Nothing of the last run may be taken for this one's output.
        fs::remove(dir / "stdout");
        fs::remove(dir / "stderr");
        Start(args);
    }
    // Plays the rows to their end, lets the module stay quiet for a second
    // (ten reply waits), and ends the run as Ctrl+C does.
    void RunToTheEnd(const std::string& settings, const std::vector<std::string>& rows,
                     std::vector<std::string> extra = {}) {
        StartRun(settings, rows, std::move(extra));
        ASSERT_TRUE(WaitForLines("Sleep 50", 1 + static_cast<int>(rows.size()) + 10)) << Out() << Err();
        kill(pid, SIGINT);
        ASSERT_EQ(Wait(), 0) << Err();
    }
    // The trace after each reply wait; the first is the presence query's.
    std::vector<std::vector<std::string>> Ticks() const {
        std::vector<std::vector<std::string>> ticks;
        for (const auto& l : Lines(Out())) {
            if (l == "Sleep 50")
                ticks.emplace_back();
            else if (!ticks.empty())
                ticks.back().push_back(l);
            else
                ADD_FAILURE() << "before the module was opened: " << l;
        }
        if (!ticks.empty()) ticks.erase(ticks.begin());
        return ticks;
    }
    // What each reading typed, in short, and then all that came after the last one.
    std::pair<std::vector<std::string>, std::string> Typed(size_t readings) const {
        const auto ticks = Ticks();
        std::vector<std::string> per;
        std::vector<std::string> after;
        for (size_t i = 0; i < ticks.size(); ++i) {
            if (i < readings)
                per.push_back(Short(ticks[i]));
            else
                after.insert(after.end(), ticks[i].begin(), ticks[i].end());
        }
        return {per, Short(after)};
    }
};

std::vector<std::string> Channel1(const std::vector<const char*>& volts) {
    std::vector<std::string> rows;
    for (const char* v : volts) rows.push_back(std::string(v) + ",0,0,0,0,0,0,0");
    return rows;
}

// A settings file with only the keys the system has always had: the trace
// is the one it has always given, line by line.
TEST_F(ChannelRun, ASettingsFileWithoutTheNewKeysTypesAsBefore) {
    // Channel 1 above 3 V types 'a'; channel 2 below 1 V types 'B'.
    const std::string settings = "QYRZTKEmuKey1=97\nQYRZTKEmuHiLo2=1\nQYRZTKEmuVolts2=1\nQYRZTKEmuKey2=66\n";
    RunToTheEnd(settings, {"3.500,2.000,0,0,0,0,0,0", "2.990,0.500,0,0,0,0,0,0", "3.010,0.990,0,0,0,0,0,0"});
    EXPECT_EQ(Err(), "");
    const std::vector<std::string> a = {
        "keybd_event 0x41 0x1e 0x1", "keybd_event 0x41 0x1e 0x3", "Sleep 10",
        "keybd_event 0x11 0x00 0x3", "keybd_event 0x12 0x00 0x3", "keybd_event 0x10 0x00 0x3"};
    const std::vector<std::string> B = {"keybd_event 0x10 0x2a 0x1",
                                        "Sleep 10",
                                        "keybd_event 0x42 0x30 0x1",
                                        "keybd_event 0x42 0x30 0x3",
                                        "Sleep 10",
                                        "keybd_event 0x10 0x2a 0x3",
                                        "Sleep 10",
                                        "keybd_event 0x11 0x00 0x3",
                                        "keybd_event 0x12 0x00 0x3",
                                        "keybd_event 0x10 0x00 0x3"};
    std::vector<std::string> aB = a;
    aB.insert(aB.end(), B.begin(), B.end());
    const auto ticks = Ticks();
    ASSERT_GE(ticks.size(), 4u);
    EXPECT_EQ(ticks[0], a);
    EXPECT_EQ(ticks[1], B);
    EXPECT_EQ(ticks[2], aB);
    for (size_t i = 3; i < ticks.size(); ++i) EXPECT_TRUE(ticks[i].empty()) << i;
    EXPECT_EQ(Read(dir / "settings.ini"), "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\n" + settings);
}

struct Case {
    const char* name;
    const char* settings;
    std::vector<const char*> volts;  // channel 1, one per reading
    std::vector<std::string> typed;  // per reading
    const char* after;               // once the module went quiet, and at the end
};

const Case kCases[] = {
    {"noise about 3 V without a band: one action per jitter",
     "QYRZTKEmuMode1=1\nQYRZTKEmuKey1=97\n",
     {"3.010", "2.990", "3.010", "2.990", "3.010"},
     {"A .", "", "A .", "", "A ."},
     ""},
    {"the same noise inside a 200 mV band: one action per real crossing",
     "QYRZTKEmuMode1=1\nQYRZTKEmuKey1=97\nQYRZTKEmuHysteresis1=200\n",
     {"3.010", "2.990", "3.010", "2.900", "3.010", "2.700", "3.010"},
     {"A .", "", "", "", "", "", "A ."},
     ""},
    {"debounce: two readings in a row",
     "QYRZTKEmuMode1=1\nQYRZTKEmuScript1=x\nQYRZTKEmuReleaseScript1=y\nQYRZTKEmuDebounce1=2\n",
     {"3.500", "0", "3.500", "3.500", "0", "3.500", "0", "0"},
     {"", "", "", "X .", "", "", "", "Y ."},
     ""},
    {"a sensor presses Ctrl+S once per crossing and types a line on release",
     "QYRZTKEmuMode1=1\nQYRZTKEmuScript1=<CTRL>s<DELAY 40>\nQYRZTKEmuReleaseScript1=ok<ENTER>\n",
     {"3.500", "3.500", "0", "0"},
     {"+Ctrl S -Ctrl w40 .", "", "O K Enter .", ""},
     ""},
    {"a pedal held as Shift comes up when the module goes quiet",
     "QYRZTKEmuMode1=2\nQYRZTKEmuScript1=<SHIFT>\n",
     {"3.500", "3.500", "0", "3.500", "3.500"},
     {"+Shift", "", "-Shift", "+Shift", ""},
     "-Shift"},
    {"a level script with repeats",
     "QYRZTKEmuScript1=<REPEAT 2>ab<END_REPEAT>\n",
     {"3.500", "0"},
     {"A B A B .", ""},
     ""},
    {"a fine threshold",
     "QYRZTKEmuVolts1=3\nQYRZTKEmuMilliVolts1=2500\nQYRZTKEmuKey1=97\n",
     {"2.495", "2.505"},
     {"", "A ."},
     ""},
    {"the whole-volt key changed by something that knows only the old keys wins",
     "QYRZTKEmuVolts1=4\nQYRZTKEmuMilliVolts1=2500\nQYRZTKEmuKey1=97\n",
     {"3.400", "4.100"},
     {"", "A ."},
     ""},
};

TEST_F(ChannelRun, EachModeThroughRecordedReadings) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RunToTheEnd(c.settings, Channel1(c.volts));
        EXPECT_EQ(Err(), "");
        const auto [typed, after] = Typed(c.volts.size());
        EXPECT_EQ(typed, c.typed);
        EXPECT_EQ(after, c.after);
    }
}

TEST_F(ChannelRun, AHoldOfMoreThanOneKeyTypesNothingAndSaysSoOnce) {
    RunToTheEnd("QYRZTKEmuMode1=2\nQYRZTKEmuScript1=<CTRL>ab\n", Channel1({"3.500", "0", "3.500", "0"}));
    EXPECT_EQ(Err(),
              "telvanor: channel 1 types nothing: its hold script \"<CTRL>ab\" is not one key with modifiers "
              "(it presses more than one key)\n");
    for (const auto& l : Lines(Out())) EXPECT_EQ(l.rfind("keybd_event", 0), std::string::npos) << l;
}

// The replay outlasts the test: the hold ends only by what the test does.
const std::vector<std::string> kLongPress = Channel1(std::vector<const char*>(600, "3.500"));
constexpr const char* kPedal = "QYRZTKEmuMode1=2\nQYRZTKEmuScript1=<SHIFT>\n";
constexpr const char* kDown = "keybd_event 0x10 0x2a 0x1";
constexpr const char* kUp = "keybd_event 0x10 0x2a 0x3";

std::vector<std::string> KeyLines(const std::string& out) {
    std::vector<std::string> keys;
    for (const auto& l : Lines(out))
        if (l.rfind("keybd_event", 0) == 0) keys.push_back(l);
    return keys;
}

TEST_F(ChannelRun, EveryEndingSignalLetsAHeldKeyUp) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGPWR}) {
        SCOPED_TRACE(strsignal(sig));
        StartRun(kPedal, kLongPress);
        ASSERT_TRUE(WaitForLines(kDown, 1)) << Out() << Err();
        kill(pid, sig);
        ASSERT_EQ(Wait(), 0) << Err();
        EXPECT_EQ(KeyLines(Out()), (std::vector<std::string>{kDown, kUp}));
    }
}

TEST_F(ChannelRun, StopAndRunLetAHeldKeyUp) {
    StartRun(kPedal, kLongPress, {"--signal-clicks"});
    ASSERT_TRUE(WaitForLines(kDown, 1)) << Out() << Err();
    kill(pid, SIGUSR2);  // Stop
    ASSERT_TRUE(WaitForLines(kUp, 1)) << Out();
    kill(pid, SIGUSR1);  // Run: the channel starts inactive and goes down again
    ASSERT_TRUE(WaitForLines(kDown, 2)) << Out();
    kill(pid, SIGUSR1);  // Run while running
    ASSERT_TRUE(WaitForLines(kDown, 3)) << Out();
    kill(pid, SIGTERM);
    ASSERT_EQ(Wait(), 0) << Err();
    EXPECT_EQ(KeyLines(Out()), (std::vector<std::string>{kDown, kUp, kDown, kUp, kDown, kUp}));
}

// What a run records plays back through replay to the same volts and the same keys.
TEST_F(ChannelRun, ARecordingReplaysToTheSameKeys) {
    const std::vector<std::string> rows = {"3.500,0,0,0,0,0,0,0", "3.500,4.2,0,0,0,0,0,0",
                                           "0,4.2,0,0,0,0,0,0", "3.001,0,0,0,0,0,0,4.999",
                                           "2.996,0,0,0,0,0,0,0"};
    const std::string settings = "QYRZTKEmuMode1=1\nQYRZTKEmuKey1=97\nQYRZTKEmuKey2=98\n";
    RunToTheEnd(settings, rows, {"--record=rec.csv"});
    ASSERT_EQ(Err(), "");
    const auto [typed, after] = Typed(rows.size());
    EXPECT_EQ(typed, (std::vector<std::string>{"A .", "B .", "B .", "A . +Shift A -Shift .", ""}));
    const std::string recorded = Read(dir / "rec.csv");

    fs::remove(dir / "stdout");
    Start({"--ui=none", "--device=replay:rec.csv", "--keys=print", "--settings=settings.ini", "--run",
           "--record=again.csv"});
    ASSERT_TRUE(WaitForLines("Sleep 50", 1 + static_cast<int>(rows.size()) + 10)) << Out() << Err();
    kill(pid, SIGINT);
    ASSERT_EQ(Wait(), 0) << Err();
    EXPECT_EQ(Typed(rows.size()), std::pair(typed, after));

    // The same rows but for the time, which is the wall clock's.
    const auto withoutTime = [](const std::string& text) {
        std::vector<std::string> rows;
        for (const auto& l : Lines(text)) rows.push_back(l.substr(l.find(',')));
        return rows;
    };
    const auto first = withoutTime(recorded);
    EXPECT_EQ(withoutTime(Read(dir / "again.csv")), first);
    ASSERT_EQ(first.size(), 1 + rows.size()) << recorded;
    EXPECT_EQ(first[1], ",3.500,0.000,0.000,0.000,0.000,0.000,0.000,0.000,1");
    EXPECT_EQ(first[4], ",3.001,0.000,0.000,0.000,0.000,0.000,0.000,5.000,1 8");
}

// Qt puts the user's locale into the C library too: under one that writes a
// decimal comma, a recording still writes points (a comma would be a column).
TEST_F(ChannelRun, ARecordingUnderADecimalCommaLocaleWritesPoints) {
    const fs::path locales = dir / "locales";
    fs::create_directories(locales);
    const std::string make =
        "localedef -i de_DE -f UTF-8 " + (locales / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0)
        << "localedef cannot make de_DE.UTF-8 (install the locales package)";
    const std::map<std::string, std::string> env = {
        {"LOCPATH", locales.string()}, {"LC_ALL", "de_DE.UTF-8"}, {"QT_QPA_PLATFORM", "offscreen"}};
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    // The locale is there and writes a comma, or the run below proves nothing.
    FILE* probe = popen("/usr/bin/printf %.1f 0.5 2>&1", "r");
    ASSERT_NE(probe, nullptr);
    char half[64] = {};
    const size_t got = std::fread(half, 1, sizeof half - 1, probe);
    pclose(probe);
    EXPECT_EQ(std::string(half, got), "0,5");

    std::ofstream(dir / "settings.ini") << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\n";
    WriteReplay({"3.500,0,0,0,0,0,0,4.999", "0.25,0,0,0,0,0,0,0"});  // the module's steps: 5.000 and 0.249
    Start({"--ui=qt", "--device=replay:run.csv", "--keys=print", "--settings=settings.ini", "--run",
           "--record=rec.csv"});
    for (const auto& [name, value] : env) unsetenv(name.c_str());
    const bool ran = WaitForLines("Sleep 50", 1 + 2 + 2);
    kill(pid, SIGTERM);
    ASSERT_EQ(Wait(), 0) << Err();
    ASSERT_TRUE(ran) << Out() << Err();
    std::vector<std::string> rows;
    for (const auto& l : Lines(Read(dir / "rec.csv"))) rows.push_back(l.substr(l.find(',') + 1));
    ASSERT_GE(rows.size(), 3u) << Read(dir / "rec.csv");
    EXPECT_EQ(rows[1], "3.500,0.000,0.000,0.000,0.000,0.000,0.000,5.000,1 8");
    EXPECT_EQ(rows[2], "0.249,0.000,0.000,0.000,0.000,0.000,0.000,0.000,");
}

// Piped, the readings are lines of eight texts; when the replay ends, as the
// window's status line does, standard error says so, once however long it lasts.
TEST_F(ChannelRun, PipedReadingsSayOnceWhenTheReplayEnds) {
    std::ofstream(dir / "settings.ini") << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\n";
    WriteReplay(Channel1({"1.000", "1.000", "2.000"}));
    Start({"--ui=console", "--device=replay:run.csv", "--keys=print", "--settings=settings.ini", "--run"});
    ASSERT_TRUE(WaitForLines("Sleep 50", 1 + 3 + 10)) << Out() << Err();
    kill(pid, SIGINT);
    ASSERT_EQ(Wait(), 0) << Err();
    EXPECT_EQ(Err(), "telvanor: no reading: The module does not answer\n");
    std::vector<std::string> readings;
    for (const auto& l : Lines(Out()))
        if (l.rfind("1: ", 0) == 0) readings.push_back(l);
    EXPECT_EQ(readings,
              (std::vector<std::string>{"1: 1.0\t2: 0.0\t3: 0.0\t4: 0.0\t5: 0.0\t6: 0.0\t7: 0.0\t8: 0.0",
                                        "1: 2.0\t2: 0.0\t3: 0.0\t4: 0.0\t5: 0.0\t6: 0.0\t7: 0.0\t8: 0.0"}));
}

TEST_F(ChannelRun, HelpNamesReplayAndEveryChannelActionKey) {
    ASSERT_EQ(Run({"--help"}), 0);
    for (const char* word : {"replay:FILE", "QYRZTKEmuModeN", "QYRZTKEmuScriptN", "QYRZTKEmuReleaseScriptN",
                             "QYRZTKEmuMilliVoltsN", "QYRZTKEmuHysteresisN", "QYRZTKEmuDebounceN",
                             "QYRZTKEmuTargetTitleN", "QYRZTKEmuTargetClassN"})
        EXPECT_NE(Out().find(word), std::string::npos) << word;
}

}  // namespace
