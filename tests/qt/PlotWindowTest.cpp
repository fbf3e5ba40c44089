// The plot in the Qt host on Qt's offscreen platform, as a person uses it:
// the picture checked by its pixels, a threshold dragged with the mouse and
// written to a real settings file, zoom by wheel and keys, a trace hidden by
// a click on its reading, and the fold remembered.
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
#include "signals/PlotModel.h"
#include "tests/qt/QtDialogFixture.h"
#include "tests/support/SettingsFile.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class PlotWindowTest : public QtDialogTest {
protected:
    PlotWindowTest() {
        // Channel 1 at 2.0 V, channel 2 at 4.0 V, the rest at 0: under the default 3 V.
        module.setSource(
            []() -> std::optional<sim::Reading> { return sim::Reading{409, 818, 0, 0, 0, 0, 0, 0}; });
    }

    void writeSettings(const std::string& lines) {
        testsupport::WriteSettings(theApp.m_pszProfileName, lines);
    }
    std::string file() { return testsupport::ReadBytes(theApp.m_pszProfileName); }

    void run(CMainDialog& dlg, const std::function<void(CMainDialog&)>& script) {
        g_host->setModalListener([&](CDialog& d) {
            if (&d == &dlg) script(dlg);
            d.EndDialog(IDCANCEL);
        });
        dlg.DoModal();
        dlg.CloseDevice();
    }
    // Run selected at ten readings a second, until the plot has `n` readings.
    void poll(CMainDialog& dlg, std::size_t n) {
        dlg.m_nRate = 10;
        dlg.UpdateData(FALSE);
        QTest::mouseClick(g_host->control(dlg, IDC_RUN), Qt::LeftButton);
        dlg.NotifyDeltaPos(IDC_RATE_SPIN, -1);  // written as 10, the timer at 100 ms
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.m_plot.model().ring().size() >= n; }, 10000));
    }
    QWidget* plot(CMainDialog& dlg) { return g_host->control(dlg, IDC_PLOT); }
    QImage picture(CMainDialog& dlg) { return plot(dlg)->grab().toImage(); }
    static QRgb rgb(int channel) {
        const auto c = views::ChannelColour(channel);
        return qRgb(c.r, c.g, c.b);
    }
    // Pixels of `colour` on row y between x0 and x1.
    static int count(const QImage& image, int y, int x0, int x1, QRgb colour) {
        int n = 0;
        for (int x = x0; x <= x1; ++x) n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
        return n;
    }

    // Text is smoothed: pixels near `colour`, darker or lighter by a little.
    static int near(const QImage& image, int y, int x0, int x1, QRgb colour) {
        int n = 0;
        for (int x = x0; x <= std::min(x1, image.width() - 1); ++x) {
            const QRgb p = image.pixel(x, y);
            n += std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) +
                     std::abs(qBlue(p) - qBlue(colour)) <
                 90;
        }
        return n;
    }
};

TEST_F(PlotWindowTest, TracesThresholdsAndMarksShowInTheirChannelsColours) {
    writeSettings("QYRZTKEmuMilliVolts2=1500\nQYRZTKEmuVolts2=2\n");
    CMainDialog dlg;
    run(dlg, [&](CMainDialog& d) {
        poll(d, 5);
        const auto& m = d.m_plot.model();
        QImage image = picture(d);
        const auto& l = m.layout();
        // The traces end at the right edge, at their readings' heights.
        EXPECT_GT(count(image, m.Y(2000), l.right - 20, l.right, rgb(1)), 5);
        EXPECT_GT(count(image, m.Y(4000), l.right - 20, l.right, rgb(2)), 5);
        // Thresholds are dashed: across the chart, with gaps.
        const int width = l.right - l.left;
        const int dashes = count(image, m.Y(1500), l.left, l.right, rgb(2));
        EXPECT_GT(dashes, width / 3);
        EXPECT_LT(dashes, width * 9 / 10);
        EXPECT_GT(count(image, m.Y(3000), l.left, l.right, rgb(8)), width / 3);
        // Channel 2 over its 1.5 V: a tick under the chart for each reading it typed.
        EXPECT_GT(count(image, l.stripTop + 1, l.left, l.right, rgb(2)), 2);
        // The mark beside each reading.
        for (int ch = 1; ch <= 8; ++ch) {
            const QImage mark = g_host->control(d, IDC_PLOT_MARK1 + ch - 1)->grab().toImage();
            EXPECT_EQ(mark.pixel(mark.width() / 2, mark.height() / 2) & 0xFFFFFF, rgb(ch) & 0xFFFFFF) << ch;
        }

        // A click on channel 1's reading hides its trace and line and hollows its mark; another shows them.
        QTest::mouseClick(g_host->control(d, IDC_CHANNEL1), Qt::LeftButton);
        image = picture(d);
        EXPECT_EQ(count(image, m.Y(2000), l.left, l.right, rgb(1)), 0);
        EXPECT_EQ(count(image, m.Y(3000), l.left, l.right, rgb(1)), 0);
        const QImage hollow = g_host->control(d, IDC_PLOT_MARK1)->grab().toImage();
        EXPECT_NE(hollow.pixel(hollow.width() / 2, hollow.height() / 2) & 0xFFFFFF, rgb(1) & 0xFFFFFF);
        QTest::mouseClick(g_host->control(d, IDC_PLOT_MARK1), Qt::LeftButton);
        EXPECT_GT(count(picture(d), m.Y(2000), l.right - 20, l.right, rgb(1)), 5);
    });
    EXPECT_EQ(file(), "[MyQYRZTKEmuAp]\nQYRZTKEmuMilliVolts2=1500\nQYRZTKEmuVolts2=2\nQYRZTKEmuRate=10\n");
}

