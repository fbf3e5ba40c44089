// The poll timer at rate 10 on the real clock, run by a dialog host's modal
// loop: each period's distance from the nominal 100 ms, over 200 periods. The
// handler does nothing, so the figures are the host's and the clock's own,
// not the poll cycle's work. Built once per host: bench_timer_headless (the
// headless host's loop), bench_timer_qt (the Qt host on Qt's offscreen
// platform, with a bare QTimer on the same loop for comparison) and
// bench_timer_win32 (the Windows dialog host's SetTimer and WM_TIMER; run
// under Wine by `make bench`, so its figures are Wine's timers on Linux, not
// Windows'). Prints figures; asserts nothing about time.
#include "acquisition/Settings.h"
#include "app/Resource.h"
#include "app/Resources.h"
#include "platform/Afx.h"
#include "platform/Services.h"
#include "platform/sim/Clocks.h"
#if defined(TELVANOR_TIMER_HOST_WIN32)
#include "platform/win32/Win32Host.h"
#elif defined(TELVANOR_TIMER_HOST_QT)
#include "tools/OffscreenSession.h"

#include <QEventLoop>
#include <QTimer>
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

using Ticks = std::vector<platform::Clock::duration>;

// The real clock and a host that needs nothing to start.
template <class Host>
struct PlainSession {
    sim::RealClock clock;
    Host host;
    PlainSession() {
        platform::install<platform::Clock>(clock);
        platform::install<platform::DialogHost>(host);
    }
    bool ready() const { return true; }
};

#if defined(TELVANOR_TIMER_HOST_WIN32)
using Session = PlainSession<win32::Win32Host>;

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

// Nothing to compare with.
std::string Reference(Ticks&) { return ""; }
#elif defined(TELVANOR_TIMER_HOST_QT)
struct Session : OffscreenSession {
    Session() : OffscreenSession("bench_timer_qt") {}
};

bool Ran(INT_PTR result, const TimerProbe& probe) {
    if (result == IDOK && probe.ticks.size() >= 2) return true;
    std::printf("Qt host: the dialog did not run\n");
    return false;
}

std::string Before() { return ""; }

std::string Heading(std::size_t n, const std::string&) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "Qt host (WM_TIMER into the dialog), offscreen, real clock, rate %d (%u ms), %zu periods",
                  kRate, PollPeriodMs(kRate), n);
    return line;
}

// A bare QTimer on the same event loop, which Qt wakes only on whole milliseconds.
std::string Reference(Ticks& ticks) {
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ticks.push_back(platform::clock().now());
        if (static_cast<int>(ticks.size()) > kPeriods) loop.quit();
    });
    ticks.push_back(platform::clock().now());
    timer.start(static_cast<int>(PollPeriodMs(kRate)));
    loop.exec();
    return "reference: QTimer with Qt::PreciseTimer on the same loop";
}
#else
using Session = PlainSession<headless::HeadlessHost>;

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

std::string Reference(Ticks&) { return ""; }
#endif

// The share `p` (0..1) of the sorted errors at or under the value: the
// nearest rank, so that p99 of 200 is the second largest.
double Rank(const std::vector<double>& sorted, double p) {
    const std::size_t n = sorted.size();
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(n)));
    return sorted[std::min(n, std::max<std::size_t>(rank, 1)) - 1];
}

void Print(const std::string& heading, const Ticks& ticks) {
    const double nominalUs = PollPeriodMs(kRate) * 1000.0;
    std::vector<double> errors;
    double sum = 0, signedSum = 0;
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        const double periodUs = std::chrono::duration<double, std::micro>(ticks[i] - ticks[i - 1]).count();
        errors.push_back(std::fabs(periodUs - nominalUs));
        sum += errors.back();
        signedSum += periodUs - nominalUs;
    }
    std::sort(errors.begin(), errors.end());
    const auto n = static_cast<double>(errors.size());
    std::printf("%s\n", heading.c_str());
    std::printf("  period error |actual - nominal|: mean %.1f us, p50 %.1f us, p99 %.1f us, max %.1f us\n",
                sum / n, Rank(errors, 0.5), Rank(errors, 0.99), errors.back());
    std::printf("  mean signed error: %+.1f us (drift over the run: %+.1f us)\n", signedSum / n, signedSum);
}

}  // namespace

int main() {
    const std::string before = Before();
    Session session;
    if (!session.ready()) return 1;
    UseAppResources();

    TimerProbe probe;
    if (!Ran(probe.DoModal(), probe)) return 1;
    Print(Heading(probe.ticks.size() - 1, before), probe.ticks);

    Ticks reference;
    const std::string what = Reference(reference);
    if (!what.empty() && reference.size() >= 2) Print(what, reference);
    return 0;
}
