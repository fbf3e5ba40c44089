// The poll tick on the real clock: how long a tick takes beyond the sleeps it
// must make (the 50 ms reply wait and 10 ms after each key event), with the
// simulated module answering at once, a real 25-key settings file and one
// channel typing a capital letter on every tick; once on the machine as it is,
// once more while a second process keeps one core busy.
//   bench_poll [TICKS]   (default 600 each: 50 s each)
#include "app/MainDialog.h"
#include "app/Resource.h"
#include "platform/Keyboard.h"
#include "platform/Services.h"
#include "platform/headless/HeadlessHost.h"
#include "platform/ini/IniProfile.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/SimulatedModule.h"
#include "platform/sim/UsLayout.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// The real clock, keeping count of the sleeps asked for.
class CountingClock : public platform::Clock {
public:
    void Sleep(DWORD ms) override {
        requestedMs += ms;
        const auto start = real.now();
        real.Sleep(ms);
        sleptUs += std::chrono::duration<double, std::micro>(real.now() - start).count();
    }
    duration now() override { return real.now(); }
    void waitUntil(duration d) override { real.waitUntil(d); }
    void wake() override { real.wake(); }
    sim::RealClock real;
    long long requestedMs = 0;
    double sleptUs = 0;  // what the sleeps really took
};

class NullKeyboard : public platform::Keyboard {
public:
    void keybd_event(BYTE, BYTE, DWORD, ULONG_PTR) override {}
    SHORT VkKeyScanA(char c) override { return sim::UsVkKeyScan(c); }
    UINT MapVirtualKeyA(UINT code, UINT type) override { return sim::UsMapVirtualKey(code, type); }
    SHORT GetKeyState(int) override { return 0; }
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(std::lround(p * static_cast<double>(v.size() - 1)));
    return v[i];
}

}  // namespace

int main(int argc, char** argv) {
    const int ticks = argc > 1 ? std::atoi(argv[1]) : 600;
    if (ticks <= 0) {
        std::fprintf(stderr, "usage: bench_poll [TICKS]\n");
        return 2;
    }
    // The busy process, started before the clock tunes this process's
    // scheduling so that it stays an ordinary one; it spins once told to.
    int go[2];
    if (pipe(go) != 0) return 1;
    const pid_t busy = fork();
    if (busy == 0) {
        // A session of its own, as a program started elsewhere has: where the
        // kernel groups tasks by session, it does not share ours.
        setsid();
        char byte;
        if (read(go[0], &byte, 1) == 1)
            for (unsigned long spin = 0;; ++spin) asm volatile("" : "+r"(spin));
        _exit(0);
    }
    const auto dir =
        std::filesystem::temp_directory_path() / ("telvanor-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "Telvanor.INI";
    {
        std::ofstream out(file);
        out << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\n";
        for (int ch = 1; ch <= 8; ++ch)
            out << "QYRZTKEmuHiLo" << ch << "=0\nQYRZTKEmuVolts" << ch << "=" << (ch == 1 ? 3 : 5)
                << "\nQYRZTKEmuKey" << ch << "=" << 64 + ch << "\n";
    }

    CountingClock clock;
    NullKeyboard keyboard;
    sim::SimulatedModule module;
    module.setRaw({1023, 100, 200, 300, 400, 500, 600, 700});  // channel 1 fires: SHIFT, A, SHIFT up
    ini::IniProfile profile;
    headless::HeadlessHost host;
    platform::install<platform::Clock>(clock);
    platform::install<platform::Keyboard>(keyboard);
    platform::install<platform::DeviceDriver>(module);
    platform::install<platform::Profile>(profile);
    platform::install<platform::DialogHost>(host);

    CWinApp app;
    app.m_pszProfileName = file.string();
    CMainDialog dlg;
    host.Create(dlg);
    dlg.ClickRadio(IDC_RUN);

    const auto measure = [&](const char* condition) {
        std::vector<double> overheadUs, codeUs;
        overheadUs.reserve(static_cast<std::size_t>(ticks));
        codeUs.reserve(static_cast<std::size_t>(ticks));
        long long mandatedMs = 0;
        for (int i = 0; i < ticks; ++i) {
            const long long before = clock.requestedMs;
            const double sleptBefore = clock.sleptUs;
            const auto start = clock.now();
            dlg.OnTimer(POLL_TIMER_ID);
            const auto took = std::chrono::duration<double, std::micro>(clock.now() - start).count();
            mandatedMs = clock.requestedMs - before;
            overheadUs.push_back(took - static_cast<double>(mandatedMs) * 1000.0);
            codeUs.push_back(took - (clock.sleptUs - sleptBefore));
        }
        const double median = percentile(overheadUs, 0.5), p99 = percentile(overheadUs, 0.99);
        const double share = static_cast<double>(mandatedMs) * 10.0;  // 1% of the mandated time, in us
        std::printf("poll tick, %s, over %d ticks (mandated sleeps %lld ms per tick)\n", condition, ticks,
                    mandatedMs);
        std::printf("  overhead beyond mandated sleeps: median %.1f us, p99 %.1f us\n", median, p99);
        std::printf("  as a share of the mandated time: median %.3f%%, p99 %.3f%%   goal: p99 under 1%% %s\n",
                    median / share, p99 / share, p99 < share ? "met" : "MISSED");
        // The rest is the kernel waking the sleeps late.
        std::printf("  of which the tick's own work (outside the sleeps): median %.1f us, p99 %.1f us\n",
                    percentile(codeUs, 0.5), percentile(codeUs, 0.99));
        std::fflush(stdout);
    };
    measure("machine as it is");
    // A second process that never sleeps, at the same priority.
    if (write(go[1], "!", 1) != 1) return 1;
    measure("one core kept busy by another process");
    kill(busy, SIGKILL);
    waitpid(busy, nullptr, 0);

    host.Destroy(dlg);
    std::filesystem::remove_all(dir);
    return 0;
}
