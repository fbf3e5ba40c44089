// Draws the main dialog as the Qt host shows it, for the README: offscreen,
// on the simulated module, with Run selected and a few readings in, under a
// plain title bar (offscreen windows have no window manager to draw one).
//
//   telvanor_screenshot OUTPUT.png
#include "app/EmulatorApp.h"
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

#include <QApplication>
#include <QPainter>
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    const std::string output = argv[1];
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    sim::MemoryTrace keys;
    sim::TraceKeyboard keyboard(keys);
    sim::RealClock clock;
    sim::SimulatedModule module;
    module.setSource(sim::Waveform(clock));
    sim::FakeDesktop desktop;
    ini::IniProfile profile;
    platform::install<platform::Keyboard>(keyboard);
    platform::install<platform::Clock>(clock);
    platform::install<platform::DeviceDriver>(module);
    platform::install<platform::Desktop>(desktop);
    platform::install<platform::Profile>(profile);

    std::string why;
    auto host = qt::createQtHost(&why);
    if (!host) {
        std::fprintf(stderr, "telvanor_screenshot: %s\n", why.c_str());
        return 1;
    }
    platform::install<platform::DialogHost>(*host);

    // Fresh settings: what a first start shows.
    const auto dir =
        std::filesystem::temp_directory_path() / ("telvanor-screenshot-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    theApp.m_pszProfileName = (dir / "telvanor.INI").string();
    UseAppResources();

    bool saved = false;
    CMainDialog dlg;
    host->setModalListener([&](CDialog& d) {
        QWidget* window = host->window(d);
        // As a user would: Run, and the rate up to 5 readings a second.
        QTest::mouseClick(host->control(d, IDC_RUN), Qt::LeftButton);
        for (int i = 0; i < 4; ++i)
            QTest::mouseClick(host->control(d, IDC_RATE_SPIN)->findChild<QToolButton*>("up"), Qt::LeftButton);
        QTest::qWait(1300);
        saved = withTitleBar(*window, window->grab()).save(QString::fromStdString(output));
        d.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    dlg.CloseDevice();
    std::filesystem::remove_all(dir);
    if (!saved) {
        std::fprintf(stderr, "telvanor_screenshot: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
