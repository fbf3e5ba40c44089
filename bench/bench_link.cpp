// From the module's reply to the key, over the tty driver and the module
// emulator on a pseudo-terminal with an FT232's timing (line rate, packets,
// latency timer): the fixed 50 ms reply wait behind the chip's default 16 ms
// timer (what the kernel's ftdi_sio leaves it at), the same at 1 ms, and the
// fast link, which sets 1 ms. Reply: the emulator's log of the moment the
// module starts to answer; key: the first key event of the reading. Also the
// CPU time (user + system) of this process per reading. Figures only.
//   bench_link [READINGS]   (default 200 each)
#include "acquisition/FastLink.h"
#include "app/MainDialog.h"
#include "app/Resource.h"
#include "bench/Stats.h"
#include "platform/Keyboard.h"
#include "platform/Services.h"
#include "platform/headless/HeadlessHost.h"
#include "platform/ini/IniProfile.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/UsLayout.h"
#include "platform/tty/TtyDriver.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

long long monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Notes the time of the first key event after each arm().
class TimingKeyboard : public platform::Keyboard {
public:
    void arm() { first = 0; }
    void keybd_event(BYTE, BYTE, DWORD, ULONG_PTR) override {
        if (!first) first = monotonicNs();
    }
    SHORT VkKeyScanA(char c) override { return sim::UsVkKeyScan(c); }
    UINT MapVirtualKeyA(UINT code, UINT type) override { return sim::UsMapVirtualKey(code, type); }
    SHORT GetKeyState(int) override { return 0; }
    long long first = 0;
};

using bench::percentile;

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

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
    const auto file = dir / "Telvanor.INI";
    {
        std::ofstream out(file);
        out << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\nQYRZTKEmuFastLink=" << (fast ? 1 : 0) << "\n";
        for (int ch = 1; ch <= 8; ++ch)
            out << "QYRZTKEmuHiLo" << ch << "=0\nQYRZTKEmuVolts" << ch << "=" << (ch == 1 ? 3 : 5)
                << "\nQYRZTKEmuKey" << ch << "=" << 64 + ch << "\n";
    }
    auto driver = platform::tty::createDriverFor(emulator.port);
    sim::RealClock clock;
    TimingKeyboard keyboard;
    ini::IniProfile profile;
    headless::HeadlessHost host;
    platform::ScopedService<platform::Clock> s1(clock);
    platform::ScopedService<platform::Keyboard> s2(keyboard);
    platform::ScopedService<platform::DeviceDriver> s3(*driver);
    platform::ScopedService<platform::Profile> s4(profile);
    platform::ScopedService<platform::DialogHost> s5(host);
    CWinApp app;
    app.m_pszProfileName = file.string();
    CMainDialog dlg;
    host.Create(dlg);
    dlg.ClickRadio(IDC_RUN);

    std::vector<long long> keys;
    const double cpuBefore = cpuSeconds();
    const long long wallBefore = monotonicNs();
    for (int i = 0; i < readings; ++i) {
        keyboard.arm();
        dlg.OnTimer(POLL_TIMER_ID);  // back to back: the period does not enter the latency
        keys.push_back(keyboard.first);
    }
    const double cpu = cpuSeconds() - cpuBefore;
    const double wall = static_cast<double>(monotonicNs() - wallBefore) / 1e9;
    dlg.ClickRadio(IDC_STOP);
    host.Destroy(dlg);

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
        if (!keys[i] || static_cast<std::size_t>(i + 1) >= replies.size()) {
            ++missed;
            continue;
        }
        ms.push_back(static_cast<double>(keys[i] - replies[i + 1]) / 1e6);
    }
    if (ms.empty())
        std::printf("%-34s no reading typed a key (%d readings)\n", name, readings);
    else
        std::printf("%-34s reply to key: median %6.2f ms, p99 %6.2f ms; readings without a key %d of %d\n",
                    name, percentile(ms, 0.5), percentile(ms, 0.99), missed, readings);
    std::printf("%-34s CPU %.0f us per reading (%.1f s of wall time)\n", "", cpu * 1e6 / readings, wall);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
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
