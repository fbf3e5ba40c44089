// Waiting for the module, headless: the module emulator's pseudo-terminal
// appears (or starts answering) only after Run, and Stop ends the waiting.
#include "LauncherFixture.h"

#include <dirent.h>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

// The module emulator on a link of our choosing, its standard input ours.
class Emulator {
public:
    Emulator(const fs::path& dir, const std::vector<std::string>& args) : log_(dir / "emulator.log") {
        int in[2];
        if (pipe(in) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            const int out = open((dir / "emulator.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            std::vector<std::string> all{MODULE_EMULATOR, "--log=" + log_.string()};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(MODULE_EMULATOR, argv.data());
            _exit(127);
        }
        close(in[0]);
        stdin_ = in[1];
    }
    ~Emulator() {
        if (stdin_ >= 0) close(stdin_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    void Command(const std::string& line) { (void)!write(stdin_, (line + "\n").data(), line.size() + 1); }
    // When the module sent each reply, on the monotonic clock.
    std::vector<long long> ReplyTimes() const {
        std::vector<long long> times;
        for (const std::string& l : Lines(Read(log_)))
            if (l.rfind("reply ", 0) == 0) times.push_back(std::stoll(l.substr(6)));
        return times;
    }
    int Replies() const { return static_cast<int>(ReplyTimes().size()); }
    bool WaitForReplies(int count, std::chrono::milliseconds limit = 20s) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Replies() < count)
            if (std::chrono::steady_clock::now() > end)
                return false;
            else
                std::this_thread::sleep_for(20ms);
        return true;
    }

private:
    fs::path log_;
    pid_t pid_ = -1;
    int stdin_ = -1;
};

// Whether `pid` holds a file descriptor on `terminal`.
bool Holds(pid_t pid, const std::string& terminal) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(fds.c_str());
    if (!d) return false;
    bool holds = false;
    while (dirent* e = readdir(d)) {
        char target[256] = {};
        if (readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1) > 0 && target == terminal)
            holds = true;
    }
    closedir(d);
    return holds;
}

// The monotonic clock the emulator stamps its replies with.
long long NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

constexpr long long kTryPeriodNs = 1000000000LL;

const char* const kReading = "1: 5.0\t2: 0.0\t3: 0.0\t4: 0.0\t5: 0.0\t6: 0.0\t7: 0.0\t8: 0.0";

TEST_F(Launcher, HeadlessRunWaitsForAModulePluggedInLater) {
    std::ofstream(dir / "s.ini") << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\n";
    const fs::path link = dir / "module";
    Start({"--ui=console", "--device=tty:" + link.string(), "--keys=print", "--settings=s.ini", "--run",
           "--wait-for-module"});
    // Started without it: the one line that says the port is not there.
    for (int i = 0; i < 500 && Err().empty(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(Err(), "telvanor: --device=tty:" + link.string() + ": " + link.string() +
                         ": No such file or directory\n");
    Emulator emulator(dir, {"--link=" + link.string(), "--values=1023,0,0,0,0,0,0,0"});
    ASSERT_TRUE(WaitForLines(kReading, 1)) << Out() << Err();
    ASSERT_TRUE(WaitForLines("keybd_event 0x41 0x1e 0x1", 2)) << Out();  // channel 1 types A
    kill(pid, SIGTERM);
    EXPECT_EQ(Wait(), 0) << Err();
}

// A module that answers wrongly is tried every second, its port held between
// tries; Stop closes it and no try follows, though the module now answers;
// Run finds it at once.
TEST_F(Launcher, StopEndsTheWaitingForAModuleThatDoesNotAnswer) {
    std::ofstream(dir / "s.ini") << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\nQYRZTKEmuWaitForModule=1\n";
    const fs::path link = dir / "module";
    Emulator emulator(dir,
                      {"--link=" + link.string(), "--values=1023,0,0,0,0,0,0,0", "--fault=wrong-presence"});
    for (int i = 0; i < 500 && !fs::is_symlink(link); ++i) std::this_thread::sleep_for(20ms);
    const std::string port = fs::read_symlink(link).string();
    Start({"--ui=console", "--device=tty:" + link.string(), "--keys=print", "--settings=s.ini", "--run",
           "--signal-clicks"});
    // The start-up try, Run's and two tries of the waiting.
    ASSERT_TRUE(emulator.WaitForReplies(4)) << Err();
    kill(pid, SIGUSR2);
    // Waiting, the port is held but for the instant of each try, and a try
    // comes every second: closed, with two periods gone since the last try,
    // it was Stop that closed it and no try is coming.
    const auto end = std::chrono::steady_clock::now() + 20s;
    bool stopped = false;
    while (!stopped && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
        stopped = !Holds(pid, port) && NowNs() - emulator.ReplyTimes().back() > 2 * kTryPeriodNs;
    }
    ASSERT_TRUE(stopped) << "still trying after Stop";
    const int replies = emulator.Replies();
    emulator.Command("fault none");
    EXPECT_EQ(Out().find("1: "), std::string::npos) << Out();

    const long long run = NowNs();
    kill(pid, SIGUSR1);
    ASSERT_TRUE(WaitForLines(kReading, 1)) << Out() << Err();
    // The module, answering now, was not tried again before Run.
    EXPECT_GE(emulator.ReplyTimes().at(replies), run);
    kill(pid, SIGTERM);
    EXPECT_EQ(Wait(), 0) << Err();
}

}  // namespace
