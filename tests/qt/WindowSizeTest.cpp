// The main window resized and maximised in the Qt host (offscreen): the plot
// takes the room, every other control keeps its place, and the size the user
// leaves is kept in the settings file and comes back at the next start.
#include "app/MainDialog.h"
#include "app/Resource.h"
#include "signals/PlotModel.h"
#include "tests/qt/QtDialogFixture.h"
#include "tests/support/SettingsFile.h"

#include <QTest>

#include <map>

namespace {

class WindowSizeTest : public QtDialogTest {
protected:
    std::string file() { return testsupport::ReadBytes(theApp.m_pszProfileName); }
    void run(CMainDialog& dlg, const std::function<void(CMainDialog&)>& script) {
        g_host->setModalListener([&](CDialog& d) {
            if (&d == &dlg) script(dlg);
            d.EndDialog(IDCANCEL);
        });
        dlg.DoModal();
    }
    QWidget* window(CMainDialog& d) { return g_host->window(d); }
    QWidget* plot(CMainDialog& d) { return g_host->control(d, IDC_PLOT); }
    // Where every control but the plot stands.
    std::map<int, QRect> others(CMainDialog& d) {
        std::map<int, QRect> places;
        for (std::size_t i = 0; QWidget* w = g_host->controlAt(d, i); ++i)
            if (w != plot(d)) places[static_cast<int>(i)] = w->geometry();
        return places;
    }
    // Pixels from dialog units, for this window's font.
    int px(CMainDialog& d, int x) { return qt::mulDiv(x, g_host->baseUnits(d).first, 4); }
    int py(CMainDialog& d, int y) { return qt::mulDiv(y, g_host->baseUnits(d).second, 8); }
};

TEST_F(WindowSizeTest, ThePlotTakesTheRoomAndTheSizeTheUserLeavesIsKept) {
    QSize plotAtStart;
    CMainDialog dlg;
    run(dlg, [&](CMainDialog& d) {
        QWidget* w = window(d);
        plotAtStart = plot(d)->size();
        const auto places = others(d);
        // Never smaller than the template.
        w->resize(100, 100);
        EXPECT_EQ(w->size(), QSize(px(d, 302), py(d, 228)));
        EXPECT_EQ(plot(d)->size(), plotAtStart);

        w->resize(px(d, 400), py(d, 300));
        EXPECT_EQ(plot(d)->size(), plotAtStart + QSize(px(d, 400) - px(d, 302), py(d, 300) - py(d, 228)));
        EXPECT_EQ(plot(d)->geometry().right(), w->width() - 1 - px(d, 302) + px(d, 295));
        EXPECT_EQ(others(d), places);
        // A drag's sizes are not written one by one: the one the user stops at is.
        EXPECT_EQ(file(), "");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !file().empty(); }, 3000));
        EXPECT_EQ(file(), "[MyQYRZTKEmuAp]\nQYRZTKEmuWindowWidth=400\nQYRZTKEmuWindowHeight=300\n");

        w->showMaximized();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->isMaximized() && w->width() > px(d, 400); }, 3000));
        EXPECT_EQ(plot(d)->width(), w->width() - px(d, 302) + plotAtStart.width());
        EXPECT_EQ(plot(d)->geometry().bottom(), w->height() - 1 - py(d, 228) + py(d, 223));
        EXPECT_EQ(others(d), places);
        ASSERT_TRUE(QTest::qWaitFor([&] { return file().find("Maximised") != std::string::npos; }, 3000));
        // The size it returns to stays the one kept.
        EXPECT_EQ(file(),
                  "[MyQYRZTKEmuAp]\nQYRZTKEmuWindowWidth=400\nQYRZTKEmuWindowHeight=300\n"
                  "QYRZTKEmuWindowMaximised=1\n");
        w->showNormal();
        ASSERT_TRUE(QTest::qWaitFor([&] { return file().find("Maximised=0") != std::string::npos; }, 3000));
        EXPECT_EQ(w->size(), QSize(px(d, 400), py(d, 300)));
    });

    // The next start opens at the size kept, and writes nothing when left alone.
    const std::string kept = file();
    CMainDialog again;
    run(again, [&](CMainDialog& d) {
        EXPECT_EQ(window(d)->size(), QSize(px(d, 400), py(d, 300)));
        EXPECT_EQ(plot(d)->size(), plotAtStart + QSize(px(d, 400) - px(d, 302), py(d, 300) - py(d, 228)));
        QTest::qWait(400);
    });
    EXPECT_EQ(file(), kept);
}

TEST_F(WindowSizeTest, FoldedThePlotGivesUpItsHeightAndUnfoldedTakesBackTheUsersHeight) {
    testsupport::WriteSettings(theApp.m_pszProfileName,
                               "QYRZTKEmuWindowWidth=350\nQYRZTKEmuWindowHeight=260\n");
    CMainDialog dlg;
    run(dlg, [&](CMainDialog& d) {
        QWidget* w = window(d);
        ASSERT_EQ(w->size(), QSize(px(d, 350), py(d, 260)));
        const int plotHeight = plot(d)->height();
        QTest::mouseClick(plot(d), Qt::LeftButton, {}, QPoint(8, 8));  // the fold's header
        EXPECT_EQ(plot(d)->height(), views::PlotModel::kHeaderHeight);
        EXPECT_EQ(w->height(), py(d, 260) - plotHeight + views::PlotModel::kHeaderHeight);
        EXPECT_EQ(w->width(), px(d, 350));
        // Only the width follows the user while folded.
        w->resize(px(d, 380), py(d, 400));
        EXPECT_EQ(w->size(), QSize(px(d, 380), py(d, 260) - plotHeight + views::PlotModel::kHeaderHeight));
        QTest::mouseClick(plot(d), Qt::LeftButton, {}, QPoint(8, 8));
        EXPECT_EQ(w->size(), QSize(px(d, 380), py(d, 260)));
        EXPECT_EQ(plot(d)->height(), plotHeight);
        ASSERT_TRUE(QTest::qWaitFor([&] { return file().find("=380") != std::string::npos; }, 3000));
    });
    EXPECT_EQ(file(),
              "[MyQYRZTKEmuAp]\nQYRZTKEmuWindowWidth=380\nQYRZTKEmuWindowHeight=260\nQYRZTKEmuPlot=1\n");
}

TEST_F(WindowSizeTest, ASizeBeyondReasonOrUnderTheTemplateOpensAtTheTemplatesSize) {
    for (const char* stored : {"QYRZTKEmuWindowWidth=100\nQYRZTKEmuWindowHeight=-5\n",
                               "QYRZTKEmuWindowWidth=99999\nQYRZTKEmuWindowHeight=junk\n"}) {
        testsupport::WriteSettings(theApp.m_pszProfileName, stored);
        CMainDialog dlg;
        run(dlg,
            [&](CMainDialog& d) { EXPECT_EQ(window(d)->size(), QSize(px(d, 302), py(d, 228))) << stored; });
    }
}

}  // namespace
