// Start-up costs, measured as a user meets them, on a private Xvfb (no window
// manager):
// 1. telvanor-send typing one key (--keys=x11 a) against xdotool: wall time
//    from spawn to exit, cpu time, peak memory (max RSS), and the medians'
//    ratios to those of `xdotool key --delay 0 a` (plain `xdotool key` waits
//    12 ms of its own);
// 2. telvanor without a window (--ui=none and --ui=console, polling the
//    simulated module and typing): peak memory over a few seconds;
// 3. telvanor with its window: time from spawn until the dialog is viewable.
// Usage: bench_start [BIN_DIR] [--one-key] (default: this build; --one-key
// measures only 1, as the test command does). Prints figures beside their
// goals; asserts nothing about time, but fails when telvanor-send does.
#include "tests/x11/Xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

// Spawns each program under test with posix_spawnp and times it from spawn to exit, taking cpu
// time and peak memory from wait4's rusage; all of this goes through Spawned and its finish. main
// points DISPLAY at the shared Xvfb and sets a us layout before oneKey runs; headless and window
// run after it only without --one-key. oneKey interleaves telvanor-send with xdotool over 60
// rounds, and window watches the root for new windows until one of class telvanor is viewable.
// Figures are printed beside their goals, and once measuring starts only failed telvanor-send runs
// make the exit status nonzero.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Directory of the programs under test. main replaces it with every argument other than --one-key,
// so the last such argument wins.
std::string g_bin = TELVANOR_BIN_DIR;

std::string program(const char* name) { return g_bin + "/" + name; }

// Figures of one child run, filled in by Spawned::finish. A child that never started leaves ms and
// status at -1.
struct Run {
    double ms = -1;    // spawn to exit
    double cpuMs = 0;  // user and system time
    long maxRssKb = 0;
    int status = -1;
};

class Spawned {
public:
    // Only standard output goes to /dev/null, so the child's error messages still show. start_ is
    // taken just before the spawn, so the wall time includes the spawn itself. posix_spawnp
    // searches PATH for args[0], which lets xdotool be named bare. If the spawn fails, pid_ is -1
    // and finish returns an empty Run.
    explicit Spawned(const std::vector<std::string>& argv) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        start_ = Clock::now();
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // A child that has not been finished is killed and then reaped, so no run outlives its Spawned
    // and no zombie is left behind.
    ~Spawned() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            finish();
        }
    }
    bool started() const { return pid_ > 0; }
    Clock::time_point start() const { return start_; }
    // Does nothing once the child has been reaped or if it never started.
    void signal(int sig) const {
        if (pid_ > 0) kill(pid_, sig);
    }
    // Waits for the exit, at most `timeout`, killing the child after it.
    Run finish(std::chrono::milliseconds timeout = 10s) {
        // A child that never started gives the default Run: ms -1, status -1, cpu 0.
        Run r;
        if (pid_ <= 0) return r;
        const auto deadline = Clock::now() + timeout;
        rusage usage{};
        int status = 0;
        pid_t done = 0;
        // Polls with WNOHANG every 50 us instead of blocking, so the deadline can be checked. Past
        // the deadline, SIGKILL is sent on each pass until wait4 reports the exit. A wait4 error
        // (-1) also ends the loop.
        while ((done = wait4(pid_, &status, WNOHANG, &usage)) == 0) {
            if (Clock::now() > deadline) kill(pid_, SIGKILL);
            usleep(50);
        }
        // The wall time is read at reaping, so it includes up to one 50 us polling step after the
        // real exit.
        r.ms = std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
        // On Linux ru_maxrss is in kilobytes.
        r.maxRssKb = usage.ru_maxrss;
        // Seconds and microseconds are summed separately and then joined. For example, 0 s with
        // 1200 us user and 800 us system gives (0 * 1e6 + 2000) / 1e3 = 2 ms.
        r.cpuMs = (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec)) /
                  1e3;
        r.status = status;
        // Setting pid_ to -1 keeps the destructor from killing or waiting a second time.
        pid_ = -1;
        return r;
    }

private:
    pid_t pid_ = -1;
    Clock::time_point start_;
};

