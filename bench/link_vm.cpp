// The link through the kernel's drivers, in the test VM: the module as a USB
// device (usbip-module, answering with an FT232R's latency timer and
// packets), telvanor typing through uinput, the key read back from evdev.
//  - reply to key, median and p99, through ftdi_sio and through libftdi1,
//    the fixed reply wait beside the fast link, and the CPU time per reading;
//  - 60 s at 100 readings a second through ftdi_sio with the fast link, one
//    channel typing and none typing: readings made against readings due, and
//    the tick period's error.
// Figures only. Run on the host, it starts itself in the VM.
//
// The VM's clock counts executed instructions, one a nanosecond (QEMU's
// -icount shift=0), and jumps over the guest's idle time to its next timer
// (run-in-vm.sh --idle-jumps). So every figure here is the guest's: timers
// (the chip's latency timer, the 50 ms wait, the poll period) are exact, and
// the work between them costs what it would on a CPU doing one instruction a
// nanosecond, a few times slower than a current PC; a busy host cannot
// stretch them. (Following the host's clock while idle, as the tests' VM
// does, a host that runs QEMU late lengthens an idle stretch past its timer:
// at 100 readings a second that lost readings and gave 3-19 ms of p99 error.)
// CPU time is then an instruction count.
//   bench_link_vm [SECONDS]   (reply-to-key runs, default 20 s each)
//   bench_link_vm --sustained (only the 100 readings a second)
#include "bench/EvdevReader.h"
#include "bench/Stats.h"

#include <dirent.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

using bench::EvdevReader;
using bench::nowNs;
using bench::percentile;

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

// The bus id ("2-1") of the device on vhci port `port`; "" until enumerated.
std::string busIdOfPort(int port) {
    std::ifstream in("/sys/devices/platform/vhci_hcd.0/status");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string hub, speed, dev, sockfd, busId;
        int p = -1, status = -1;
        f >> hub >> p >> status >> speed >> dev >> sockfd >> busId;
        if (hub == "hs" && p == port) return busId == "0-0" ? "" : busId;
    }
    return "";
}

template <class F>
bool eventually(F f, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!f()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

struct Run {
    const char* link;  // "auto" (ftdi_sio) or "ftdi" (libftdi1)
    bool fast;
    int rate;
    bool typing;
    int seconds;
};

struct Result {
    std::vector<long long> replies, keys;  // from the end of the warm-up on
    double cpuSeconds = 0;                 // telvanor's, over the same time
    double moduleCpuSeconds = 0;           // usbip-module's
    double guestBusy = 0;                  // the share of the time the guest's CPU was not idle
    long long ns = 0;
    bool ok = false;
};

// Busy and all jiffies of the guest's one CPU.
std::pair<long long, long long> cpuJiffies() {
    std::ifstream in("/proc/stat");
    std::string cpu;
    long long v, all = 0, idle = 0;
    in >> cpu;
    for (int i = 0; i < 8 && in >> v; ++i) {
        all += v;
        if (i == 3 || i == 4) idle += v;  // idle, iowait
    }
    return {all - idle, all};
}

// The time every thread of `pid` has run, in seconds (the scheduler's own
// count, not the tick-sampled one).
double cpuOf(pid_t pid) {
    double seconds = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(tasks.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
            long long ns = 0;
            if (in >> ns) seconds += static_cast<double>(ns) / 1e9;
        }
        closedir(dir);
    }
    return seconds;
}

// The first second of polling is left out: code run for the first time
// comes over 9p then.
constexpr long long kWarmUpNs = 1000000000LL;

