// A channel moving the pointer, measured at a private Xvfb: telvanor polls the
// module emulator over a pseudo-terminal with one channel held at full
// deflection, and a window under the pointer takes the motion events.
//
// 1. Latency: from the emulator's reply to the first motion after it, with
//    the fast link at 100 readings a second.
// 2. Steps: motion events a second and the spread of the gaps between them,
//    at 10 readings a second, with the standard link and with the fast one.
// 3. CPU: telvanor's user and system time a second while it moves.
// Prints figures; asserts nothing about time.
#include "bench/Stats.h"
#include "tests/x11/Xvfb.h"

#include <time.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_x11::Child;
using testing_x11::program;

long long monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// User and system time of `pid` so far, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return NAN;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Run {
    std::vector<long long> motions;  // arrival of each motion event
    std::vector<long long> replies;  // the emulator's replies
    double cpuPerSecond = NAN;
};

// `seconds` of motion at `rate` readings a second, the pointer starting at
// the screen's left and moving right at 150 pixels a second.
Run measure(Display* d, const std::filesystem::path& dir, int rate, bool fast, int seconds) {
    Run run;
    const auto settings = dir / "pointer.ini";
    const auto log = dir / "replies.log";
    std::filesystem::remove(log);
    std::ofstream(settings) << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=" << rate
                            << "\nQYRZTKEmuOutput1=pointer-x\nQYRZTKEmuSpeed1=150\n";
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 10, 300);
    XSync(d, False);
    XEvent e;
    while (XPending(d)) XNextEvent(d, &e);
    Child emulator({program("module-emulator"), "--values=1023,0,0,0,0,0,0,0", "--log=" + log.string()});
    const std::string port = emulator.readLine("/dev/", 10s);
    if (port.empty()) return run;
    std::vector<std::string> argv{program("telvanor"),
                                  "--ui=none",
                                  "--device=tty:" + port,
                                  "--keys=x11",
                                  "--settings=" + settings.string(),
                                  "--run"};
    if (fast) argv.push_back("--fast-link");
    Child telvanor(argv);
    // The first second is the start; the next ones are measured.
    const long long start = monotonicNs() + 1000000000LL, end = start + seconds * 1000000000LL;
    double cpuAtStart = NAN;
    while (monotonicNs() < end) {
        while (XPending(d)) {
            XNextEvent(d, &e);
            const long long now = monotonicNs();
            if (e.type == MotionNotify && now >= start) run.motions.push_back(now);
        }
        if (std::isnan(cpuAtStart) && monotonicNs() >= start) cpuAtStart = cpuSeconds(telvanor.pid());
        usleep(200);
    }
    run.cpuPerSecond = (cpuSeconds(telvanor.pid()) - cpuAtStart) / seconds;
    telvanor.terminate();
    emulator.terminate();
    std::ifstream in(log);
    std::string word;
    long long ns;
    while (in >> word >> ns)
        if (word == "reply" && ns >= start && ns < end) run.replies.push_back(ns);
    return run;
}

void steps(const char* name, const Run& run, int seconds) {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < run.motions.size(); ++i)
        gaps.push_back(static_cast<double>(run.motions[i] - run.motions[i - 1]) / 1e6);
    double mean = 0, var = 0;
    for (double g : gaps) mean += g;
    mean /= std::max<std::size_t>(gaps.size(), 1);
    for (double g : gaps) var += (g - mean) * (g - mean);
    const double sd = std::sqrt(var / std::max<std::size_t>(gaps.size(), 1));
    std::printf("  %-34s %6.1f steps/s, gap median %5.2f ms, sd %5.2f ms, p99 %6.2f ms; CPU %.1f %%\n", name,
                static_cast<double>(run.motions.size()) / seconds, bench::percentile(gaps, 0.5), sd,
                bench::percentile(gaps, 0.99), run.cpuPerSecond * 100);
}

}  // namespace

int main() {
    if (!testing_x11::Xvfb::installed()) {
        std::printf("bench_pointer: Xvfb is not installed; nothing measured\n");
        return 0;
    }
    auto& server = testing_x11::Xvfb::shared();
    if (!server.running()) {
        std::printf("bench_pointer: Xvfb did not start; nothing measured\n");
        return 1;
    }
    const auto dir = std::filesystem::temp_directory_path() / ("telvanor-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    Display* d = XOpenDisplay(nullptr);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.event_mask = PointerMotionMask;
    const Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1024, 768, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect | CWEventMask, &attrs);
    XMapRaised(d, w);
    XSync(d, False);

    constexpr int kSeconds = 4;
    const Run fast = measure(d, dir, 100, true, kSeconds);
    std::vector<double> ms;
    for (long long reply : fast.replies) {
        const auto it = std::lower_bound(fast.motions.begin(), fast.motions.end(), reply);
        if (it != fast.motions.end()) ms.push_back(static_cast<double>(*it - reply) / 1e6);
    }
    std::printf("reading to pointer motion at the X server (fast link, 100 readings/s, %zu readings):\n",
                ms.size());
    std::printf("  median %.2f ms, p99 %.2f ms\n", bench::percentile(ms, 0.5), bench::percentile(ms, 0.99));
    std::printf("motion steps while moving (%d s each):\n", kSeconds);
    steps("fast link, 100 readings/s", fast, kSeconds);
    steps("fast link, 10 readings/s", measure(d, dir, 10, true, kSeconds), kSeconds);
    steps("standard link, 10 readings/s", measure(d, dir, 10, false, kSeconds), kSeconds);
    steps("standard link, 1 reading/s", measure(d, dir, 1, false, kSeconds), kSeconds);

    XDestroyWindow(d, w);
    XCloseDisplay(d);
    std::filesystem::remove_all(dir);
    return 0;
}
