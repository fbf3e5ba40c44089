// The plot's cost: a 60 s window at 100 readings a second (6,000 readings of
// 8 channels, all moving, with actions and holds) drawn at the size the main
// dialog gives it, on Qt's offscreen platform: the model's primitives, then
// QPainter on an image like the window's backing store. Then the model's
// memory after two hours of readings. Prints figures; asserts nothing.
#include "app/Resource.h"
#include "app/Resources.h"
#include "platform/qt/CustomWidget.h"
#include "platform/qt/DialogFont.h"
#include "platform/qt/DialogWindow.h"
#include "platform/qt/QtHost.h"
#include "signals/PlotModel.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// This thread's CPU time: on a shared, busy machine the wall clock also
// counts the time other processes had the core.
double CpuUs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

views::Sample Reading(std::int64_t ms) {
    views::Sample s;
    s.ms = ms;
    for (int c = 0; c < views::kChannels; ++c) {
        const double t = static_cast<double>(ms) / 1000.0;
        const double v = 2500 + 2000 * std::sin(t / (1.0 + c * 0.37)) + 150 * std::sin(t * 13.0 + c);
        s.mv[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 5000.0));
    }
    s.played = (ms / 10) % 7 == 0 ? 0x0F : 0;
    s.held = (ms / 2000) % 2 ? 0xF0 : 0;
    return s;
}

struct Figures {
    double median, p99;
};

Figures Of(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    UseAppResources();

    // The plot control's size in the main dialog, from the dialog font's units.
    const DialogTemplate* tmpl = AfxFindDialogTemplate(IDD_MAIN);
    const QFont font = qt::dialogFont(*tmpl);
    const auto [bx, by] = qt::fontBaseUnits(font);
    int width = 0, height = 0;
    for (const ControlTemplate& c : tmpl->controls)
        if (c.id == IDC_PLOT) width = qt::mulDiv(c.cx, bx, 4), height = qt::mulDiv(c.cy, by, 8);

    views::PlotModel model;
    model.Zoom(-1);  // 60 s
    for (std::int64_t ms = 0; ms < 60000; ms += 10) model.Add(Reading(ms));
    for (int ch = 1; ch <= views::kChannels; ++ch) {
        model.channel(ch).thresholdMv = 500 * ch;
        model.channel(ch).bandMv = 200;
    }
    model.SetSize(width, height);
    model.Hover(width / 2, height / 2);

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    constexpr int kFrames = 400;
    std::vector<double> primitives, painting, total, cpu;
    std::size_t points = 0;
    for (int frame = 0; frame < kFrames + 20; ++frame) {
        // A new reading a frame, as while polling.
        model.Add(Reading(60000 + frame * 10LL));
        const double c0 = CpuUs();
        const auto t0 = Clock::now();
        const platform::DrawList& list = model.Draw();
        const auto t1 = Clock::now();
        {
            QPainter painter(&image);
            painter.setFont(font);
            painter.fillRect(image.rect(), Qt::white);
            qt::PaintDrawList(painter, list);
        }
        const auto t2 = Clock::now();
        const double c2 = CpuUs();
        points = list.points.size();
        if (frame < 20) continue;  // warm-up
        const auto us = [](auto a, auto b) {
            return std::chrono::duration<double, std::micro>(b - a).count();
        };
        primitives.push_back(us(t0, t1));
        painting.push_back(us(t1, t2));
        total.push_back(us(t0, t2));
        cpu.push_back(c2 - c0);
    }
    const Figures p = Of(primitives), q = Of(painting), t = Of(total), c = Of(cpu);
    std::printf("plot %dx%d px, 60 s window, %zu readings x 8 channels -> %zu polyline points\n", width,
                height, std::min<std::size_t>(model.ring().size(), 6001), points);
    std::printf("  primitives  median %7.1f us  p99 %7.1f us\n", p.median, p.p99);
    std::printf("  QPainter    median %7.1f us  p99 %7.1f us\n", q.median, q.p99);
    std::printf("  a frame     median %7.1f us  p99 %7.1f us  (wall clock)\n", t.median, t.p99);
    std::printf("  a frame     median %7.1f us  p99 %7.1f us  (CPU time; goal < 2000 us)\n", c.median, c.p99);

    // Two hours at 100 readings a second.
    views::PlotModel longRun;
    for (std::int64_t ms = 0; ms < 2LL * 3600 * 1000; ms += 10) longRun.Add(Reading(ms));
    longRun.SetSize(width, height);
    longRun.Draw();
    std::printf("memory after 2 h at 100 readings/s: ring %zu readings, %.2f MB (bounded: %zu readings)\n",
                longRun.ring().size(), static_cast<double>(longRun.ring().bytes()) / 1e6,
                views::PlotModel::kCapacity);
    return 0;
}
