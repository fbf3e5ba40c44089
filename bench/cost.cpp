// What running all day costs, beside each goal: telvanor polling the
// simulated module without a window at 100 and at 10 readings a second, with
// its window and plot at 100 a second (on a private Xvfb), as a share of one
// core; and stopped, without and with the window, in wake-ups a second. Each
// figure is the kernel's own count for every thread of the process
// (/proc/PID/task/*/schedstat: time on a core, and times put on one), over a
// span that starts after the program has settled.
//   bench_cost [BIN_DIR] [SECONDS]   (default: this build, 10 s a figure)
#include "tests/x11/Xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string g_bin = TELVANOR_BIN_DIR;

struct Counts {
    double cpuNs = 0, slices = 0;
};

// The process's threads together, as far as they are alive now.
std::optional<Counts> CountsOf(pid_t pid) {
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    fs::directory_iterator it(tasks, ec);
    if (ec) return std::nullopt;
    Counts c;
    for (const auto& task : it) {
        std::ifstream in(task.path() / "schedstat");
        double onCpu = 0, waited = 0, slices = 0;
        if (in >> onCpu >> waited >> slices) {
            c.cpuNs += onCpu;
            c.slices += slices;
        }
    }
    return c;
}

struct Figure {
    double share = -1;    // of one core
    double wakeups = -1;  // a second
};

// Runs telvanor with `args`, lets it settle, then counts for `seconds`.
Figure Measure(const std::vector<std::string>& args, double seconds) {
    std::vector<std::string> argv{g_bin + "/telvanor"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // start and first paint
    Figure f;
    const auto before = CountsOf(pid);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const auto after = CountsOf(pid);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    if (before && after) {
        f.share = (after->cpuNs - before->cpuNs) / 1e9 / wall;
        f.wakeups = (after->slices - before->slices) / wall;
    }
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 50 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return f;
}

void Settings(const fs::path& file, int rate) {
    std::ofstream out(file);
    out << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=" << rate << "\nQYRZTKEmuFastLink=1\n";
    // Rules that never fire: the cost of looking, not of typing.
    for (int ch = 1; ch <= 8; ++ch)
        out << "QYRZTKEmuHiLo" << ch << "=0\nQYRZTKEmuVolts" << ch << "=9\nQYRZTKEmuKey" << ch << "=65\n";
}

void ShareRow(const char* what, const Figure& f, double goalPercent) {
    if (f.share < 0) {
        std::printf("  %-34s did not run\n", what);
        return;
    }
    const double percent = f.share * 100;
    std::printf("  %-34s %6.2f %% of a core   goal: <= %.1f %% %s\n", what, percent, goalPercent,
                percent <= goalPercent ? "met" : "MISSED");
}

void WakeRow(const char* what, const Figure& f) {
    if (f.wakeups < 0) {
        std::printf("  %-34s did not run\n", what);
        return;
    }
    std::printf("  %-34s %6.1f wake-ups a second   goal: near none (< 1) %s\n", what, f.wakeups,
                f.wakeups < 1 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    double seconds = 10;
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        const double s = std::strtod(argv[i], &end);
        if (end && *end == '\0' && s > 0)
            seconds = s;
        else
            g_bin = argv[i];
    }
    const fs::path dir = fs::temp_directory_path() / ("telvanor-bench-cost-" + std::to_string(getpid()));
    fs::create_directories(dir);
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        fs::create_directories(dir / "runtime");
        fs::permissions(dir / "runtime", fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
    }
    Settings(dir / "100.ini", 100);
    Settings(dir / "10.ini", 10);
    const std::string s100 = "--settings=" + (dir / "100.ini").string();
    const std::string s10 = "--settings=" + (dir / "10.ini").string();
    const std::vector<std::string> sim{"--device=sim", "--keys=print"};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), sim.begin(), sim.end());
        return more;
    };

    std::printf("programs from %s; %.0f s a figure, simulated module, rules that never fire\n", g_bin.c_str(),
                seconds);
    const Figure none100 = Measure(with({"--ui=none", "--run", s100}), seconds);
    const Figure none10 = Measure(with({"--ui=none", "--run", s10}), seconds);
    const Figure noneIdle = Measure(with({"--ui=none", s100}), seconds);
    Figure window100, windowIdle;
    bool windowRan = false;
    if (testing_x11::Xvfb::installed()) {
        auto& server = testing_x11::Xvfb::shared();
        if (server.running()) {
            setenv("DISPLAY", server.display().c_str(), 1);
            window100 = Measure(with({"--ui=qt", "--run", s100}), seconds);
            windowIdle = Measure(with({"--ui=qt", s100}), seconds);
            windowRan = true;
        }
    }
    ShareRow("no window, 100 readings a second", none100, 1.0);
    ShareRow("no window, 10 readings a second", none10, 0.2);
    if (windowRan)
        ShareRow("window and plot, 100 a second", window100, 5.0);
    else
        std::printf("  window and plot: no Xvfb, not measured\n");
    WakeRow("stopped, no window", noneIdle);
    if (windowRan) WakeRow("stopped, window", windowIdle);
    std::printf("  (start to a drawn window: bench_start)\n");
    fs::remove_all(dir);
    return 0;
}