// Asks the shell through command -v, so a builtin, function or alias of that name also counts.
// system returns 0 only when the command exits with 0.
bool onPath(const char* name) {
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// For an even count this takes the upper of the two middle values: of 2, 4, 6, 8 it returns 6, not
// 5. -1 marks an empty list.
double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Collects the successful runs of one case. ms and cpuMs hold one entry per run, while maxRssKb is
// the peak over all runs, not a median.
struct Figures {
    std::vector<double> ms, cpuMs;
    long maxRssKb = 0;
    int failures = 0;
};

// A goalMs of 0 or less prints no goals, which is how the xdotool rows appear as plain figures.
void printRow(const char* what, const Figures& f, double goalMs, double goalMb) {
    if (f.ms.empty()) {
        std::printf("  %-26s did not run\n", what);
        return;
    }
    const double mb = static_cast<double>(f.maxRssKb) / 1024.0;
    std::printf("  %-26s median %6.2f ms, best %5.2f ms, cpu %5.2f ms, peak memory %4.1f MB", what,
                median(f.ms), *std::min_element(f.ms.begin(), f.ms.end()), median(f.cpuMs), mb);
    if (goalMs > 0)
        std::printf("   goals: < %.0f ms %s, < %.0f MB %s", goalMs, median(f.ms) < goalMs ? "met" : "MISSED",
                    goalMb, mb < goalMb ? "met" : "MISSED");
    if (f.failures) std::printf("   (%d runs failed)", f.failures);
    std::printf("\n");
}

// False when a run of telvanor-send failed.
bool oneKey() {
    struct Case {
        const char* label;
        std::vector<std::string> argv;
        double goalMs, goalMb;
        Figures f;
    };
    // telvanor-send is the only case with goals: 3 ms wall time and 5 MB peak memory. It must stay
    // first, because the comparison reads cases.front().
    std::vector<Case> cases = {
        {"telvanor-send --keys=x11 a", {program("telvanor-send"), "--keys=x11", "a"}, 3, 5, {}},
    };
    // The --delay 0 case is pushed last, so cases.back() below is the reference for the ratios.
    if (onPath("xdotool")) {
        cases.push_back({"xdotool key a", {"xdotool", "key", "a"}, 0, 0, {}});
        cases.push_back({"xdotool key --delay 0 a", {"xdotool", "key", "--delay", "0", "a"}, 0, 0, {}});
    }
    // Interleaved, so that a busy moment of the machine hits every program alike.
    for (int round = 0; round < 60; ++round)
        for (auto& c : cases) {
            Spawned child(c.argv);
            const Run r = child.finish();
            // Rounds 0 to 4 are dropped, failures included, which leaves the 55 runs per case that
            // the heading promises.
            if (round < 5) continue;  // warm the page cache first
            if (r.status != 0) {
                ++c.f.failures;
                continue;
            }
            c.f.ms.push_back(r.ms);
            c.f.cpuMs.push_back(r.cpuMs);
            // The worst peak over all kept runs, matching the peak memory column.
            c.f.maxRssKb = std::max(c.f.maxRssKb, r.maxRssKb);
        }
    std::printf(
        "one key into the X server (55 runs each, spawn to exit; medians; a busy machine shows in\n"
        "the wall time first, the cpu time hardly; cpu counts the children waited for, the key\n"
        "guard too):\n");
    for (const auto& c : cases) printRow(c.label, c.f, c.goalMs, c.goalMb);
    const Figures& ours = cases.front().f;
    if (cases.size() == 1) {
        std::printf("  xdotool is not installed: no comparison\n");
        return ours.failures == 0;
    }
    // The last case, xdotool key --delay 0 a, is the one the ratios compare against.
    const Figures& theirs = cases.back().f;
    // A case with no successful run has no median, so no ratio is printed. Only telvanor-send's
    // failures decide the result.
    if (ours.ms.empty() || theirs.ms.empty()) return ours.failures == 0;
    // A ratio below 1 means telvanor-send is faster. For example, 2.0 ms against 4.0 ms gives
    // 0.50x, which meets the 0.80x wall goal.
    const double wall = median(ours.ms) / median(theirs.ms), cpu = median(ours.cpuMs) / median(theirs.cpuMs);
    std::printf(
        "  beside xdotool key --delay 0 a: wall %.2fx (goal <= 0.80x %s), cpu %.2fx (goal <= 1.00x %s)\n",
        wall, wall <= 0.8 ? "met" : "MISSED", cpu, cpu <= 1.0 ? "met" : "MISSED");
    return ours.failures == 0;
}

// Runs each ui without a window for three seconds, stops it with SIGTERM, and reports its peak
// memory and whether it exited with status 0.
void headless(const std::filesystem::path& dir) {
    const auto settings = dir / "headless.ini";
    // Rate 10, every channel typing: the busiest a headless run gets.
    std::ofstream(settings) << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\n";
    std::printf("telvanor without a window (simulated module, keys through X, 3 s of polling at 10/s):\n");
    for (const char* ui : {"none", "console"}) {
        Spawned child({program("telvanor"), std::string("--ui=") + ui, "--device=sim", "--keys=x11",
                       "--settings=" + settings.string(), "--run"});
        // This fixed 3 s is the measured span. finish then gives the child up to 10 s to exit
        // before killing it. A killed child has no exit status, so it is reported as failed.
        usleep(3000000);
        child.signal(SIGTERM);
        const Run r = child.finish();
        const double mb = static_cast<double>(r.maxRssKb) / 1024.0;
        std::printf("  telvanor --ui=%-8s peak memory %5.1f MB   goal: < 6 MB %s%s\n", ui, mb,
                    mb < 6 ? "met" : "MISSED",
                    WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0 ? "" : "  (it failed)");
    }
}

// The top-level windows of class "telvanor" that are viewable now.
bool viewable(Display* dpy, const std::vector<Window>& candidates) {
    // Attributes are read first, so windows that are unmapped or narrower than 50 pixels are
    // dropped without a class lookup. A window already destroyed makes XGetWindowAttributes fail
    // and is skipped, and its X error is swallowed by ignoreErrors.
    for (Window w : candidates) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable || a.width < 50) continue;
        XClassHint hint{};
        if (!XGetClassHint(dpy, w, &hint)) continue;
        const bool ours = hint.res_class && std::strcmp(hint.res_class, "telvanor") == 0;
        // XGetClassHint allocates both strings, and they are freed here whether or not the window
        // matches.
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        if (ours) return true;
    }
    return false;
}

