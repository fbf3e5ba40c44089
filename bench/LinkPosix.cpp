// The link bench's cases on Linux: the tty driver and the module emulator on a
// pseudo-terminal with an FT232's timing (line rate, packets, latency timer):
// the fixed 50 ms reply wait behind the chip's default 16 ms timer (what the
// kernel's ftdi_sio leaves it at), the same at 1 ms, and the fast link, which
// sets 1 ms. Reply: the emulator's log of the moment the module starts to
// answer; key: the first key event of the reading.
//   bench_link [READINGS]   (default 200 each)
#include "bench/LinkBench.h"
#include "bench/Stats.h"
#include "platform/tty/TtyDriver.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace linkbench {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

namespace {

using bench::percentile;

struct Emulator {
    pid_t pid = -1;
    std::string port;
    bool start(const std::string& log, int chipMs, const char* fault) {
        int out[2];
        if (pipe(out) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            const std::string program = std::string(TELVANOR_BIN_DIR) + "/module-emulator";
            const std::string a1 = "--values=1023,100,200,300,400,500,600,700", a2 = "--log=" + log,
                              a3 = "--chip-latency-ms=" + std::to_string(chipMs),
                              a4 = std::string("--fault=") + fault;
            execl(program.c_str(), program.c_str(), a1.c_str(), a2.c_str(), a3.c_str(), a4.c_str(), nullptr);
            _exit(127);
        }
        close(out[1]);
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') port += c;
        close(out[0]);
        return port.rfind("/dev/", 0) == 0;
    }
    Emulator() = default;
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;
    ~Emulator() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

void run(const char* name, bool fast, int chipMs, int readings, const std::filesystem::path& dir,
         const char* fault = "none") {
    const auto log = dir / ("log-" + std::to_string(chipMs) + (fast ? "-fast" : ""));
    Emulator emulator;
    if (!emulator.start(log.string(), chipMs, fault)) {
        std::printf("%s: the module emulator did not start\n", name);
        return;
    }
    std::string settings = "QYRZTKEmuRate=10\nQYRZTKEmuFastLink=" + std::to_string(fast ? 1 : 0) + "\n";
    for (int ch = 1; ch <= 8; ++ch)
        settings += "QYRZTKEmuHiLo" + std::to_string(ch) + "=0\nQYRZTKEmuVolts" + std::to_string(ch) + "=" +
                    (ch == 1 ? "3" : "5") + "\nQYRZTKEmuKey" + std::to_string(ch) + "=" +
                    std::to_string(64 + ch) + "\n";
    auto driver = platform::tty::createDriverFor(emulator.port);
    const Samples s = Measure(*driver, settings, readings);

    // The first reply answers the presence query.
    std::vector<long long> replies;
    std::ifstream in(log);
    for (std::string word; in >> word;) {
        long long ns = 0;
        in >> ns;
        if (word == "reply") replies.push_back(ns);
    }
    std::vector<double> ms;
    int missed = 0;
    for (int i = 0; i < readings; ++i) {
        if (!s.keyNs[i] || static_cast<std::size_t>(i + 1) >= replies.size()) {
            ++missed;
            continue;
        }
        ms.push_back(static_cast<double>(s.keyNs[i] - replies[i + 1]) / 1e6);
    }
    if (ms.empty())
        std::printf("%-34s no reading typed a key (%d readings)\n", name, readings);
    else
        std::printf("%-34s reply to key: median %6.2f ms, p99 %6.2f ms; readings without a key %d of %d\n",
                    name, percentile(ms, 0.5), percentile(ms, 0.99), missed, readings);
    std::printf("%-34s CPU %.0f us per reading (%.1f s of wall time)\n", "", s.cpuSeconds * 1e6 / readings,
                s.wallSeconds);
    std::fflush(stdout);
}

}  // namespace

int Main(int argc, char** argv) {
    const int readings = argc > 1 ? std::atoi(argv[1]) : 200;
    if (readings <= 0) {
        std::fprintf(stderr, "usage: bench_link [READINGS]\n");
        return 2;
    }
    const auto dir =
        std::filesystem::temp_directory_path() / ("telvanor-bench-link-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::printf("link over a pseudo-terminal with an FT232's timing, %d readings each\n", readings);
    run("fixed wait, chip timer 16 ms", false, 16, readings, dir);
    run("fixed wait, chip timer 1 ms", false, 1, readings, dir);
    run("fast link, chip timer 1 ms", true, 1, readings, dir);
    // Every reply one byte short: the wait runs to its deadline, and its CPU time shows it does not spin.
    run("fast link, short replies", true, 1, readings / 4, dir, "short");
    std::filesystem::remove_all(dir);
    return 0;
}

}  // namespace linkbench
