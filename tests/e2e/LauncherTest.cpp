// The launcher as a user runs it: its errors, and a whole console run on a
// file-fed simulated module with printed keys, ended by a signal.
#include "LauncherFixture.h"

#include <sys/stat.h>

namespace {

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct BadUsage {
    std::vector<std::string> args;
    int code;
    const char* message;  // the whole of standard error
};

TEST_F(Launcher, BadUsageIsOneLineNamingTheOption) {
    const BadUsage cases[] = {
        {{"--bogus"}, 2, "telvanor: unknown option '--bogus' (see telvanor --help)\n"},
        {{"-x"}, 2, "telvanor: unknown option '-x' (see telvanor --help)\n"},
        {{"stray"}, 2, "telvanor: unexpected argument 'stray' (see telvanor --help)\n"},
        {{"--run=yes"}, 2, "telvanor: option '--run' takes no value (see telvanor --help)\n"},
        {{"--ui="}, 2, "telvanor: option '--ui' needs a value, as in --ui=auto (see telvanor --help)\n"},
        {{"--device"},
         2,
         "telvanor: option '--device' needs a value, as in --device=auto (see telvanor --help)\n"},
        {{"--settings"},
         2,
         "telvanor: option '--settings' needs a file name, as in --settings=FILE (see telvanor --help)\n"},
        {{"--record="},
         2,
         "telvanor: option '--record' needs a file name, as in --record=FILE (see telvanor --help)\n"},
        {{"--ui=none", "--device=sim", "--keys=print", "--record=/dev/full"},
         1,
         "telvanor: --record=/dev/full: cannot record to /dev/full: it is a character device, not a regular "
         "file\n"},
        {{"--run", "--keys=morse"}, 2, nullptr},
        {{"--ui=window"}, 2, nullptr},
        {{"--device=sim:"}, 2, nullptr},
        {{"--keys=print:x"}, 2, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.args), c.code) << c.args.back();
        const std::string err = Err();
        if (c.message) {
            EXPECT_EQ(err, c.message);
        } else {
            EXPECT_EQ(err.rfind("telvanor: " + c.args.back() + ": unknown value; use one of: auto", 0), 0u)
                << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
        EXPECT_EQ(Out(), "");
    }
    // An argument is quoted as typed, but its control characters cannot reach the terminal.
    EXPECT_EQ(Run({"--ui=\x1b[2J\x1b]0;x\x07"}), 2);
    EXPECT_EQ(Err().rfind("telvanor: --ui=\\x1b[2J\\x1b]0;x\\x07: unknown value; use one of: auto", 0), 0u)
        << Err();
    EXPECT_EQ(Err().find('\x1b'), std::string::npos);
}

TEST_F(Launcher, UnreadableSimulationFileIsReportedWithTheFix) {
    EXPECT_EQ(Run({"--device=sim:missing.txt", "--keys=print", "--ui=none"}), 1);
    EXPECT_NE(Err().find("missing.txt"), std::string::npos) << Err();
    EXPECT_NE(Err().find("eight whole numbers"), std::string::npos) << Err();
    std::ofstream(dir / "seven.txt") << "1 2 3 4 5 6 7\n";
    EXPECT_EQ(Run({"--device=sim:seven.txt", "--keys=print", "--ui=none"}), 1);
    EXPECT_NE(Err().find("seven.txt"), std::string::npos) << Err();
}

TEST_F(Launcher, VersionAndHelp) {
    EXPECT_EQ(Run({"--version"}), 0);
    EXPECT_EQ(Out(), "Telvanor 1.0.0.1\n");
    EXPECT_EQ(Run({"--help"}), 0);
    for (const char* option :
         {"--device=", "--keys=", "--ui=", "--settings=FILE", "--run", "--version", "--help"})
        EXPECT_NE(Out().find(option), std::string::npos) << option;
    EXPECT_EQ(Err(), "");
}

// Channel 2 (raw 700, 3.4 V) is above its 3 V threshold and types "b";
// channel 3 (1023, exactly 5 V) equals its threshold and types nothing;
// channel 5 (900) types "H"; channel 7 (100, 0.5 V) is below 1 V and types
// the default "A". Key downs per tick, in channel order: b, Shift H, Shift A.
TEST_F(Launcher, ConsoleRunTypesTheRulesInChannelOrderAndEndsCleanlyOnSigterm) {
    const std::string settings =
        "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\nQYRZTKEmuKey2=98\nQYRZTKEmuKey5=72\n"
        "QYRZTKEmuHiLo7=1\nQYRZTKEmuVolts7=1\nQYRZTKEmuVolts3=5\n";
    std::ofstream(dir / "rules.ini") << settings;
    WriteAtomically(dir / "values", "0 700 1023 0 900 0 100 0\n");

    Start({"--ui=console", "--device=sim:values", "--keys=print", "--settings=rules.ini", "--run"});
    const std::string first = "1: 0.0\t2: 3.4\t3: 5.0\t4: 0.0\t5: 4.4\t6: 0.0\t7: 0.5\t8: 0.0";
    ASSERT_TRUE(WaitForLines(first, 1)) << Out() << Err();
    ASSERT_TRUE(WaitForLines("Sleep 50", 5)) << Out();

    // The file is read at every reading: channel 2 drops below its threshold.
    WriteAtomically(dir / "values", "0 0 1023 0 900 0 100 0\n");
    const std::string second = "1: 0.0\t2: 0.0\t3: 5.0\t4: 0.0\t5: 4.4\t6: 0.0\t7: 0.5\t8: 0.0";
    ASSERT_TRUE(WaitForLines(second, 1)) << Out();
    const auto soFar = Lines(Out());
    const int readsSoFar = static_cast<int>(std::count(soFar.begin(), soFar.end(), "Sleep 50"));
    ASSERT_TRUE(WaitForLines("Sleep 50", readsSoFar + 3)) << Out();

    kill(pid, SIGTERM);
    ASSERT_EQ(Wait(), 0) << Err();
    EXPECT_EQ(Err(), "");
    EXPECT_EQ(Read(dir / "rules.ini"), settings);  // nothing is written on exit

    // Cut the trace into ticks at the reply waits; a reading line starts a
    // tick's typing. Each tick's key downs must be whole and in channel order.
    const auto lines = Lines(Out());
    std::vector<std::vector<std::string>> ticks;
    std::vector<std::string> readings;
    for (const auto& l : lines) {
        if (l == "Sleep 50") {
            ticks.emplace_back();
        } else if (l.rfind("1: ", 0) == 0) {
            readings.push_back(l);
        } else if (l.rfind("keybd_event", 0) == 0) {
            ASSERT_FALSE(ticks.empty()) << "a key before the first reading: " << l;
            if (l.size() > 4 && l.substr(l.size() - 4) == " 0x1") ticks.back().push_back(l.substr(12, 4));
        } else {
            EXPECT_TRUE(l.rfind("Sleep ", 0) == 0) << "unexpected line: " << l;
        }
    }
    EXPECT_EQ(readings, (std::vector<std::string>{first, second}));

    const std::vector<std::string> withB{"0x42", "0x10", "0x48", "0x10", "0x41"};
    const std::vector<std::string> withoutB{"0x10", "0x48", "0x10", "0x41"};
    int typedWithB = 0, typedWithoutB = 0;
    for (const auto& downs : ticks) {
        if (downs.empty()) continue;  // the presence query's wait
        if (downs == withB) {
            ++typedWithB;
            EXPECT_EQ(typedWithoutB, 0) << "b typed after channel 2 dropped";
        } else {
            EXPECT_EQ(downs, withoutB);
            ++typedWithoutB;
        }
    }
    EXPECT_GE(typedWithB, 3);
    EXPECT_GE(typedWithoutB, 2);

    // No key is left down: every key's last event is a release.
    std::map<std::string, std::string> last;
    for (const auto& l : lines)
        if (l.rfind("keybd_event", 0) == 0) last[l.substr(12, 4)] = l.substr(l.size() - 3);
    for (const auto& [vk, flags] : last) EXPECT_EQ(flags, "0x3") << vk;
}

TEST_F(Launcher, SilentRunOnTheWaveformEndsOnSigint) {
    Start({"--ui=none", "--device=sim", "--keys=print", "--run", "--settings=none.ini"});
    ASSERT_TRUE(WaitForLines("Sleep 50", 3)) << Out() << Err();
    kill(pid, SIGINT);
    ASSERT_EQ(Wait(), 0) << Err();
    EXPECT_EQ(Err(), "");
    for (const auto& l : Lines(Out()))
        EXPECT_TRUE(l.rfind("Sleep ", 0) == 0 || l.rfind("keybd_event ", 0) == 0) << l;
    EXPECT_FALSE(fs::exists(dir / "none.ini"));
}

TEST_F(Launcher, WithoutSettingsOptionTheFileIsNamedAfterTheExecutableInTheConfigFolder) {
    fs::create_directories(dir / ".config");
    std::ofstream(dir / ".config" / "telvanor.INI")
        << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\nQYRZTKEmuVolts2=1\n";
    WriteAtomically(dir / "values", "0 300 0 0 0 0 0 0\n");  // 1.5 V: fires only above 1 V
    Start({"--ui=console", "--device=sim:values", "--keys=print", "--run"});
    ASSERT_TRUE(WaitForLines("keybd_event 0x41 0x1e 0x1", 2)) << Out() << Err();
    kill(pid, SIGTERM);
    ASSERT_EQ(Wait(), 0) << Err();
}

// Without any settings file the rules would type "A" wherever an input
// floats above 3 V; a first start writes rules that never fire instead.
TEST_F(Launcher, AFirstStartWritesASettingsFileInWhichNoChannelTypes) {
    WriteAtomically(dir / "values", "1023 1023 1023 1023 1023 1023 1023 1023\n");
    Start({"--ui=none", "--device=sim:values", "--keys=print", "--run"});
    ASSERT_TRUE(WaitForLines("Sleep 50", 2)) << Out() << Err();
    kill(pid, SIGTERM);
    ASSERT_EQ(Wait(), 0) << Err();
    EXPECT_EQ(Out().find("keybd_event"), std::string::npos) << Out();
    std::string rules = "[MyQYRZTKEmuAp]\n";
    for (int n = 1; n <= 8; ++n)
        rules += "QYRZTKEmuHiLo" + std::to_string(n) + "=1\nQYRZTKEmuVolts" + std::to_string(n) + "=0\n";
    EXPECT_EQ(Read(dir / ".config" / "telvanor.INI"), rules);
}

// What cannot serve as the settings file or the simulated module's file is
// said in one line at start, with exit 1; none of it blocks.
TEST_F(Launcher, OddSettingsAndModuleFilesAreRefusedAtStart) {
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::ofstream(dir / "values") << "1 2 3 4 5 6 7 8\n";
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--settings=fifo"}, "telvanor: cannot use the settings file: "},
        {{"--settings=/dev/zero"},
         "telvanor: cannot use the settings file: /dev/zero is a character device, not a regular file"},
        {{"--settings=."}, "is a folder, not a regular file"},
        {{"--device=sim:fifo", "--settings=x.ini"}, "telvanor: --device=sim:fifo: "},
        {{"--device=sim:/dev/zero", "--settings=x.ini"}, "/dev/zero is not a regular file"},
        {{"--record=fifo", "--settings=x.ini"}, "/fifo: it is a FIFO, not a regular file"},
        {{"--device=tty:values", "--settings=x.ini"}, "telvanor: --device=tty:values: "},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--ui=none", "--keys=print", "--run"};
        if (c.args[0].rfind("--device", 0) != 0) args.push_back("--device=sim:values");
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(Run(args), 1) << c.args[0];
        const std::string err = Err();
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    EXPECT_EQ(Read(dir / "values"), "1 2 3 4 5 6 7 8\n");  // no presence byte written into it
    EXPECT_NE(Err().find("values is a regular file, not a terminal device"), std::string::npos) << Err();
    EXPECT_FALSE(fs::exists(dir / "x.ini"));
}

// The window's chooser asks before it replaces a file; --record says that it
// does. The file made before the window takes the run's readings.
TEST_F(Launcher, RecordSaysOnStandardErrorWhenItReplacesAFile) {
    std::ofstream(dir / "old.csv") << "an older recording\n";
    for (const char* name : {"old.csv", "new.csv"}) {
        Start({"--ui=none", "--device=sim", "--keys=print", "--run", "--settings=none.ini",
               std::string("--record=") + name});
        // The presence query, then two readings: the first is in the file.
        ASSERT_TRUE(WaitForLines("Sleep 50", 3)) << Out() << Err();
        kill(pid, SIGINT);
        ASSERT_EQ(Wait(), 0) << Err();
        EXPECT_EQ(Err(), name == std::string("old.csv") ? "telvanor: --record: replacing the existing file " +
                                                              (dir / name).string() + "\n"
                                                        : "");
        const std::string recorded = Read(dir / name);
        EXPECT_EQ(recorded.rfind("ms,ch1,", 0), 0u) << recorded;
        EXPECT_GE(std::count(recorded.begin(), recorded.end(), '\n'), 2) << recorded;
    }
}

// A relative settings file in a folder that was removed: said, not thrown.
TEST_F(Launcher, ARelativeSettingsFileInARemovedFolderIsExplained) {
    workdir = dir / "gone";
    fs::create_directory(workdir);
    removeWorkdir = true;
    EXPECT_EQ(Run({"--ui=none", "--device=sim", "--keys=print", "--settings=rules.ini"}), 1);
    const std::string err = Err();
    EXPECT_EQ(
        err.rfind(
            "telvanor: --settings=rules.ini: cannot tell where 'rules.ini' is: the current folder is gone",
            0),
        0u)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