// window() installs this handler so that X errors on windows destroyed between CreateNotify and
// the later queries do not end the benchmark. Xlib's default handler would exit the process.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Gives the milliseconds from spawn until a telvanor window is viewable, or nothing if no such
// window appears within 5 s of the spawn.
std::optional<double> windowViewable(Display* dpy, const std::filesystem::path& settings) {
    Window root = DefaultRootWindow(dpy);
    // Root selection is set before the spawn so that no CreateNotify from the child is missed.
    // XSync with discard True drops events left over from the previous run.
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, True);
    Spawned child(
        {program("telvanor"), "--ui=qt", "--device=sim", "--keys=print", "--settings=" + settings.string()});
    std::vector<Window> created;
    std::optional<double> ms;
    const auto deadline = child.start() + 5s;
    while (!ms && Clock::now() < deadline) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == CreateNotify) {
                created.push_back(ev.xcreatewindow.window);
                // Selecting StructureNotify on each new window makes its map and configure changes
                // arrive as events. These wake the poll below, so viewability is checked again
                // promptly.
                XSelectInput(dpy, ev.xcreatewindow.window, StructureNotifyMask);
            }
        }
        // Viewability is checked on every pass, not only when an event came, because a window can
        // become viewable without a CreateNotify in this batch.
        if (viewable(dpy, created)) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - child.start()).count();
            break;
        }
        // Waits at most 1 ms for X traffic, which bounds how late a viewable window is noticed
        // when no event arrives.
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, 1);
    }
    // Root selection is dropped and the event queue discarded so the next run starts clean. The
    // child gets 5 s to exit before it is killed.
    XSelectInput(dpy, root, NoEventMask);
    child.signal(SIGTERM);
    child.finish(5s);
    XSync(dpy, True);
    return ms;
}

void window(const std::filesystem::path& dir) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::printf("window: cannot open the display\n");
        return;
    }
    XSetErrorHandler(ignoreErrors);
    const auto settings = dir / "window.ini";
    std::vector<double> ms;
    int failed = 0;
    for (int run = 0; run < 8; ++run) {
        const auto m = windowViewable(dpy, settings);
        if (!m) {
            ++failed;
            continue;
        }
        // Of the 8 runs the first is dropped, so at most 7 are timed. If the first run fails, it
        // is counted in failed and the second run is still kept.
        if (run > 0) ms.push_back(*m);  // the first one fills the page cache
    }
    XCloseDisplay(dpy);
    std::printf("telvanor with its window (--ui=qt, from spawn until the dialog is viewable):\n");
    if (ms.empty()) {
        std::printf("  the window did not appear\n");
        return;
    }
    const double m = median(ms);
    std::printf("  median %6.1f ms, best %6.1f ms (%zu runs)   goal: < 100 ms %s%s\n", m,
                *std::min_element(ms.begin(), ms.end()), ms.size(), m < 100 ? "met" : "MISSED",
                failed ? "  (some runs showed no window)" : "");
}

}  // namespace

int main(int argc, char** argv) {
    // Line buffering makes each printed line appear at once, even when stdout is a pipe, before
    // the long measurements that follow.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    bool oneKeyOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--one-key") == 0)
            oneKeyOnly = true;
        else
            g_bin = argv[i];
    }
    // A missing Xvfb returns 0, so the benchmark passes on machines without it. A server that
    // fails to start, or rejects the layout, returns 1.
    if (!testing_x11::Xvfb::installed()) {
        std::printf("bench_start: Xvfb is not installed; nothing measured\n");
        return 0;
    }
    auto& server = testing_x11::Xvfb::shared();
    if (!server.running() || !server.setLayout("us")) {
        std::printf("bench_start: Xvfb did not start; nothing measured\n");
        return 1;
    }
    // Spawned children inherit DISPLAY from the environment, so every program measured talks to
    // this Xvfb.
    setenv("DISPLAY", server.display().c_str(), 1);
    const auto dir =
        std::filesystem::temp_directory_path() / ("telvanor-bench-start-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Qt warns on every start without one.
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        std::filesystem::create_directories(dir / "runtime");
        // Permissions of 0700, which Qt expects of a runtime directory. The directory is removed
        // with dir at the end.
        std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
    }
    std::printf("programs from %s\n", g_bin.c_str());
    const bool typed = oneKey();
    if (!oneKeyOnly) {
        headless(dir);
        window(dir);
    }
    std::filesystem::remove_all(dir);
    return typed ? 0 : 1;
}
