// The console's live view on a real terminal: tmux gives the launcher a
// pseudo-terminal, shows what is on it, and tells whether the alternate
// screen and the cursor were given back, after Ctrl+C typed and after
// ending signals; stty shows the terminal's modes before and after.
#include "LauncherFixture.h"
#include "tests/support/WaitFor.h"

#include <csignal>
#include <cstdio>

namespace {

using namespace e2e;

class ConsoleTerminal : public Launcher {
protected:
    ~ConsoleTerminal() override {
        if (!socket.empty()) Tmux("kill-server");
    }
    // A server of its own for each run: a new session on the socket of one
    // just killed can reach that server while it is still going away.
    void NewServer() {
        if (!socket.empty()) Tmux("kill-server");
        socket = "telvanor-test-" + std::to_string(getpid()) + "-" + std::to_string(++servers);
    }

    // tmux's standard output; its errors go with it.
    std::string Tmux(const std::string& args) {
        std::string out;
        if (FILE* p = popen(("tmux -L " + socket + " " + args + " 2>&1").c_str(), "r")) {
            char buffer[4096];
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
            pclose(p);
        }
        return out;
    }
    std::string Screen() { return Tmux("capture-pane -p -t view"); }
    // "alternate-screen cursor-visible", as tmux sees the pane.
    std::string Modes() { return Tmux("display-message -p -t view '#{alternate_on} #{cursor_flag}'"); }
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        return testsupport::WaitFor(done, limit, 50ms);
    }

    std::string socket;
    int servers = 0;
};

TEST_F(ConsoleTerminal, ShowsTheChannelsInPlaceAndGivesTheTerminalBackOnEveryEnding) {
    if (system("tmux -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    // Channel 2 holds Shift, 4 and 5 are above 3 V, 6 fires below it, 3's threshold is 1.5 V.
    std::ofstream(dir / "raw.txt") << "100 700 200 614 1023 0 0 400\n";
    std::ofstream(dir / "settings.ini")
        << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\nQYRZTKEmuMode2=2\n"
           "QYRZTKEmuScript2=<SHIFT>\nQYRZTKEmuHiLo6=1\nQYRZTKEmuMilliVolts3=1500\n";
    std::ofstream(dir / "run.sh")
        << "cd '" << dir.string() << "'\n"
        << "trap : INT\n"  // the script goes on after Ctrl+C; the program has its own handler
        << "stty -a > before.txt\n"
        << "sh -c 'echo $$ > pid.txt; exec \"$0\" \"$@\"' " << TELVANOR_EXE
        << " --ui=console --device=sim:raw.txt --keys=print --settings=settings.ini --run\n"
        << "echo $? > rc.txt\n"
        << "stty -a > after.txt\n"
        << "exec sleep 600\n";
    const struct {
        const char* name;
        int signal;  // 0: Ctrl+C typed on the terminal
    } kEndings[] = {{"Ctrl+C", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
    for (const auto& ending : kEndings) {
        SCOPED_TRACE(ending.name);
        for (const char* f : {"pid.txt", "rc.txt", "before.txt", "after.txt"}) fs::remove(dir / f);
        NewServer();
        ASSERT_EQ(Tmux("new-session -d -s view -x 100 -y 30 \"sh '" + (dir / "run.sh").string() + "'\""), "");
        ASSERT_TRUE(WaitFor([&] { return Screen().find(" 5  5.000 V") != std::string::npos; })) << Screen();
        const auto lines = Lines(Screen());
        ASSERT_GE(lines.size(), 12u);
        EXPECT_EQ(lines[0], "Telvanor  channel, volts, 0..5 V with | at the threshold, state  (Ctrl+C ends)");
        EXPECT_EQ(lines[2], " 1  0.489 V [######" + std::string(32, ' ') + "|" + std::string(25, ' ') +
                                "] > 3.000 V  idle");
        EXPECT_EQ(lines[3].substr(0, 13) + lines[3].substr(77), " 2  3.421 V [] > 3.000 V  held");
        EXPECT_EQ(lines[4].substr(0, 13) + lines[4].substr(77), " 3  0.978 V [] > 1.500 V  idle");
        EXPECT_EQ(lines[4].find('|'), 13u + 1500 * 64 / 5000);
        EXPECT_EQ(lines[5].substr(0, 13) + lines[5].substr(77), " 4  3.001 V [] > 3.000 V  active");
        EXPECT_EQ(lines[7].substr(0, 13) + lines[7].substr(77), " 6  0.000 V [] < 3.000 V  active");
        // The printed keys scroll under the bars: the hold went down.
        EXPECT_NE(std::find(lines.begin() + 10, lines.end(), "keybd_event 0x10 0x2a 0x1"), lines.end())
            << Screen();
        EXPECT_EQ(Modes(), "1 0\n") << "the view is on the alternate screen, without a cursor";

        if (ending.signal) {
            ASSERT_TRUE(WaitFor([&] { return fs::exists(dir / "pid.txt"); }));
            kill(std::stoi(Read(dir / "pid.txt")), ending.signal);
        } else {
            Tmux("send-keys -t view C-c");
        }
        ASSERT_TRUE(WaitFor([&] {
            return fs::exists(dir / "after.txt") && !Read(dir / "after.txt").empty();
        })) << Screen();
        EXPECT_EQ(Read(dir / "rc.txt"), "0\n");
        EXPECT_EQ(Modes(), "0 1\n") << "the shell's screen and its cursor are back";
        EXPECT_EQ(Read(dir / "after.txt"), Read(dir / "before.txt"))
            << "the terminal's modes are as they were";
    }
}

// A terminal made smaller under the view: the bars shrink to the new width
// and nothing runs past its edge or below its last line.
TEST_F(ConsoleTerminal, FollowsTheTerminalWhenItIsResized) {
    if (system("tmux -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    std::ofstream(dir / "raw.txt") << "100 0 0 0 0 0 0 0\n";
    std::ofstream(dir / "settings.ini") << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\nQYRZTKEmuHiLo1=1\n";
    NewServer();
    ASSERT_EQ(Tmux("new-session -d -s view -x 100 -y 30 \"cd '" + dir.string() + "' && exec " + TELVANOR_EXE +
                   " --ui=console --device=sim:raw.txt --keys=print --settings=settings.ini --run\""),
              "");
    const auto channel1 = [&] {
        const auto lines = Lines(Screen());
        return lines.size() > 2 ? lines[2] : std::string();
    };
    ASSERT_TRUE(WaitFor([&] { return channel1().find("0.489 V") != std::string::npos; })) << Screen();
    EXPECT_EQ(channel1(), " 1  0.489 V [######" + std::string(32, ' ') + "|" + std::string(25, ' ') +
                              "] < 3.000 V  active");

    ASSERT_EQ(Tmux("resize-window -t view -x 60 -y 20"), "");
    // 24 cells: 0.489 V fills two, the threshold's mark is at 3 V.
    const std::string narrow =
        " 1  0.489 V [##" + std::string(12, ' ') + "|" + std::string(9, ' ') + "] < 3.000 V  active";
    ASSERT_TRUE(WaitFor([&] { return channel1() == narrow; })) << Screen();
    const auto lines = Lines(Screen());
    EXPECT_LE(lines.size(), 20u);
    for (const auto& l : lines) EXPECT_LE(l.size(), 60u) << l;
    EXPECT_EQ(lines[0],
              std::string("Telvanor  channel, volts, 0..5 V with | at the threshold, state  (Ctrl+C ends)")
                  .substr(0, 60));
}

}  // namespace
