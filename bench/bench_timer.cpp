// The poll timer at rate 10 on the real clock, run by a dialog host's modal
// loop: each period's distance from the nominal 100 ms, over 200 periods. The
// handler does nothing, so the figures are the host's and the clock's own,
// not the poll cycle's work. Built once per host: bench_timer_headless (the
// headless host's loop) and bench_timer_win32 (the Windows dialog host's
// SetTimer and WM_TIMER; run under Wine by `make bench`, so its figures are
// Wine's timers on Linux, not Windows').
#include "acquisition/Settings.h"
#include "app/Resource.h"
#include "app/Resources.h"
#include "platform/Afx.h"
#include "platform/Services.h"
#include "platform/sim/Clocks.h"
#if defined(TELVANOR_TIMER_HOST_WIN32)
#include "platform/win32/Win32Host.h"
#else
#include "platform/headless/HeadlessHost.h"
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 10;
constexpr int kPeriods = 200;

class TimerProbe : public CDialog {
public:
    TimerProbe() : CDialog(IDD_MAIN) {}
    std::vector<platform::Clock::duration> ticks;

    BOOL OnInitDialog() override {
        ticks.reserve(kPeriods + 1);
        ticks.push_back(platform::clock().now());  // the timer starts now
        SetTimer(POLL_TIMER_ID, PollPeriodMs(kRate));
        return TRUE;
    }
    void OnTimer(UINT_PTR) {
        ticks.push_back(platform::clock().now());
        if (static_cast<int>(ticks.size()) > kPeriods) EndDialog(IDOK);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TimerProbe, CDialog)
ON_WM_TIMER()
END_MESSAGE_MAP()

#if defined(TELVANOR_TIMER_HOST_WIN32)
using Host = win32::Win32Host;

bool Ran(INT_PTR result, const TimerProbe& probe) {
    if (result == IDOK && probe.ticks.size() >= 2) return true;
    std::printf("win32 host: the dialog did not run (no display for Wine?)\n");
    return false;
}

// Nothing to note before the run.
std::string Before() { return ""; }

std::string Heading(std::size_t n, const std::string&) {
    const char* (*wineVersion)() = reinterpret_cast<const char* (*)()>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")));
    char line[256];
    std::snprintf(
        line, sizeof line, "win32 host (SetTimer), rate %d (%u ms), %zu periods, on %s", kRate,
        PollPeriodMs(kRate), n,
        wineVersion ? (std::string("Wine ") + wineVersion() + " on Linux, not Windows").c_str() : "Windows");
    return line;
}
#else
using Host = headless::HeadlessHost;

bool Ran(INT_PTR, const TimerProbe&) { return true; }

// Periods stretch when other work competes for the processors; say how busy the machine was.
std::string Before() {
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    return load;
}

std::string Heading(std::size_t n, const std::string& load) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "headless host, real clock, rate %d (%u ms), %zu periods (load average: %s)", kRate,
                  PollPeriodMs(kRate), n, load.c_str());
    return line;
}
#endif

}  // namespace

int main() {
    const std::string before = Before();
    sim::RealClock clock;
    Host host;
    platform::install<platform::Clock>(clock);
    platform::install<platform::DialogHost>(host);
    UseAppResources();

    TimerProbe probe;
    if (!Ran(probe.DoModal(), probe)) return 1;

    const double nominalUs = PollPeriodMs(kRate) * 1000.0;
    std::vector<double> errors;
    double sum = 0, signedSum = 0;
    for (std::size_t i = 1; i < probe.ticks.size(); ++i) {
        const double periodUs =
            std::chrono::duration<double, std::micro>(probe.ticks[i] - probe.ticks[i - 1]).count();
        errors.push_back(std::fabs(periodUs - nominalUs));
        sum += errors.back();
        signedSum += periodUs - nominalUs;
    }
    std::sort(errors.begin(), errors.end());
    const std::size_t n = errors.size();
    const double p99 = errors[std::min(n - 1, static_cast<std::size_t>(std::ceil(0.99 * n)) - 1)];
    std::printf("%s\n", Heading(n, before).c_str());
    std::printf("  period error |actual - nominal|: mean %.1f us, p99 %.1f us, max %.1f us\n", sum / n, p99,
                errors.back());
    std::printf("  mean signed error: %+.1f us (drift over the run: %+.1f us)\n", signedSum / n, signedSum);
    return 0;
}
