// The poll timer on the Qt host, on the real clock: the main dialog at rate 10
// (a 100 ms period) on Qt's offscreen platform and the simulated module, Stop
// selected so that a tick costs next to nothing. Each tick's arrival is taken
// when its WM_TIMER reaches the dialog; the error of a period is its length
// less 100 ms. A bare QTimer on the same loop is measured after it, for
// comparison. Prints figures; asserts nothing about time.
#include "app/EmulatorApp.h"
#include "app/MainDialog.h"
#include "app/Resource.h"
#include "app/Resources.h"
#include "platform/Services.h"
#include "platform/ini/IniProfile.h"
#include "platform/qt/QtHost.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/FakeDesktop.h"
#include "platform/sim/SimulatedModule.h"
#include "platform/sim/TraceKeyboard.h"
#include "tools/OffscreenSession.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

constexpr int kPeriods = 200;
constexpr long long kPeriodUs = 100'000;

using Clock = std::chrono::steady_clock;

// The main dialog, with each tick's arrival noted before the poll cycle runs.
class TimedDialog : public CMainDialog {
public:
    std::vector<Clock::time_point> ticks;
    void OnTimedTick(UINT_PTR id) {
        if (id == POLL_TIMER_ID) ticks.push_back(Clock::now());
        CMainDialog::OnTimer(id);
        if (ticks.size() > kPeriods) EndDialog(IDCANCEL);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TimedDialog, CMainDialog){WM_TIMER, 0, 0,
                                            &afx_thunk::timer<TimedDialog, &TimedDialog::OnTimedTick>},
    END_MESSAGE_MAP()

        struct Figures {
    double mean, p50, p99, max, meanSigned, drift;
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const double rank = p / 100.0 * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(rank));
    const auto hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (rank - static_cast<double>(lo));
}

Figures measure(const std::vector<Clock::time_point>& ticks) {
    std::vector<double> absError;
    double mean = 0, meanSigned = 0;
    for (int i = 1; i <= kPeriods; ++i) {
        const double us =
            std::chrono::duration<double, std::micro>(ticks[i] - ticks[i - 1]).count() - kPeriodUs;
        absError.push_back(std::fabs(us));
        mean += std::fabs(us) / kPeriods;
        meanSigned += us / kPeriods;
    }
    // Drift: where the last tick came against where whole periods put it.
    const double drift =
        std::chrono::duration<double, std::micro>(ticks[kPeriods] - ticks[0]).count() - kPeriods * kPeriodUs;
    return {mean, percentile(absError, 50), percentile(absError, 99), percentile(absError, 100), meanSigned,
            drift};
}

void print(const char* what, const Figures& f) {
    std::printf("%s\n  period error |actual - 100 ms|: mean %.1f us, p50 %.1f us, p99 %.1f us, max %.1f us\n",
                what, f.mean, f.p50, f.p99, f.max);
    std::printf("  mean signed period error %.1f us, drift over %d periods %.1f us\n", f.meanSigned, kPeriods,
                f.drift);
}

}  // namespace

int main() {
    OffscreenSession session("bench_timer_qt");
    if (!session.ready()) return 1;
    std::ofstream(theApp.m_pszProfileName) << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\n";

    TimedDialog dlg;
    dlg.DoModal();
    dlg.CloseDevice();

    if (dlg.ticks.size() < kPeriods + 1) {
        std::fprintf(stderr, "bench_timer_qt: only %zu ticks arrived\n", dlg.ticks.size());
        return 1;
    }
    std::printf("poll timer, rate 10 (100 ms), %d periods, Qt offscreen, real clock\n", kPeriods);
    print("Qt host (WM_TIMER into the main dialog)", measure(dlg.ticks));

    // For comparison, on the same event loop: a bare QTimer, which Qt wakes
    // only on whole milliseconds.
    std::vector<Clock::time_point> ticks;
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ticks.push_back(Clock::now());
        if (ticks.size() > kPeriods) loop.quit();
    });
    timer.start(static_cast<int>(kPeriodUs / 1000));
    loop.exec();
    print("reference: QTimer with Qt::PreciseTimer", measure(ticks));
    return 0;
}