Result measure(const Run& r) {
    Result result;
    const std::string dir = "/tmp/bench-link-vm";
    mkdir(dir.c_str(), 0700);
    const std::string settings = dir + "/telvanor.INI", log = dir + "/replies";
    {
        std::ofstream ini(settings);
        ini << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=" << r.rate << "\n";
        // Channel 1 types 'x' above 2 V; the others see 0 V and stay quiet.
        ini << "QYRZTKEmuHiLo1=0\nQYRZTKEmuVolts1=2\nQYRZTKEmuKey1=120\n";
    }
    std::remove(log.c_str());
    int out[2];
    if (pipe(out) != 0) return result;
    const pid_t module = fork();
    if (module == 0) {
        dup2(out[1], 1);
        const char* values = r.typing ? "--values=1023,0,0,0,0,0,0,0" : "--values=0,0,0,0,0,0,0,0";
        execl(USBIP_MODULE, USBIP_MODULE, values, ("--log=" + log).c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    FILE* moduleOut = fdopen(out[0], "r");
    char line[128] = {};
    pid_t app = -1;
    auto finish = [&] {
        if (app > 0) {
            kill(app, SIGTERM);
            waitpid(app, nullptr, 0);
        }
        kill(module, SIGTERM);
        waitpid(module, nullptr, 0);
        fclose(moduleOut);
        // The next run's device takes the port once this one is gone.
        eventually([] { return access("/dev/ttyUSB0", F_OK) != 0; }, 10s);
    };
    int port = -1;
    std::string busId;
    if (!std::fgets(line, sizeof line, moduleOut) || std::sscanf(line, "plugged %d", &port) != 1 ||
        !eventually([&] { return !(busId = busIdOfPort(port)).empty(); }, 20s) ||
        !eventually([] { return access("/dev/ttyUSB0", F_OK) == 0; }, 20s)) {
        std::printf("  the module did not plug in: %s\n", line);
        finish();
        return result;
    }
    if (std::strcmp(r.link, "ftdi") == 0) {
        // libftdi1 wants the interface free of ftdi_sio, as a user makes it.
        writeFile("/sys/bus/usb/drivers/ftdi_sio/unbind", busId + ":1.0");
        eventually([] { return access("/dev/ttyUSB0", F_OK) != 0; }, 10s);
    }
    app = fork();
    if (app == 0) {
        setenv("XKB_DEFAULT_LAYOUT", "us", 1);
        const std::string device = std::string("--device=") + r.link, file = "--settings=" + settings;
        if (r.fast)
            execl(TELVANOR, TELVANOR, device.c_str(), "--keys=uinput", "--ui=none", "--run", file.c_str(),
                  "--fast-link", nullptr);
        else
            execl(TELVANOR, TELVANOR, device.c_str(), "--keys=uinput", "--ui=none", "--run", file.c_str(),
                  nullptr);
        _exit(127);
    }
    EvdevReader reader;
    if (!reader.open(20s)) {
        std::printf("  telvanor's uinput keyboard did not appear\n");
        finish();
        return result;
    }
    // Its code comes in over 9p while it starts, which costs the guest no
    // time: the warm-up counts from its first reading.
    if (!eventually([&] { return std::ifstream(log).peek() != EOF; }, 60s)) {
        std::printf("  telvanor made no reading\n");
        finish();
        return result;
    }
    reader.presses(nowNs() + kWarmUpNs);
    const long long from = nowNs();
    const double cpuFrom = cpuOf(app), moduleFrom = cpuOf(module);
    const auto jiffiesFrom = cpuJiffies();
    result.keys = reader.presses(from + r.seconds * 1000000000LL);
    const long long to = nowNs();
    result.cpuSeconds = cpuOf(app) - cpuFrom;
    result.moduleCpuSeconds = cpuOf(module) - moduleFrom;
    const auto jiffiesTo = cpuJiffies();
    result.guestBusy = static_cast<double>(jiffiesTo.first - jiffiesFrom.first) /
                       static_cast<double>(std::max(1LL, jiffiesTo.second - jiffiesFrom.second));
    result.ns = to - from;
    finish();
    std::ifstream in(log);
    std::string word;
    long long t;
    while (in >> word >> t)
        if (t >= from && t < to) result.replies.push_back(t);
    result.ok = !result.replies.empty();
    return result;
}

// Each reply, then the first key press before the next reply.
void replyToKey(const char* name, const Run& r) {
    const Result m = measure(r);
    if (!m.ok) {
        std::printf("%-38s no replies\n", name);
        return;
    }
    std::vector<double> ms;
    for (std::size_t i = 0; i < m.replies.size(); ++i) {
        const long long next = i + 1 < m.replies.size() ? m.replies[i + 1] : LLONG_MAX;
        const auto k = std::upper_bound(m.keys.begin(), m.keys.end(), m.replies[i]);
        if (k != m.keys.end() && *k < next) ms.push_back(static_cast<double>(*k - m.replies[i]) / 1e6);
    }
    std::printf(
        "%-38s reply to key: median %6.2f ms, p99 %6.2f ms (%zu keys, %zu readings); CPU %.0f us a reading\n",
        name, percentile(ms, 0.5), percentile(ms, 0.99), ms.size(), m.replies.size(),
        m.cpuSeconds * 1e6 / static_cast<double>(m.replies.size()));
    std::fflush(stdout);
}

// Readings made in the 60 s after the first, against the 6000 due; the
// period between replies against the 10 ms asked for.
void sustained(const char* name, bool typing) {
    constexpr int kSeconds = 60;
    const Result m = measure(Run{"auto", true, 100, typing, kSeconds + 1});
    if (!m.ok) {
        std::printf("%-38s no replies\n", name);
        return;
    }
    // Half a period short of 60 s: the reading due at 60 s is the next window's,
    // however little before it the module answered.
    const long long end = m.replies.front() + kSeconds * 1000000000LL - 5000000LL;
    std::vector<double> errorMs, periodMs;
    std::size_t made = 1;
    for (std::size_t i = 1; i < m.replies.size() && m.replies[i] < end; ++i, ++made) {
        const double period = static_cast<double>(m.replies[i] - m.replies[i - 1]) / 1e6;
        periodMs.push_back(period);
        errorMs.push_back(std::fabs(period - 10.0));
    }
    std::printf(
        "%-38s readings made %zu of %d due; period median %.2f ms, p99 error %.2f ms; CPU %.0f us a "
        "reading\n",
        name, made, kSeconds * 100, percentile(periodMs, 0.5), percentile(errorMs, 0.99),
        m.cpuSeconds * 1e6 / static_cast<double>(m.replies.size()));
    std::printf("%-38s the guest's CPU busy %.0f%% of the time, usbip-module (the chip's packets) %.0f%%\n",
                "", m.guestBusy * 100, m.moduleCpuSeconds * 1e9 / static_cast<double>(m.ns) * 100);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--in-vm") == 0) {
        const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
        std::printf(
            "link through the kernel in the test VM (guest clock: one instruction a nanosecond, timers "
            "exact)\n");
        if (seconds > 0) {
            std::printf("rate 10, channel 1 typing 'x' on every reading, %d s each\n", seconds);
            replyToKey("ftdi_sio, fixed wait", Run{"auto", false, 10, true, seconds});
            replyToKey("ftdi_sio, fast link", Run{"auto", true, 10, true, seconds});
            replyToKey("libftdi1, fixed wait", Run{"ftdi", false, 10, true, seconds});
            replyToKey("libftdi1, fast link", Run{"ftdi", true, 10, true, seconds});
        }
        std::printf("fast link through ftdi_sio at 100 readings a second, 60 s\n");
        sustained("nothing typing", false);
        sustained("channel 1 typing on every reading", true);
        return 0;
    }
    const bool sustainedOnly = argc > 1 && std::strcmp(argv[1], "--sustained") == 0;
    const std::string seconds = sustainedOnly ? "0" : argc > 1 ? argv[1] : "20";
    if (!sustainedOnly && std::atoi(seconds.c_str()) <= 0) {
        std::fprintf(stderr, "usage: bench_link_vm [SECONDS | --sustained]\n");
        return 2;
    }
    std::fflush(stdout);
    const pid_t vm = fork();
    if (vm == 0) {
        execl(RUN_IN_VM, RUN_IN_VM, "--timeout", "3000", "--idle-jumps", argv[0], "--in-vm", seconds.c_str(),
              nullptr);
        _exit(125);
    }
    int status = 0;
    waitpid(vm, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("bench_link_vm skipped: the test VM did not run it (%s, status %d; see above)\n",
                    RUN_IN_VM, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}