TEST_F(PlotWindowTest, DraggingAThresholdWritesItOnReleaseAndTheNextReadingUsesIt) {
    module.setSource([]() -> std::optional<sim::Reading> { return sim::Reading{409, 0, 0, 0, 0, 0, 0, 0}; });
    CMainDialog dlg;
    run(dlg, [&](CMainDialog& d) {
        poll(d, 2);
        EXPECT_TRUE(keys.lines.empty());  // 2 V is under 3 V
        const auto& m = d.m_plot.model();
        picture(d);
        QWidget* w = plot(d);
        const int x = (m.layout().left + m.layout().right) / 2;
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(x, m.Y(3000) + 1));
        ASSERT_EQ(m.dragging(), 1);
        QTest::mouseMove(w, QPoint(x + 5, m.Y(2500)));
        QTest::mouseMove(w, QPoint(x + 5, m.Y(1500)));
        // While dragging the value shows beside the pointer, and nothing is written yet.
        const QImage image = picture(d);
        int text = 0;
        for (int y = m.Y(1500) - 16; y < m.Y(1500) - 2; ++y) text += near(image, y, x + 10, x + 80, rgb(1));
        EXPECT_GT(text, 10);
        EXPECT_EQ(file(), "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\n");
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(x + 5, m.Y(1500)));
        EXPECT_EQ(file(),
                  "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\nQYRZTKEmuMilliVolts1=1500\nQYRZTKEmuVolts1=2\n");
        EXPECT_EQ(g_host->control(d, IDC_VOLTS)->property("text").toString().toStdString(), "2");
        // Channel 1's 2 V is over its new 1.5 V: the next reading types.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !keys.lines.empty(); }, 3000));
    });
}

TEST_F(PlotWindowTest, WheelAndKeysZoomAndTheFoldIsRemembered) {
    CMainDialog dlg;
    int fullHeight = 0;
    run(dlg, [&](CMainDialog& d) {
        auto& m = d.m_plot.model();
        QWidget* w = plot(d);
        picture(d);
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        QWheelEvent up(at, w->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &up);
        EXPECT_EQ(m.WindowSeconds(), 15);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() - 30));
        QTest::keyClick(w, Qt::Key_Minus);
        QTest::keyClick(w, Qt::Key_Minus);
        EXPECT_EQ(m.WindowSeconds(), 60);
        EXPECT_EQ(file(), "");  // nothing written

        fullHeight = g_host->window(d)->height();
        const int plotHeight = w->height();
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, 8));
        EXPECT_EQ(w->height(), views::PlotModel::kHeaderHeight);
        EXPECT_EQ(g_host->window(d)->height(), fullHeight - plotHeight + views::PlotModel::kHeaderHeight);
        EXPECT_LT(g_host->window(d)->height(), fullHeight - 100);
        EXPECT_EQ(file(), "[MyQYRZTKEmuAp]\nQYRZTKEmuPlot=0\n");
    });
    // Opened again: folded from the start.
    CMainDialog again;
    run(again, [&](CMainDialog& d) {
        EXPECT_EQ(plot(d)->height(), views::PlotModel::kHeaderHeight);
        EXPECT_LT(g_host->window(d)->height(), fullHeight - 100);
        QTest::mouseClick(plot(d), Qt::LeftButton, {}, QPoint(8, 8));
        EXPECT_EQ(g_host->window(d)->height(), fullHeight);
    });
    EXPECT_EQ(file(), "[MyQYRZTKEmuAp]\nQYRZTKEmuPlot=1\n");
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

// Readings faster than the screen's frames are painted once a frame; none
// while the window is minimised or hidden, and the last one as soon as it
// is back; a reading that leaves the picture as it was paints nothing.
TEST_F(PlotWindowTest, PaintsAtMostOnceAFrameAndNeverUnseen) {
    CMainDialog dlg;
    run(dlg, [&](CMainDialog& d) {
        QWidget* w = plot(d);
        QWidget* window = w->window();
        QTest::qWait(100);
        PaintCounter counter(w);
        float volts[8] = {};
        auto publish = [&](int n) {
            for (int i = 0; i < n; ++i) {
                volts[0] = static_cast<float>((volts[0] + 0.37) > 5 ? 0 : volts[0] + 0.37);
                d.m_readings.Publish(volts, d.m_channelActions);
                QTest::qWait(2);  // faster than any screen
            }
        };
        QElapsedTimer spent;
        spent.start();
        publish(100);
        QTest::qWait(50);
        const double frames =
            static_cast<double>(spent.elapsed()) * 60 / 1000;  // the offscreen screen's 60 Hz
        EXPECT_GE(counter.paints, 1);
        EXPECT_LE(counter.paints, frames + 2) << "over " << spent.elapsed() << " ms";

        window->showMinimized();
        QTest::qWait(50);
        counter.paints = 0;
        publish(20);
        QTest::qWait(50);
        EXPECT_EQ(counter.paints, 0);
        window->showNormal();
        EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 2000));

        window->hide();
        QTest::qWait(50);
        counter.paints = 0;
        publish(20);
        QTest::qWait(50);
        EXPECT_EQ(counter.paints, 0);
        window->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 2000));

        // The same picture again: nothing to paint.
        QTest::qWait(100);
        counter.paints = 0;
        d.m_plot.Toggle(1);
        d.m_plot.Toggle(1);
        QTest::qWait(100);
        EXPECT_EQ(counter.paints, 0);
    });
}

}  // namespace
