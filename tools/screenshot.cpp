// Draws the main dialog as the Qt host shows it, for the README: offscreen,
// on the simulated module, with Run selected and a few readings in, under a
// plain title bar (offscreen windows have no window manager to draw one).
// With --x-window, takes what an X window shows instead (the Win32 dialog
// under Wine on Xvfb), in at most 256 colours.
//
//   telvanor_screenshot OUTPUT.png
//   telvanor_screenshot --x-window=ID OUTPUT.png
#include "app/MainDialog.h"
#include "app/Resource.h"
#include "app/Resources.h"
#include "platform/Services.h"
#include "platform/ini/IniProfile.h"
#include "platform/qt/DialogWindow.h"
#include "platform/qt/QtHost.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/FakeDesktop.h"
#include "platform/sim/ModuleSources.h"
#include "platform/sim/SimulatedModule.h"
#include "platform/sim/TraceKeyboard.h"
#include "tools/OffscreenSession.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

QImage withTitleBar(const QWidget& window, const QPixmap& client) {
    const int bar = 24, border = 1;
    QImage out(client.width() + 2 * border, client.height() + bar + 2 * border, QImage::Format_RGB32);
    out.fill(QColor(0x80, 0x80, 0x80));
    QPainter p(&out);
    p.fillRect(border, border, client.width(), bar, QColor(0xdc, 0xdc, 0xdc));
    const QPixmap icon = window.windowIcon().pixmap(16, 16);
    p.drawPixmap(border + 4, border + (bar - 16) / 2, icon);
    QFont font = window.font();
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(border + 26, border, client.width() - 60, bar), Qt::AlignVCenter | Qt::AlignLeft,
               window.windowTitle());
    p.drawText(QRect(border + client.width() - bar, border, bar, bar), Qt::AlignCenter,
               QStringLiteral("\u2715"));
    p.drawPixmap(border, border + bar, client);
    return out;
}

int GrabXWindow(int argc, char** argv, unsigned long id, const QString& output) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QGuiApplication app(argc, argv);
    const QImage shot = app.primaryScreen()->grabWindow(id).toImage();
    if (shot.isNull() || !shot.convertToFormat(QImage::Format_Indexed8).save(output)) {
        std::fprintf(stderr, "telvanor_screenshot: cannot take window %#lx into %s\n", id,
                     output.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string window = argc == 3 ? argv[1] : "";
    if (window.rfind("--x-window=", 0) == 0)
        return GrabXWindow(argc, argv, std::stoul(window.substr(11), nullptr, 0), argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png | --x-window=ID OUTPUT.png\n", argv[0]);
        return 2;
    }
    const std::string output = argv[1];
    // Fresh settings: what a first start shows.
    OffscreenSession session("telvanor_screenshot");
    if (!session.ready()) return 1;
    session.module.setSource(sim::Waveform(session.clock));
    auto& host = session.host;

    bool saved = false;
    CMainDialog dlg;
    host->setModalListener([&](CDialog& d) {
        QWidget* window = host->window(d);
        // As a user would: Run, the rate up to 10 readings a second, and a
        // look at the plot once it has a few seconds of readings.
        QTest::mouseClick(host->control(d, IDC_RUN), Qt::LeftButton);
        for (int i = 0; i < 9; ++i)
            QTest::mouseClick(host->control(d, IDC_RATE_SPIN)->findChild<QToolButton*>("up"), Qt::LeftButton);
        QWidget* plot = host->control(d, IDC_PLOT);
        QTest::mouseClick(plot, Qt::LeftButton, {},
                          QPoint(plot->width() / 2, plot->height() - 40));  // focus, for +/-
        for (int i = 0; i < 2; ++i) QTest::keyClick(plot, Qt::Key_Plus);    // 10 s
        QTest::qWait(9000);
        QTest::mouseMove(plot, QPoint(plot->width() * 3 / 5, plot->height() / 3));
        QTest::qWait(150);
        saved = withTitleBar(*window, window->grab()).save(QString::fromStdString(output));
        d.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    dlg.CloseDevice();
    if (!saved) {
        std::fprintf(stderr, "telvanor_screenshot: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
