// Profiles from the command line, in whole-program runs: a second telvanor
// switching a running one, a start with a profile, and a profile carried
// from one settings file to another.
#include "LauncherFixture.h"

#include <algorithm>

namespace {

using namespace e2e;

// The printed key-down lines (flag 0x1) for A, typed by channel 1 under the main set, and B, typed
// under the Other profile.
const char* const kTypeA = "keybd_event 0x41 0x1e 0x1";
const char* const kTypeB = "keybd_event 0x42 0x30 0x1";

// Adds a second, short-lived telvanor beside the fixture's running one, whose pid stays in `pid`.
class ProfilesRun : public Launcher {
protected:
    // Another telvanor beside the one Start made, run to its end: its exit
    // code, with its standard error in `err`; -1 when it does not end in time.
    int RunOther(const std::vector<std::string>& args, std::string& err) {
        const pid_t other = fork();
        // Working in dir makes the relative settings.ini the same file the running one uses; the
        // other-* files keep its output apart from the running trace.
        if (other == 0) {
            // No display: a second run that tried to start would fail for want of a keyboard.
            ExecTelvanor(dir, dir, dir / "other-stdout", dir / "other-stderr", args);
        }
        // Polls every 5 ms for up to 10 s; on timeout the child is killed and reaped before -1 is
        // returned.
        const auto end = std::chrono::steady_clock::now() + 10s;
        int status = 0;
        while (waitpid(other, &status, WNOHANG) != other) {
            if (std::chrono::steady_clock::now() > end) {
                kill(other, SIGKILL);
                waitpid(other, nullptr, 0);
                return -1;
            }
            std::this_thread::sleep_for(5ms);
        }
        err = Read(dir / "other-stderr");
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
    static long Count(const std::vector<std::string>& lines, const std::string& line) {
        return std::count(lines.begin(), lines.end(), line);
    }
    void Settings(const std::string& text) { std::ofstream(dir / "settings.ini") << text; }

    // The simulated module reads `values`, keys are printed, settings come from settings.ini in
    // dir, and --run starts at once.
    const std::vector<std::string> run{"--ui=none", "--device=sim:values", "--keys=print",
                                       "--settings=settings.ini", "--run"};
};

// Key1=97 in the main set yields kTypeA lines; the Other profile's Key1=98 yields kTypeB.
const char* const kTwoSets =
    "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\nQYRZTKEmuKey1=97\n[MyQYRZTKEmuAp Profile Other]\nQYRZTKEmuKey1=98\n";

TEST_F(ProfilesRun, ASecondTelvanorSwitchesTheRunningOneWithinTwoReadingsAndEndsAtOnce) {
    Settings(kTwoSets);
    // Only channel 1 is raised (raw 700, 3.4 V), so every typed key comes from channel 1's rule in
    // whichever set is active.
    WriteAtomically(dir / "values", "700 0 0 0 0 0 0 0\n");
    Start(run);
    ASSERT_TRUE(WaitForLines(kTypeA, 2)) << Out() << Err();

    std::string err;
    // "other" finds the profile named "Other": the name is matched without regard to case.
    ASSERT_EQ(RunOther({"--settings=settings.ini", "--profile=other"}, err), 0) << err;
    EXPECT_EQ(err, "");
    // Reply waits begin the readings: the one under way may still type A.
    const long readingsBefore = Count(Lines(Out()), "Sleep 50");
    ASSERT_TRUE(WaitForLines(kTypeB, 1)) << Out() << Err();
    const auto lines = Lines(Out());
    const auto firstB = std::find(lines.begin(), lines.end(), kTypeB);
    // With 12 reply waits before the switch, for example, the first B must come by the 14th.
    EXPECT_LE(std::count(lines.begin(), firstB, "Sleep 50"), readingsBefore + 2);
    // From the first B on, the old set never types again.
    EXPECT_EQ(std::count(firstB, lines.end(), kTypeA), 0);
    // The switch is stored in the file under the section's own spelling, "Other".
    EXPECT_NE(Read(dir / "settings.ini").find("QYRZTKEmuProfile=Other\n"), std::string::npos);

    // Back to the main set, and a name the file does not have changes nothing.
    ASSERT_EQ(RunOther({"--settings=settings.ini", "--profile="}, err), 0) << err;
    // Waits for one A more than already typed, which can only come after the switch back.
    ASSERT_TRUE(WaitForLines(kTypeA, static_cast<int>(Count(Lines(Out()), kTypeA)) + 1)) << Out();
    EXPECT_EQ(RunOther({"--settings=settings.ini", "--profile=Elsewhere"}, err), 1);
    EXPECT_EQ(err, "telvanor: --profile: no profile named \"Elsewhere\" in " +
                       (dir / "settings.ini").string() + "; its profiles are Other\n");
    kill(pid, SIGINT);
    EXPECT_EQ(Wait(), 0) << Err();
}

TEST_F(ProfilesRun, WithNoneRunningItStartsWithTheProfile) {
    Settings(kTwoSets);
    WriteAtomically(dir / "values", "700 0 0 0 0 0 0 0\n");
    std::vector<std::string> args = run;
    args.push_back("--profile=Other");
    Start(args);
    ASSERT_TRUE(WaitForLines(kTypeB, 2)) << Out() << Err();
    EXPECT_EQ(Count(Lines(Out()), kTypeA), 0);
    kill(pid, SIGINT);
    EXPECT_EQ(Wait(), 0) << Err();
}

TEST_F(ProfilesRun, AProfileGoesToAnotherSettingsFileAndBack) {
    Settings(
        "[MyQYRZTKEmuAp]\nQYRZTKEmuKey1=66\n[MyQYRZTKEmuAp Profile Score viewer]\nQYRZTKEmuKey1=67\n"
        "QYRZTKEmuScript1=\" <CTRL>s \"\n[MyQYRZTKEmuAp Profile Other]\nQYRZTKEmuKey2=1\n");
    // "score VIEWER" matches regardless of case; the exported file holds only that section, under
    // its stored name.
    ASSERT_EQ(Run({"--settings=settings.ini", "--export-profile=score VIEWER", "viewer.ini"}), 0) << Err();
    EXPECT_EQ(Read(dir / "viewer.ini"),
              "[MyQYRZTKEmuAp Profile Score viewer]\nQYRZTKEmuKey1=67\nQYRZTKEmuScript1=\" <CTRL>s \"\n");

    std::ofstream(dir / "other.ini") << "[MyQYRZTKEmuAp]\nQYRZTKEmuKey1=65\n";
    ASSERT_EQ(Run({"--settings=other.ini", "--import-profile=viewer.ini"}), 0) << Err();
    // The import appends the section unchanged after other.ini's existing text.
    EXPECT_EQ(Read(dir / "other.ini"), "[MyQYRZTKEmuAp]\nQYRZTKEmuKey1=65\n" + Read(dir / "viewer.ini"));
    EXPECT_EQ(Out(), "Profile \"Score viewer\" added; turn it on with telvanor --profile=\"Score viewer\"\n");

    // The same name again: kept without --replace; with it, replaced in its place.
    std::ofstream(dir / "new.ini") << "[MyQYRZTKEmuAp Profile score viewer]\nQYRZTKEmuKey1=68\n";
    // "score viewer" clashes with "Score viewer" though the case differs, so nothing is written
    // and the exit is 1.
    EXPECT_EQ(Run({"--settings=settings.ini", "--import-profile=new.ini"}), 1);
    EXPECT_EQ(Err(), "telvanor: --import-profile: a profile named \"Score viewer\" is already in " +
                         (dir / "settings.ini").string() +
                         "; add --replace to overwrite it, or rename one of them\n");
    ASSERT_EQ(Run({"--settings=settings.ini", "--import-profile=new.ini", "--replace"}), 0) << Err();
    // The replaced section keeps its place between the main set and Other, and the spelling "Score
    // viewer" already in the file.
    EXPECT_EQ(Read(dir / "settings.ini"),
              "[MyQYRZTKEmuAp]\nQYRZTKEmuKey1=66\n[MyQYRZTKEmuAp Profile Score viewer]\nQYRZTKEmuKey1=68\n"
              "[MyQYRZTKEmuAp Profile Other]\nQYRZTKEmuKey2=1\n");
}

// Usage mistakes exit 2, problems with names or files exit 1; each case rewrites settings.ini,
// then checks it is unchanged and that out.ini was never made.
TEST_F(ProfilesRun, BadProfileCommandsSayWhatIsWrongAndChangeNothing) {
    const std::string settings = "[MyQYRZTKEmuAp]\n[MyQYRZTKEmuAp Profile One]\nQYRZTKEmuKey1=67\n";
    std::ofstream(dir / "two.ini") << "[MyQYRZTKEmuAp Profile A]\n[MyQYRZTKEmuAp Profile B]\n";
    std::ofstream(dir / "main.ini") << "[MyQYRZTKEmuAp]\nQYRZTKEmuKey1=1\n";
    std::ofstream(dir / "taken.ini") << "x";
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    // two.ini has two sections and main.ini only a main section, not a profile; both are refused
    // with the same words.
    const Case cases[] = {
        {{"--export-profile=Two", "out.ini"}, 1, "no profile named \"Two\""},
        {{"--export-profile=One", "taken.ini"},
         1,
         "taken.ini is already there; remove it or name another file"},
        {{"--export-profile=One"}, 2, "needs a profile's name and a file"},
        {{"--import-profile=two.ini"}, 1, "must hold one section"},
        {{"--import-profile=main.ini"}, 1, "must hold one section"},
        {{"--import-profile=missing.ini"}, 1, "cannot read missing.ini"},
        {{"--replace"}, 2, "'--replace' goes only with --import-profile=FILE"},
        {{"--profile=A]B", "--ui=none"}, 1, "cannot hold [, ], <, > or a line break"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Settings(settings);
        std::vector<std::string> args{"--settings=settings.ini"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(Run(args), c.code);
        EXPECT_NE(Err().find(c.message), std::string::npos) << Err();
        EXPECT_EQ(Read(dir / "settings.ini"), settings);
        EXPECT_FALSE(fs::exists(dir / "out.ini"));
    }
}

}  // namespace
