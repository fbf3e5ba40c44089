// The Qt dialog host with the real main dialog and About box on Qt's offscreen
// platform: where each control stands, what a click, an arrow or a key does,
// the About box from the context menu with polling going on under it, F1,
// timers and minimised painting. The module is simulated, the settings are a
// real file in a temporary folder and the clock is the real one.
#include "app/AboutBox.h"
#include "app/ChannelDialog.h"
#include "app/EmulatorApp.h"
#include "app/MainDialog.h"
#include "app/RecordMenu.h"
#include "app/Resource.h"
#include "app/Resources.h"
#include "app/StatusLine.h"
#include "platform/Services.h"
#include "platform/ini/IniProfile.h"
#include "platform/ini/ReportingProfile.h"
#include "platform/qt/AnsiText.h"
#include "platform/qt/DialogFont.h"
#include "platform/qt/DialogWindow.h"
#include "platform/qt/QtHost.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/FakeDesktop.h"
#include "platform/sim/SimulatedModule.h"
#include "platform/sim/TraceKeyboard.h"
#include "tests/qt/QtDialogFixture.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

namespace fs = std::filesystem;

const DialogTemplate& templateOf(UINT id) {
    const DialogTemplate* t = AfxFindDialogTemplate(id);
    if (!t) std::abort();
    return *t;
}

class QtHostTest : public QtDialogTest {
protected:
    QtHostTest() {
        module.setSource([this]() -> std::optional<sim::Reading> {
            ++readings;
            // All below the default 3 V: no rule fires, so a tick costs only its reading.
            return sim::Reading{100, 200, 300, 400, 500, 600, 0, 50};
        });
    }

    qt::QtHost& host() { return *g_host; }

    // Runs `dlg` modally; `script` acts once it is up and ends it, `nested`
    // acts on any box opened above it. A stuck test ends after 20 s.
    INT_PTR run(CDialog& dlg, std::function<void(CDialog&)> script,
                std::function<void(CDialog&)> nested = nullptr) {
        host().setModalListener([&](CDialog& d) {
            if (&d == &dlg)
                script(d);
            else if (nested)
                nested(d);
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            ADD_FAILURE() << "the dialog did not end";
            host().requestClose();
        });
        watchdog.start(20000);
        const INT_PTR result = dlg.DoModal();
        // Neither Enter nor Esc closes the module: Stop would, so the next run finds it free.
        if (auto* main = dynamic_cast<CMainDialog*>(&dlg)) main->CloseDevice();
        return result;
    }

    // Opens the system menu and picks `item`; whether Record was checked.
    bool chooseFromSystemMenu(CDialog& d, const QString& item) {
        bool checked = false;
        QTimer::singleShot(100, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            QAction* chosen = nullptr;
            for (QAction* a : menu->actions()) {
                if (a->text() == "&Record...") checked = a->isChecked();
                if (a->text() == "&Stop recording") stopEnabled.push_back(a->isEnabled());
                if (a->text() == item) chosen = a;
            }
            ASSERT_NE(chosen, nullptr) << item.toStdString();
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), window(d)->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(window(d), &event);
        return checked;
    }

    QWidget* window(const CWnd& w) { return host().window(w); }
    template <class W>
    W* control(const CWnd& w, int id) {
        auto* c = qobject_cast<W*>(host().control(w, id));
        EXPECT_NE(c, nullptr) << "control " << id;
        return c;
    }
    QToolButton* arrow(const CWnd& w, int spinId, const char* which) {
        QWidget* spin = host().control(w, spinId);
        return spin ? spin->findChild<QToolButton*>(which) : nullptr;
    }
    // Waits, with the event loop running, until `done` or the time is up.
    static bool waitFor(const std::function<bool()>& done, int ms = 3000) {
        return QTest::qWaitFor(done, ms);
    }

    int storedInt(const char* key, int fallback = -999) {
        return static_cast<int>(
            profile.GetPrivateProfileIntA("MyQYRZTKEmuAp", key, fallback, theApp.m_pszProfileName.c_str()));
    }

    // A string key as the file holds it; "<none>" when it is not there.
    std::string storedText(const char* key) {
        char text[256] = {};
        profile.GetPrivateProfileStringA("MyQYRZTKEmuAp", key, "<none>", text, sizeof text,
                                         theApp.m_pszProfileName.c_str());
        return text;
    }
    // Replaces a box's text as a user does: select all, then type.
    void typeInto(QLineEdit* box, const char* text) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        if (*text)
            QTest::keyClicks(box, text);
        else
            QTest::keyClick(box, Qt::Key_Backspace);
    }
    std::string shown(const CWnd& w, int id) { return control<QLineEdit>(w, id)->text().toStdString(); }

    std::vector<bool> stopEnabled;  // each time the system menu opened
    int readings = 0;
};

TEST(QtHostUnits, PixelsFromDialogUnitsRoundAsWindowsDoes) {
    struct Case {
        int number, numerator, denominator, expected;
    };
    const Case cases[] = {
        {239, 6, 4, 359},  // 358.5: halves go up
        {71, 13, 8, 115},  // 115.375
        {57, 13, 8, 93},   // 92.625
        {-3, 6, 4, -5},    // -4.5: halves go away from zero
        {296, 7, 4, 518},  // exact
        {5, 1, 0, -1},     // no divisor: MulDiv's failure value
    };
    for (const Case& c : cases)
        EXPECT_EQ(qt::mulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << "*" << c.numerator << "/" << c.denominator;
}

TEST(QtHostUnits, StaticTextsDropTheirPrefixMarks) {
    const std::pair<const char*, const char*> cases[] = {{"&About Telvanor...", "About Telvanor..."},
                                                         {"a && b", "a & b"},
                                                         {"end&", "end"},
                                                         {"&&&x", "&x"},
                                                         {"", ""}};
    for (const auto& [in, out] : cases) EXPECT_EQ(qt::withoutPrefix(in).toStdString(), out) << in;
    // Bytes of the ANSI code page, not UTF-8.
    EXPECT_EQ(qt::fromAnsi("char: \xE9").toStdString(), "char: \xC3\xA9");
    EXPECT_EQ(qt::fromAnsi("\x80").toStdString(), "\xE2\x82\xAC");
}

TEST_F(QtHostTest, EachControlStandsWhereTheTemplatePutsIt) {
    for (UINT id : {IDD_MAIN, IDD_ABOUT, IDD_CHANNEL}) {
        SCOPED_TRACE(id);
        CMainDialog mainDlg;
        CAboutBox aboutDlg;
        CChannelDialog channelDlg(1);
        CDialog& dlg = id == IDD_MAIN    ? static_cast<CDialog&>(mainDlg)
                       : id == IDD_ABOUT ? static_cast<CDialog&>(aboutDlg)
                                         : channelDlg;
        run(dlg, [&](CDialog& d) {
            const DialogTemplate& t = templateOf(id);
            const auto [bx, by] = host().baseUnits(d);
            QWidget* w = window(d);
            // The base units are the font's: its average letter width and its height.
            EXPECT_EQ(std::make_pair(bx, by), qt::fontBaseUnits(w->font()));
            EXPECT_NEAR(bx, QFontMetrics(w->font()).averageCharWidth(), 1.5);
            EXPECT_GE(by, 10);
            EXPECT_EQ(w->size(), QSize(qt::mulDiv(t.cx, bx, 4), qt::mulDiv(t.cy, by, 8)));
            for (std::size_t i = 0; i < t.controls.size(); ++i) {
                const ControlTemplate& c = t.controls[i];
                QRect expected(qt::mulDiv(c.x, bx, 4), qt::mulDiv(c.y, by, 8), qt::mulDiv(c.cx, bx, 4),
                               qt::mulDiv(c.cy, by, 8));
                if ((c.style & SS_TYPEMASK) == SS_ICON && std::string(c.className) == "static")
                    expected.setSize(QSize(32, 32));  // an icon static takes its icon's size
                ASSERT_NE(host().controlAt(d, i), nullptr);
                EXPECT_EQ(host().controlAt(d, i)->geometry(), expected) << "control " << i << " " << c.text;
                EXPECT_EQ(host().controlAt(d, i)->isVisible(), (c.style & WS_VISIBLE) != 0)
                    << "control " << i;
            }
            // Centred on the screen.
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            EXPECT_LE((w->frameGeometry().center() - screen.center()).manhattanLength(), 2);
            d.EndDialog(IDCANCEL);
        });
    }
}

TEST_F(QtHostTest, TheDialogOpensShowingItsModel) {
    CMainDialog dlg;
    run(dlg, [&](CDialog& d) {
        QWidget* w = window(d);
        EXPECT_EQ(w->windowTitle().toStdString(), "Telvanor Keyboard Emuator");
        EXPECT_FALSE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(control<QPushButton>(d, IDOK)->isVisible());  // the invisible default button
        EXPECT_EQ(control<QLineEdit>(d, IDC_RATE)->text().toStdString(), "1");
        EXPECT_EQ(control<QLineEdit>(d, IDC_RULE_CHANNEL)->text().toStdString(), "1");
        EXPECT_EQ(control<QLineEdit>(d, IDC_VOLTS)->text().toStdString(), "3");
        EXPECT_EQ(control<QLineEdit>(d, IDC_KEY)->text().toStdString(), "ascii: 65, char: A");
        EXPECT_EQ(control<QLineEdit>(d, IDC_CHANNEL1)->text().toStdString(), "");
        EXPECT_TRUE(control<QRadioButton>(d, IDC_STOP)->isChecked());
        EXPECT_FALSE(control<QRadioButton>(d, IDC_RUN)->isChecked());
        EXPECT_TRUE(control<QRadioButton>(d, IDC_ABOVE)->isChecked());
        // Every box is read-only; only the rate box has a border.
        for (int id = IDC_CHANNEL1; id <= IDC_KEY; ++id)
            if (auto* e = qobject_cast<QLineEdit*>(host().control(d, id))) {
                EXPECT_TRUE(e->isReadOnly()) << id;
                EXPECT_EQ(e->hasFrame(), id == IDC_RATE) << id;
            }
        // The icon set by the dialog, 32 and 16 pixels, in the standard colours.
        const QIcon icon = w->windowIcon();
        EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
        EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
        const QImage image = icon.pixmap(QSize(32, 32)).toImage();
        const IconImage& big = AfxFindIcon(IDI_MAIN)->images[0];
        const unsigned char index = big.pixels[16 * big.width + 16];
        const QRgb standard[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                   0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                   0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
        EXPECT_EQ(image.pixel(16, 16) & 0xFFFFFF, standard[index & 15]);
        // UpdateWindow shows what the model holds now.
        d.GetControl(IDC_CHANNEL1 + 2)->text = "3: 4.2";
        d.GetControl(IDC_BELOW)->checked = true;
        d.GetControl(IDC_ABOVE)->checked = false;
        d.UpdateWindow();
        EXPECT_EQ(control<QLineEdit>(d, IDC_CHANNEL1 + 2)->text().toStdString(), "3: 4.2");
        EXPECT_TRUE(control<QRadioButton>(d, IDC_BELOW)->isChecked());
        EXPECT_FALSE(control<QRadioButton>(d, IDC_ABOVE)->isChecked());
        d.EndDialog(IDCANCEL);
    });
}

TEST_F(QtHostTest, ClicksReachTheHandlersThroughTheModel) {
    CMainDialog dlg;
    run(dlg, [&](CDialog& d) {
        auto& m = static_cast<CMainDialog&>(d);
        // Run: the model first (DDX_Radio sees it), then OnRun, which re-arms the poll timer.
        QTest::mouseClick(control<QRadioButton>(d, IDC_RUN), Qt::LeftButton);
        EXPECT_TRUE(d.GetControl(IDC_RUN)->checked);
        EXPECT_FALSE(d.GetControl(IDC_STOP)->checked);
        EXPECT_TRUE(control<QRadioButton>(d, IDC_RUN)->isChecked());
        EXPECT_EQ(host().timerInterval(d, POLL_TIMER_ID), 1000);
        // A click on the selected button keeps it selected and runs its handler again.
        const auto openCalls = [&] {
            const auto calls = module.calls();
            return std::count_if(calls.begin(), calls.end(),
                                 [](const std::string& c) { return c.starts_with("FT_OpenEx"); });
        };
        const auto opens = openCalls();
        QTest::mouseClick(control<QRadioButton>(d, IDC_RUN), Qt::LeftButton);
        EXPECT_TRUE(control<QRadioButton>(d, IDC_RUN)->isChecked());
        EXPECT_EQ(openCalls(), opens + 1);

        // below: its own group only, and written at once.
        QTest::mouseClick(control<QRadioButton>(d, IDC_BELOW), Qt::LeftButton);
        EXPECT_TRUE(control<QRadioButton>(d, IDC_BELOW)->isChecked());
        EXPECT_FALSE(control<QRadioButton>(d, IDC_ABOVE)->isChecked());
        EXPECT_TRUE(control<QRadioButton>(d, IDC_RUN)->isChecked());
        EXPECT_EQ(storedInt("QYRZTKEmuHiLo1"), 1);

        // The arrows: up raises by one, down lowers by one.
        QTest::mouseClick(arrow(d, IDC_RATE_SPIN, "up"), Qt::LeftButton);
        EXPECT_EQ(control<QLineEdit>(d, IDC_RATE)->text().toStdString(), "2");
        EXPECT_EQ(host().timerInterval(d, POLL_TIMER_ID), 500);
        QTest::mouseClick(arrow(d, IDC_VOLTS_SPIN, "up"), Qt::LeftButton);
        EXPECT_EQ(control<QLineEdit>(d, IDC_VOLTS)->text().toStdString(), "4");
        QTest::mouseClick(arrow(d, IDC_KEY_SPIN, "down"), Qt::LeftButton);
        EXPECT_EQ(control<QLineEdit>(d, IDC_KEY)->text().toStdString(), "ascii: 64, char: @");
        QTest::mouseClick(arrow(d, IDC_RULE_CHANNEL_SPIN, "up"), Qt::LeftButton);
        EXPECT_EQ(m.m_nRuleChannel, 2);
        EXPECT_EQ(control<QLineEdit>(d, IDC_RULE_CHANNEL)->text().toStdString(), "2");
        EXPECT_EQ(control<QLineEdit>(d, IDC_VOLTS)->text().toStdString(), "3");  // channel 2's rule

        // Held down, an arrow repeats.
        QToolButton* up = arrow(d, IDC_KEY_SPIN, "up");
        const int held = g_nKeyCode;
        QTest::mousePress(up, Qt::LeftButton);
        EXPECT_TRUE(waitFor([&] { return g_nKeyCode >= held + 3; }, 15000)) << "the arrow did not repeat";
        QTest::mouseRelease(up, Qt::LeftButton);
        EXPECT_EQ(storedInt("QYRZTKEmuKey2"), g_nKeyCode);

        // The readings come in once Run is selected.
        EXPECT_TRUE(waitFor([&] { return !control<QLineEdit>(d, IDC_CHANNEL1)->text().isEmpty(); }));
        EXPECT_EQ(control<QLineEdit>(d, IDC_CHANNEL1)->text().toStdString(), "1: 0.5");
        d.EndDialog(IDCANCEL);
    });
}

TEST_F(QtHostTest, TheStatusLineSaysWhyAChangeIsNotKeptAndTheEditorShowsTheStoredValueAgain) {
    // The launcher's wiring: a failed write goes on the dialog's status line.
    CMainDialog dlg;
    ini::ReportingProfile reporting([&dlg](const std::string& problem) {
        dlg.m_status.Fault(app::StatusLine::Topic::Settings, problem);
    });
    platform::ScopedService<platform::Profile> reportingScope{reporting};
    { std::ofstream(theApp.m_pszProfileName) << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=3\nQYRZTKEmuVolts1=4\n"; }
    const fs::path file = theApp.m_pszProfileName;
    run(dlg, [&](CDialog& d) {
        auto* line = control<QLabel>(d, IDC_STATUS);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text().toStdString(), "QYR-ZTK module found: Run starts polling");
        EXPECT_GE(line->geometry().top(),
                  control<QLineEdit>(d, IDC_CHANNEL1)->geometry().bottom());  // under the readings
        QTest::mouseClick(control<QRadioButton>(d, IDC_RUN), Qt::LeftButton);
        EXPECT_EQ(line->text().toStdString(), "Polling 3 readings a second");

        // Read-only (this profile refuses it even to root): nothing is kept, and the boxes say what is.
        fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        QTest::mouseClick(arrow(d, IDC_RATE_SPIN, "up"), Qt::LeftButton);
        EXPECT_EQ(shown(d, IDC_RATE), "3");
        EXPECT_EQ(host().timerInterval(d, POLL_TIMER_ID), 333);  // polling goes on at the stored rate
        const std::string said = line->text().toStdString();
        EXPECT_TRUE(said.starts_with("Settings cannot be saved to " + file.string() + ": ")) << said;
        EXPECT_TRUE(said.ends_with("; changes are not kept")) << said;
        QTest::mouseClick(arrow(d, IDC_VOLTS_SPIN, "up"), Qt::LeftButton);
        EXPECT_EQ(shown(d, IDC_VOLTS), "4");
        QTest::mouseClick(arrow(d, IDC_KEY_SPIN, "up"), Qt::LeftButton);
        EXPECT_EQ(shown(d, IDC_KEY), "ascii: 65, char: A");
        QTest::mouseClick(control<QRadioButton>(d, IDC_BELOW), Qt::LeftButton);
        EXPECT_TRUE(control<QRadioButton>(d, IDC_ABOVE)->isChecked());
        EXPECT_FALSE(control<QRadioButton>(d, IDC_BELOW)->isChecked());
        EXPECT_EQ(storedInt("QYRZTKEmuRate"), 3);

        // Writable again: the next change is kept and the line goes back to the module.
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        QTest::mouseClick(arrow(d, IDC_RATE_SPIN, "up"), Qt::LeftButton);
        EXPECT_EQ(shown(d, IDC_RATE), "4");
        EXPECT_EQ(storedInt("QYRZTKEmuRate"), 4);
        EXPECT_EQ(line->text().toStdString(), "Polling 4 readings a second");
        d.EndDialog(IDCANCEL);
    });
}

TEST_F(QtHostTest, FromTheKeyboardArrowsStepTheFocusedBoxAndTabReachesTheSelectedRadioButtons) {
    CMainDialog dlg;
    run(dlg, [&](CDialog& d) {
        QWidget* w = window(d);
        const auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
            QTest::keyClick(w->focusWidget(), k, mods);
        };
        const auto focused = [&] { return w->focusWidget(); };

        // Each box with arrows beside it: Up and Down step it as its arrows do, and it is written.
        struct Box {
            int box;
            const char* up;
            const char* down;
        };
        for (const Box& b :
             {Box{IDC_RATE, "2", "1"}, Box{IDC_RULE_CHANNEL, "2", "1"}, Box{IDC_VOLTS, "4", "3"},
              Box{IDC_KEY, "ascii: 66, char: B", "ascii: 65, char: A"}}) {
            control<QLineEdit>(d, b.box)->setFocus();
            key(Qt::Key_Up);
            EXPECT_EQ(shown(d, b.box), b.up) << b.box;
            key(Qt::Key_Down);
            EXPECT_EQ(shown(d, b.box), b.down) << b.box;
        }
        EXPECT_EQ(storedInt("QYRZTKEmuRate"), 1);
        EXPECT_EQ(storedInt("QYRZTKEmuKey1"), 65);
        // A reading box has no arrows: Up does nothing there.
        control<QLineEdit>(d, IDC_CHANNEL1 + 2)->setFocus();
        key(Qt::Key_Up);
        EXPECT_EQ(focused(), control<QLineEdit>(d, IDC_CHANNEL1 + 2));

        // Tab from the channel box reaches the selected one of above/below; Down selects the next.
        control<QLineEdit>(d, IDC_RULE_CHANNEL)->setFocus();
        key(Qt::Key_Tab);
        EXPECT_EQ(focused(), control<QRadioButton>(d, IDC_ABOVE));
        key(Qt::Key_Down);
        EXPECT_EQ(focused(), control<QRadioButton>(d, IDC_BELOW));
        EXPECT_TRUE(control<QRadioButton>(d, IDC_BELOW)->isChecked());
        EXPECT_FALSE(control<QRadioButton>(d, IDC_ABOVE)->isChecked());
        EXPECT_EQ(storedInt("QYRZTKEmuHiLo1"), 1);
        key(Qt::Key_Tab);
        EXPECT_EQ(focused(), control<QLineEdit>(d, IDC_VOLTS));
        key(Qt::Key_Tab, Qt::ShiftModifier);  // back to the selected one, now below
        EXPECT_EQ(focused(), control<QRadioButton>(d, IDC_BELOW));
        key(Qt::Key_Down);  // round to the first of the group
        EXPECT_TRUE(control<QRadioButton>(d, IDC_ABOVE)->isChecked());
        EXPECT_EQ(storedInt("QYRZTKEmuHiLo1"), 0);

        // Run/Stop the same way: Tab from the last reading reaches Stop, Up selects Run, and polling starts.
        control<QLineEdit>(d, IDC_CHANNEL8)->setFocus();
        key(Qt::Key_Tab);
        EXPECT_EQ(focused(), control<QRadioButton>(d, IDC_STOP));
        key(Qt::Key_Up);
        EXPECT_TRUE(control<QRadioButton>(d, IDC_RUN)->isChecked());
        EXPECT_TRUE(waitFor([&] { return !shown(d, IDC_CHANNEL1).empty(); }));
        d.EndDialog(IDCANCEL);
    });
}

TEST_F(QtHostTest, EnterEscAndTheCloseBoxEndTheDialog) {
    struct Case {
        const char* how;
        std::function<void(QWidget*)> act;
        INT_PTR result;
        bool timerKilledByOnOK;
    };
    const Case cases[] = {
        {"Enter", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }, IDOK, true},
        {"Enter in a box",
         [](QWidget* w) { QTest::keyClick(w->findChild<QLineEdit*>("control1010"), Qt::Key_Enter); }, IDOK,
         true},
        {"Esc", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }, IDCANCEL, false},
        {"close box", [](QWidget* w) { w->close(); }, IDCANCEL, false},
        {"Alt+F4", [](QWidget* w) { QTest::keyClick(w, Qt::Key_F4, Qt::AltModifier); }, IDCANCEL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        CMainDialog dlg;
        bool timerBefore = false, timerAfter = true;
        const INT_PTR result = run(dlg, [&](CDialog& d) {
            timerBefore = host().hasTimer(d, POLL_TIMER_ID);
            c.act(window(d));
            timerAfter = host().hasTimer(d, POLL_TIMER_ID);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(timerBefore);
        // OnOK kills the timer itself; Cancel leaves it to end with the window.
        EXPECT_EQ(timerAfter, !c.timerKilledByOnOK);
        EXPECT_EQ(dlg.m_hWnd, nullptr);
        EXPECT_FALSE(host().hasTimer(dlg, POLL_TIMER_ID));
    }
}

TEST_F(QtHostTest, AboutOpensFromTheContextMenuAndPollingGoesOnUnderIt) {
    CMainDialog dlg;
    QStringList menuTexts;
    int readingsWhenAboutOpened = -1, readingsWhenAboutClosed = -1;
    bool mainEnabledUnderAbout = true;
    const INT_PTR result = run(
        dlg,
        [&](CDialog& d) {
            QTest::mouseClick(control<QRadioButton>(d, IDC_RUN), Qt::LeftButton);
            for (int i = 0; i < 9; ++i)
                QTest::mouseClick(arrow(d, IDC_RATE_SPIN, "up"), Qt::LeftButton);  // rate 10
            ASSERT_EQ(host().timerInterval(d, POLL_TIMER_ID), 100);
            // Choose About from the menu once it is up.
            QTimer::singleShot(100, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                ASSERT_NE(menu, nullptr);
                QAction* about = nullptr;
                for (QAction* a : menu->actions()) {
                    menuTexts << (a->isSeparator() ? QString("-") : a->text());
                    if (a->text() == "&About Telvanor...") about = a;
                }
                ASSERT_NE(about, nullptr);
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(about).center());
            });
            // A right click on a box: the box has no menu of its own, the dialog's opens.
            QWidget* box = host().control(d, IDC_CHANNEL1 + 3);
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), box->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(box, &event);
            // Back from the About box: the dialog takes input again.
            EXPECT_TRUE(window(d)->isEnabled());
            QTest::keyClick(window(d), Qt::Key_Escape);
        },
        [&](CDialog& about) {
            EXPECT_EQ(about.templateId(), IDD_ABOUT);
            EXPECT_EQ(window(about)->windowTitle().toStdString(), "About Telvanor");
            mainEnabledUnderAbout = window(dlg)->isEnabled();
            readingsWhenAboutOpened = readings;
            waitFor([&] { return readings - readingsWhenAboutOpened >= 4; }, 15000);
            readingsWhenAboutClosed = readings;
            QTest::keyClick(window(about), Qt::Key_Return);  // its OK, the default button
        });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(menuTexts,
              (QStringList{"&Close\tAlt+F4", "-", "&About Telvanor...",
                           "&Fast link (take each reply as soon as it is in)",
                           "&Wait for the module (Run tries again every second until it is there)",
                           "&Record...", "&Stop recording", "&Tray icon (closing hides the window)"}));
    EXPECT_FALSE(mainEnabledUnderAbout);
    // Ten ticks a second, each one reading the module, while the box was open.
    EXPECT_GE(readingsWhenAboutClosed - readingsWhenAboutOpened, 4);
}

// Record... asks the chooser for a file and records to it until Stop
// recording; its check shows whether a recording runs.
TEST_F(QtHostTest, RecordFromTheSystemMenuThroughTheFileChooser) {
    CMainDialog dlg;
    const fs::path file = dir / "chosen.csv";
    QString caption, suffix;
    QStringList filters;
    int asked = 0;
    host().setSaveFileChooser([&](QFileDialog& chooser) {
        ++asked;
        caption = chooser.windowTitle();
        suffix = chooser.defaultSuffix();
        filters = chooser.nameFilters();
        return QString::fromStdString(file.string());
    });
    const auto choose = [&](CDialog& d, const QString& item) { return chooseFromSystemMenu(d, item); };
    std::vector<bool> checks;
    std::size_t rowsWhenStopped = 0;
    const auto rows = [&] {
        std::ifstream in(file);
        return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
    };
    run(dlg, [&](CDialog& d) {
        QTest::mouseClick(control<QRadioButton>(d, IDC_RUN), Qt::LeftButton);
        for (int i = 0; i < 9; ++i) QTest::mouseClick(arrow(d, IDC_RATE_SPIN, "up"), Qt::LeftButton);
        checks.push_back(choose(d, "&Record..."));
        EXPECT_TRUE(waitFor([&] { return rows() >= 4; }, 15000)) << "header and three readings";
        checks.push_back(choose(d, "&Stop recording"));
        rowsWhenStopped = rows();
        const int readingsWhenStopped = readings;
        // Ten a second: Stop recording ends the file, never the polling.
        EXPECT_TRUE(waitFor([&] { return readings - readingsWhenStopped >= 3; }, 3000));
        checks.push_back(choose(d, "&Close\tAlt+F4"));
    });
    host().setSaveFileChooser(nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(caption.toStdString(), "Record the readings to");
    EXPECT_EQ(suffix.toStdString(), "csv");
    EXPECT_EQ(filters, (QStringList{"Recordings (*.csv)", "All files (*)"}));
    EXPECT_EQ(checks, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(stopEnabled, (std::vector<bool>{false, true, false})) << "Stop recording only while recording";
    EXPECT_EQ(rows(), rowsWhenStopped) << "nothing written after Stop recording";
    std::ifstream in(file);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, "ms,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,actions");
}

// The real chooser, as a person uses it: Record... opens the file dialog
// where a chooser of this process was last (here the test's folder), the
// person opens a folder there (its name typed, then Open), types a name and
// clicks Save, and the recording goes to that file with the suffix the
// chooser adds; a name typed and then Cancel records nothing.
TEST_F(QtHostTest, RecordToAFileTypedIntoTheRealFileDialog) {
    CMainDialog dlg;
    const fs::path folder = dir / "recordings";
    fs::create_directories(folder);
    std::ofstream(folder / "earlier.csv") << "x\n";
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    // Qt keeps the folder a chooser last showed for the whole process: an
    // earlier test's must not decide where this one opens.
    QFileDialog().setDirectory(QString::fromStdString(dir.string()));
    // Acts on the file dialog once it is up. It lists folders in the
    // background; the person waits to see the list, and the button's label.
    QStringList titles;
    const auto answer = [&](const QString& name, bool save) {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [&, poll, name, save] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!chooser || !chooser->isVisible()) return;
            poll->stop();
            poll->deleteLater();
            titles << chooser->windowTitle();
            auto* list = chooser->findChild<QAbstractItemView*>("listView");
            auto* edit = chooser->findChild<QLineEdit*>("fileNameEdit");
            auto* buttons = chooser->findChild<QDialogButtonBox*>("buttonBox");
            ASSERT_TRUE(list && edit && buttons) << "not Qt's own file dialog";
            QPushButton* accept = buttons->button(QDialogButtonBox::Save);
            const auto listed = [&] { return list->model()->rowCount(list->rootIndex()) > 0; };
            const auto typeInto = [&](const QString& text, const QString& label) {
                edit->selectAll();
                QTest::keyClicks(edit, text);
                ASSERT_TRUE(waitFor([&] { return accept->isEnabled() && accept->text() == label; }, 10000))
                    << text.toStdString() << ": " << accept->text().toStdString();
                // The names that start with what was typed close with Esc.
                if (QWidget* names = QApplication::activePopupWidget())
                    QTest::keyClick(names, Qt::Key_Escape);
            };
            ASSERT_TRUE(waitFor(listed, 10000));
            const QString there = QString::fromStdString(folder.string());
            if (chooser->directory().absolutePath() != there) {
                typeInto("recordings", "&Open");
                QTest::mouseClick(accept, Qt::LeftButton);
                ASSERT_TRUE(
                    waitFor([&] { return chooser->directory().absolutePath() == there && listed(); }, 10000))
                    << chooser->directory().absolutePath().toStdString();
            }
            typeInto(name, "&Save");
            QTest::mouseClick(buttons->button(save ? QDialogButtonBox::Save : QDialogButtonBox::Cancel),
                              Qt::LeftButton);
        });
        poll->start(50);
    };
    const auto rows = [](const fs::path& file) {
        std::ifstream in(file);
        return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
    };
    const fs::path chosen = folder / "run one.csv";
    std::vector<bool> checks;
    run(dlg, [&](CDialog& d) {
        QTest::mouseClick(control<QRadioButton>(d, IDC_RUN), Qt::LeftButton);
        for (int i = 0; i < 9; ++i) QTest::mouseClick(arrow(d, IDC_RATE_SPIN, "up"), Qt::LeftButton);
        answer("cancelled", false);
        checks.push_back(chooseFromSystemMenu(d, "&Record..."));
        answer("run one", true);
        checks.push_back(chooseFromSystemMenu(d, "&Record..."));
        EXPECT_TRUE(waitFor([&] { return rows(chosen) >= 4; }, 15000)) << "header and three readings";
        checks.push_back(chooseFromSystemMenu(d, "&Stop recording"));
        checks.push_back(chooseFromSystemMenu(d, "&Close\tAlt+F4"));
    });
    fs::current_path(cwd);
    EXPECT_EQ(titles, (QStringList{"Record the readings to", "Record the readings to"}));
    EXPECT_EQ(checks, (std::vector<bool>{false, false, true, false})) << "Cancel started no recording";
    std::vector<std::string> files;
    for (const auto& f : fs::directory_iterator(folder)) files.push_back(f.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"earlier.csv", "run one.csv"}));
    std::ifstream in(chosen);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, "ms,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,actions");
}

TEST_F(QtHostTest, F1ShowsTheUsage) {
    host().setHelpText("Usage: telvanor [--ui=auto|qt|none|console]");
    CMainDialog dlg;
    std::string shown;
    run(dlg, [&](CDialog& d) {
        QTimer::singleShot(100, [&] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            if (auto* text = box->findChild<QLabel*>("helpText")) shown = text->text().toStdString();
            box->close();
        });
        QTest::keyClick(window(d), Qt::Key_F1);  // through the dialog to the application's OnHelp
        QTest::keyClick(window(d), Qt::Key_F1, Qt::ShiftModifier);  // not help: nothing opens
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(shown, "Usage: telvanor [--ui=auto|qt|none|console]");
}

TEST_F(QtHostTest, TimersDeliverThroughTheMapAndASecondSetTimerReplacesThePeriod) {
    CMainDialog dlg;
    run(dlg, [&](CDialog& d) {
        QTest::mouseClick(control<QRadioButton>(d, IDC_RUN), Qt::LeftButton);
        d.SetTimer(POLL_TIMER_ID, 5000);
        EXPECT_EQ(host().timerInterval(d, POLL_TIMER_ID), 5000);
        d.SetTimer(POLL_TIMER_ID, 100);  // same id: one timer, the new period
        const int before = readings;
        const auto start = std::chrono::steady_clock::now();
        // Ticks well before the old 5 s ...
        EXPECT_TRUE(waitFor([&] { return readings - before >= 3; }, 4000));
        // ... and never more than one timer of 100 ms gives, however slow the machine.
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_LE(readings - before, elapsed.count() / 100 + 1) << elapsed.count() << " ms";
        d.KillTimer(POLL_TIMER_ID);
        const int afterKill = readings;
        // A timer of ours due after five of the old periods has fired: the killed one would have by then.
        bool later = false;
        QTimer::singleShot(500, Qt::PreciseTimer, [&] { later = true; });
        EXPECT_TRUE(waitFor([&] { return later; }, 15000));
        EXPECT_EQ(readings, afterKill);
        d.SetTimer(POLL_TIMER_ID, 0);  // raised to the system's minimum
        EXPECT_EQ(host().timerInterval(d, POLL_TIMER_ID), 10);
        d.EndDialog(IDCANCEL);
    });
}

TEST_F(QtHostTest, MinimisedTheDialogPaintsItsIconCentred) {
    CMainDialog dlg;
    run(dlg, [&](CDialog& d) {
        EXPECT_FALSE(d.IsIconic());
        d.SendMessage(WM_SYSCOMMAND, 0xF020, 0);  // SC_MINIMIZE
        EXPECT_TRUE(d.IsIconic());
        EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
        EXPECT_EQ(GetSystemMetrics(SM_CYICON), 32);
        int w = 0, h = 0;
        d.GetClientRect(&w, &h);
        EXPECT_EQ(QSize(w, h), window(d)->size());
        // WM_PAINT reached OnPaint, which drew the icon in the middle.
        const auto& drawn = host().lastIconDrawn();
        EXPECT_EQ(drawn.wnd, &d);
        EXPECT_EQ(drawn.x, (w - 32 + 1) / 2);
        EXPECT_EQ(drawn.y, (h - 32 + 1) / 2);
        EXPECT_EQ(drawn.icon, static_cast<CMainDialog&>(d).m_hIcon);
        EXPECT_EQ(d.SendMessage(WM_QUERYDRAGICON),
                  reinterpret_cast<LRESULT>(static_cast<CMainDialog&>(d).m_hIcon));
        d.SendMessage(WM_SYSCOMMAND, 0xF120, 0);  // SC_RESTORE
        EXPECT_FALSE(d.IsIconic());
        d.EndDialog(IDCANCEL);
    });
}

TEST_F(QtHostTest, ACloseRequestEndsEveryOpenDialog) {
    CMainDialog dlg;
    bool aboutUp = false;
    const INT_PTR result = run(
        dlg, [&](CDialog& d) { d.SendMessage(WM_SYSCOMMAND, IDM_ABOUT, 0); },
        [&](CDialog&) {
            aboutUp = true;
            host().requestClose();  // as from a signal handler
        });
    EXPECT_TRUE(aboutUp);
    EXPECT_EQ(result, IDCANCEL);

    // The real file chooser too: an ending signal does not wait for the user to close it.
    CMainDialog again;
    bool chooserUp = false;
    const INT_PTR ended = run(again, [&](CDialog& d) {
        QTimer::singleShot(200, [&] {
            chooserUp = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr;
            host().requestClose();
        });
        d.SendMessage(WM_SYSCOMMAND, IDM_RECORD, 0);
    });
    EXPECT_TRUE(chooserUp);
    EXPECT_EQ(ended, IDCANCEL);
}

// Without a display, no host is made and nothing aborts: the launcher falls back.
TEST_F(QtHostTest, TheChannelDialogWritesWhatTheUserSetAndNothingElse) {
    CMainDialog dlg;
    std::vector<std::string> lines;
    bool stayedOpenOnRefusal = false;
    run(
        dlg,
        [&](CDialog& d) {
            QTest::mouseClick(arrow(d, IDC_RULE_CHANNEL_SPIN, "up"), Qt::LeftButton);  // channel 2
            QTest::mouseClick(control<QPushButton>(d, IDC_CHANNEL_SETTINGS), Qt::LeftButton);
            // The whole-volt box follows the threshold set in the channel dialog.
            EXPECT_EQ(shown(d, IDC_VOLTS), "3");
            d.EndDialog(IDCANCEL);
        },
        [&](CDialog& c) {
            ASSERT_EQ(c.templateId(), IDD_CHANNEL);
            EXPECT_FALSE(window(dlg)->isEnabled());
            EXPECT_EQ(control<QLabel>(c, IDC_CHANNEL_NAME)->text().toStdString(), "Channel 2");
            // The file has only the rule: level mode, the whole volts, no band, one reading.
            EXPECT_TRUE(control<QRadioButton>(c, IDC_MODE_LEVEL)->isChecked());
            EXPECT_EQ(shown(c, IDC_THRESHOLD), "3.00");
            EXPECT_EQ(shown(c, IDC_BAND), "0");
            EXPECT_EQ(shown(c, IDC_DEBOUNCE), "1");
            EXPECT_EQ(shown(c, IDC_SCRIPT), "");
            EXPECT_EQ(shown(c, IDC_SCRIPT_COMPILED), "Plays the rule's key: A");
            EXPECT_FALSE(control<QLineEdit>(c, IDC_SCRIPT)->isReadOnly());
            EXPECT_TRUE(control<QLineEdit>(c, IDC_SCRIPT_COMPILED)->isReadOnly());

            QTest::mouseClick(control<QRadioButton>(c, IDC_MODE_CROSSING), Qt::LeftButton);
            for (int i = 0; i < 3; ++i) QTest::mouseClick(arrow(c, IDC_THRESHOLD_SPIN, "up"), Qt::LeftButton);
            QTest::mouseClick(arrow(c, IDC_THRESHOLD_SPIN, "down"), Qt::LeftButton);
            EXPECT_EQ(shown(c, IDC_THRESHOLD), "3.02");
            typeInto(control<QLineEdit>(c, IDC_BAND), "40");
            typeInto(control<QLineEdit>(c, IDC_DEBOUNCE), "3");
            // The compile line follows every keystroke and the mode.
            typeInto(control<QLineEdit>(c, IDC_SCRIPT), "<CTRL>s");
            lines.push_back(shown(c, IDC_SCRIPT_COMPILED));
            QTest::mouseClick(control<QRadioButton>(c, IDC_MODE_HOLD), Qt::LeftButton);
            lines.push_back(shown(c, IDC_SCRIPT_COMPILED));
            typeInto(control<QLineEdit>(c, IDC_SCRIPT), "ab");
            lines.push_back(shown(c, IDC_SCRIPT_COMPILED));
            // OK refuses a hold script that is more than a key with modifiers.
            QTest::mouseClick(control<QPushButton>(c, IDOK), Qt::LeftButton);
            stayedOpenOnRefusal = !c.ended();
            QTest::mouseClick(control<QRadioButton>(c, IDC_MODE_CROSSING), Qt::LeftButton);
            typeInto(control<QLineEdit>(c, IDC_SCRIPT), "<CTRL>s");
            typeInto(control<QLineEdit>(c, IDC_RELEASE_SCRIPT), " saved<ENTER>");
            typeInto(control<QLineEdit>(c, IDC_TARGET_TITLE), "Notepad");
            QTest::keyClick(window(c), Qt::Key_Return);
        });
    EXPECT_EQ(lines, (std::vector<std::string>{"Plays Ctrl down, S, Ctrl up", "Holds Ctrl+S while active",
                                               "Refused for a hold: it presses more than one key"}));
    EXPECT_TRUE(stayedOpenOnRefusal);
    EXPECT_EQ(storedInt("QYRZTKEmuMode2"), 1);
    EXPECT_EQ(storedInt("QYRZTKEmuMilliVolts2"), 3020);
    EXPECT_EQ(storedInt("QYRZTKEmuVolts2"), 3);
    EXPECT_EQ(storedInt("QYRZTKEmuHysteresis2"), 40);
    EXPECT_EQ(storedInt("QYRZTKEmuDebounce2"), 3);
    EXPECT_EQ(storedText("QYRZTKEmuScript2"), "<CTRL>s");
    // A leading blank survives the file's trimming.
    EXPECT_EQ(storedText("QYRZTKEmuReleaseScript2"), " saved<ENTER>");
    EXPECT_EQ(storedText("QYRZTKEmuTargetTitle2"), "Notepad");
    EXPECT_EQ(storedText("QYRZTKEmuTargetClass2"), "<none>");
    // Channel 1 was never edited.
    EXPECT_EQ(storedText("QYRZTKEmuMode1"), "<none>");
}

// The output fields show the defaults for a channel that types keys, refuse
// what they cannot take, and write only what changed.
TEST_F(QtHostTest, TheChannelDialogSetsAnAnalogOutput) {
    CMainDialog dlg;
    std::vector<std::string> shownFirst, lines;
    run(
        dlg,
        [&](CDialog& d) {
            QTest::mouseClick(control<QPushButton>(d, IDC_CHANNEL_SETTINGS), Qt::LeftButton);
            d.EndDialog(IDCANCEL);
        },
        [&](CDialog& c) {
            for (int id :
                 {IDC_OUTPUT, IDC_LOW_MV, IDC_HIGH_MV, IDC_CENTRE_MV, IDC_DEAD_ZONE, IDC_CURVE, IDC_SPEED})
                shownFirst.push_back(shown(c, id));
            EXPECT_TRUE(control<QRadioButton>(c, IDC_INVERT_NO)->isChecked());
            typeInto(control<QLineEdit>(c, IDC_OUTPUT), "pointer_x");
            QTest::mouseClick(control<QPushButton>(c, IDOK), Qt::LeftButton);
            lines.push_back(shown(c, IDC_SCRIPT_COMPILED));
            typeInto(control<QLineEdit>(c, IDC_OUTPUT), "Pointer-X");
            typeInto(control<QLineEdit>(c, IDC_DEAD_ZONE), "-5");
            QTest::mouseClick(control<QPushButton>(c, IDOK), Qt::LeftButton);
            lines.push_back(shown(c, IDC_SCRIPT_COMPILED));
            typeInto(control<QLineEdit>(c, IDC_DEAD_ZONE), "150");
            typeInto(control<QLineEdit>(c, IDC_CENTRE_MV), "2500");
            QTest::mouseClick(control<QRadioButton>(c, IDC_INVERT_YES), Qt::LeftButton);
            QTest::keyClick(window(c), Qt::Key_Return);
        });
    EXPECT_EQ(shownFirst, (std::vector<std::string>{"keys", "0", "5000", "0", "0", "100", "800"}));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("Output: give one of keys, pointer-x,")) << lines[0];
    EXPECT_EQ(lines[1], "Dead zone: give millivolts from 0 to 5000");
    EXPECT_EQ(storedText("QYRZTKEmuOutput1"), "pointer-x");
    EXPECT_EQ(storedInt("QYRZTKEmuCentreMilliVolts1"), 2500);
    EXPECT_EQ(storedInt("QYRZTKEmuDeadZone1"), 150);
    EXPECT_EQ(storedInt("QYRZTKEmuInvert1"), 1);
    // Left as shown: the defaults stay defaults.
    for (const char* key :
         {"QYRZTKEmuLowMilliVolts1", "QYRZTKEmuHighMilliVolts1", "QYRZTKEmuCurve1", "QYRZTKEmuSpeed1"})
        EXPECT_EQ(storedText(key), "<none>") << key;
}

// What a UTF-8 editor shows is what the dialog shows and stores; a blank in
// a target box that looks empty is no target.
TEST_F(QtHostTest, TheChannelDialogKeepsTextAsAUtf8EditorShowsItAndTrimsTheTargets) {
    {
        std::ofstream(theApp.m_pszProfileName)
            << "[MyQYRZTKEmuAp]\nQYRZTKEmuScript1=\xC3\x96l \xCE\xA9\xC3\x89<ENTER>\n";
    }
    CMainDialog dlg;
    std::string opened, line;
    run(
        dlg,
        [&](CDialog& d) {
            QTest::mouseClick(control<QPushButton>(d, IDC_CHANNEL_SETTINGS), Qt::LeftButton);
            d.EndDialog(IDCANCEL);
        },
        [&](CDialog& c) {
            opened = control<QLineEdit>(c, IDC_SCRIPT)->text().toStdString();
            line = shown(c, IDC_SCRIPT_COMPILED);
            // Characters beyond ASCII as a keyboard layout gives them: key events with their text.
            QLineEdit* release = control<QLineEdit>(c, IDC_RELEASE_SCRIPT);
            release->setFocus();
            for (const QChar ch : QString::fromUtf8("\xC3\xB6l \xC3\xA9\xE2\x82\xAC"))
                QTest::sendKeyEvent(QTest::Click, release, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            typeInto(control<QLineEdit>(c, IDC_TARGET_CLASS), " ");
            typeInto(control<QLineEdit>(c, IDC_TARGET_TITLE), " Notepad ");
            QTest::keyClick(window(c), Qt::Key_Return);
        });
    // Omega cannot be typed: the line says so, and the file keeps it.
    EXPECT_EQ(opened, "\xC3\x96l \xC3\x89<ENTER>");
    EXPECT_TRUE(line.starts_with("Not in Windows-1252, left out: U+03A9; Plays ")) << line;
    std::ifstream in(theApp.m_pszProfileName, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file,
              "[MyQYRZTKEmuAp]\nQYRZTKEmuScript1=\xC3\x96l \xCE\xA9\xC3\x89<ENTER>\n"
              "QYRZTKEmuReleaseScript1=\xC3\xB6l \xC3\xA9\xE2\x82\xAC\nQYRZTKEmuTargetTitle1=Notepad\n");
}

// Channel 8's mark keeps the left edge's margin from the right edge, and the
// line beside the rule's row says what applies, between the rate and that edge.
TEST_F(QtHostTest, TheMainDialogsMarksAndRuleLineFitInsideIt) {
    {
        std::ofstream(theApp.m_pszProfileName)
            << "[MyQYRZTKEmuAp]\nQYRZTKEmuVolts1=4\nQYRZTKEmuMilliVolts1=3500\nQYRZTKEmuScript1=<CTRL>s\n";
    }
    CMainDialog dlg;
    run(dlg, [&](CDialog& d) {
        const QRect client = window(d)->rect();
        const int margin = host().control(d, IDC_CHANNEL1)->geometry().left();
        // Dialog units round to pixels on either side: one pixel either way.
        for (int id = IDC_PLOT_MARK1; id < IDC_PLOT_MARK1 + 8; ++id)
            EXPECT_LE(host().control(d, id)->geometry().right() + 1 + margin, client.width() + 1) << id;
        auto* line = control<QLabel>(d, IDC_RULE_APPLIES);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text().toStdString(), "3.50 V, plays Ctrl+S");
        EXPECT_TRUE(line->isVisible());
        EXPECT_LE(line->geometry().right(), client.right());
        EXPECT_GT(line->geometry().left(), host().control(d, IDC_RATE_SPIN)->geometry().right());
        EXPECT_LT(line->geometry().bottom(), host().control(d, IDC_CHANNEL1)->geometry().top());
        // The whole text shows in the lines the label has.
        const QRect needed =
            line->fontMetrics().boundingRect(line->contentsRect(), Qt::TextWordWrap, line->text());
        EXPECT_LE(needed.height(), line->contentsRect().height());
        d.EndDialog(IDCANCEL);
    });
}

TEST_F(QtHostTest, TheChannelDialogsThresholdIsTypedInHundredthsAndCancelWritesNothing) {
    struct Case {
        const char* typed;
        int millivolts;  // -1: refused, nothing written
        int wholeVolts;
        const char* line;
    };
    const Case cases[] = {
        {"4.5", 4500, 5, nullptr},  // halves go up to the next whole volt
        {"0.004", 0, 1, nullptr},   // rounded to hundredths; the whole volts stay 1..5
        {"2.456", 2460, 2, nullptr},
        {"5.01", -1, 0, "Threshold: give volts from 0.00 to 5.00"},
        {"2 V", -1, 0, "Threshold: give volts from 0.00 to 5.00"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        fs::remove(theApp.m_pszProfileName);
        CMainDialog dlg;
        std::string line, voltsBox;
        run(
            dlg,
            [&](CDialog& d) {
                QTest::mouseClick(control<QPushButton>(d, IDC_CHANNEL_SETTINGS), Qt::LeftButton);
                voltsBox = shown(d, IDC_VOLTS);
                d.EndDialog(IDCANCEL);
            },
            [&](CDialog& c) {
                typeInto(control<QLineEdit>(c, IDC_THRESHOLD), k.typed);
                QTest::keyClick(control<QLineEdit>(c, IDC_THRESHOLD), Qt::Key_Return);
                line = shown(c, IDC_SCRIPT_COMPILED);
                if (!c.ended()) QTest::keyClick(window(c), Qt::Key_Escape);
            });
        if (k.millivolts < 0) {
            EXPECT_EQ(line, k.line);
            EXPECT_EQ(storedText("QYRZTKEmuMilliVolts1"), "<none>");
        } else {
            EXPECT_EQ(storedInt("QYRZTKEmuMilliVolts1"), k.millivolts);
            EXPECT_EQ(storedInt("QYRZTKEmuVolts1"), k.wholeVolts);
            EXPECT_EQ(voltsBox, std::to_string(k.wholeVolts));  // the main row follows
        }
        // Only the threshold was set.
        for (const char* key :
             {"QYRZTKEmuMode1", "QYRZTKEmuHysteresis1", "QYRZTKEmuDebounce1", "QYRZTKEmuScript1"})
            EXPECT_EQ(storedText(key), "<none>") << key;
    }

    // Cancel (Esc) after changing everything writes nothing at all.
    fs::remove(theApp.m_pszProfileName);
    CMainDialog dlg;
    run(
        dlg,
        [&](CDialog& d) {
            QTest::mouseClick(control<QPushButton>(d, IDC_CHANNEL_SETTINGS), Qt::LeftButton);
            d.EndDialog(IDCANCEL);
        },
        [&](CDialog& c) {
            QTest::mouseClick(control<QRadioButton>(c, IDC_MODE_HOLD), Qt::LeftButton);
            typeInto(control<QLineEdit>(c, IDC_BAND), "100");
            typeInto(control<QLineEdit>(c, IDC_SCRIPT), "<SHIFT>");
            QTest::keyClick(window(c), Qt::Key_Escape);
        });
    for (const char* key : {"QYRZTKEmuMode1", "QYRZTKEmuHysteresis1", "QYRZTKEmuScript1"})
        EXPECT_EQ(storedText(key), "<none>") << key;
}

TEST_F(QtHostTest, TheChannelDialogStaysOpenWithWhatWasTypedWhenTheFileRefusesIt) {
    { std::ofstream(theApp.m_pszProfileName) << "[MyQYRZTKEmuAp]\n"; }
    const fs::path file = theApp.m_pszProfileName;
    CMainDialog dlg;
    std::string refused, kept;
    bool endedWhileRefused = true;
    run(
        dlg,
        [&](CDialog& d) {
            QTest::mouseClick(control<QPushButton>(d, IDC_CHANNEL_SETTINGS), Qt::LeftButton);
            d.EndDialog(IDCANCEL);
        },
        [&](CDialog& c) {
            typeInto(control<QLineEdit>(c, IDC_THRESHOLD), "4.5");
            typeInto(control<QLineEdit>(c, IDC_BAND), "100");
            fs::permissions(file, fs::perms::owner_read);
            QTest::keyClick(control<QLineEdit>(c, IDC_THRESHOLD), Qt::Key_Return);
            endedWhileRefused = c.ended();
            refused = shown(c, IDC_SCRIPT_COMPILED);
            kept = shown(c, IDC_BAND);
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
            QTest::keyClick(control<QLineEdit>(c, IDC_THRESHOLD), Qt::Key_Return);
            if (!c.ended()) QTest::keyClick(window(c), Qt::Key_Escape);
        });
    EXPECT_FALSE(endedWhileRefused);
    EXPECT_EQ(refused, "Not saved: the settings file cannot be written; OK tries again, Cancel leaves it");
    EXPECT_EQ(kept, "100");
    EXPECT_EQ(storedInt("QYRZTKEmuMilliVolts1"), 4500);
    EXPECT_EQ(storedInt("QYRZTKEmuHysteresis1"), 100);
}

TEST(QtHostDisplay, NoDisplayGivesNoHostAndAReason) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("QT_QPA_PLATFORM");
            std::string why;
            auto host = qt::createQtHost(why);
            std::fprintf(stderr, "why: %s\n", why.c_str());
            std::exit(host ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "why: no display: DISPLAY is not set");
}

TEST(QtHostDisplay, TheProblemNamesWhatIsMissing) {
    struct Case {
        const char* platform;
        const char* display;
        const char* wayland;
        const char* expected;  // a part of the problem; "" for none
    };
    const Case cases[] = {
        {"offscreen", nullptr, nullptr, ""},
        {nullptr, nullptr, nullptr, "DISPLAY is not set"},
        {nullptr, nullptr, "wayland-0", "only WAYLAND_DISPLAY is"},
        {"nosuchplatform", ":0", nullptr, "no platform plugin \"nosuchplatform\""},
        {"xcb", ":187", nullptr, "the X display \":187\" cannot be opened"},
    };
    const auto saved = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto set = [](const char* name, const std::optional<std::string>& v) {
        if (v)
            setenv(name, v->c_str(), 1);
        else
            unsetenv(name);
    };
    const auto platform = saved("QT_QPA_PLATFORM"), display = saved("DISPLAY"),
               wayland = saved("WAYLAND_DISPLAY");
    for (const Case& c : cases) {
        set("QT_QPA_PLATFORM", c.platform ? std::optional<std::string>(c.platform) : std::nullopt);
        set("DISPLAY", c.display ? std::optional<std::string>(c.display) : std::nullopt);
        set("WAYLAND_DISPLAY", c.wayland ? std::optional<std::string>(c.wayland) : std::nullopt);
        const std::string problem = qt::displayProblem();
        if (*c.expected)
            EXPECT_NE(problem.find(c.expected), std::string::npos) << problem;
        else
            EXPECT_EQ(problem, "");
    }
    set("QT_QPA_PLATFORM", platform);
    set("DISPLAY", display);
    set("WAYLAND_DISPLAY", wayland);
}

// A start-up failure's text can hold a path or a replay file's bytes: what
// the box says is that text, never markup made of it (Qt takes a text whose
// first line holds a tag for markup).
TEST_F(QtHostTest, TheFailureBoxSaysItsTextAsItIs) {
    const std::string text = "cannot read /tmp/<b>x</b><img src=y>:\nline 3: <i>1,2</i>";
    auto box = qt::makeMessageBox("Telvanor", text);
    auto* label = box->findChild<QLabel*>("qt_msgbox_label");
    ASSERT_NE(label, nullptr);
    QAccessibleInterface* said = QAccessible::queryAccessibleInterface(label);
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->text(QAccessible::Name).toStdString(), text);
}

// Started from a menu with Enter held a moment too long, the key repeats into
// the box as it comes up, and is let go there: the box must stay until a
// fresh press answers it.
TEST_F(QtHostTest, TheFailureBoxIgnoresAKeyHeldFromBefore) {
    auto box = qt::makeMessageBox("Telvanor", "cannot start");
    box->show();
    QWidget* focus = box->focusWidget() ? box->focusWidget() : box.get();
    for (const int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Space}) {
        QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(focus, &repeat);
        EXPECT_TRUE(box->isVisible()) << key;
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(focus, &release);
        EXPECT_TRUE(box->isVisible()) << key;
    }
    // A repeat as X sends it, unmarked: a release and a press of the same time.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    release.setTimestamp(1000);
    QApplication::sendEvent(focus, &release);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    repeat.setTimestamp(1000);
    QApplication::sendEvent(focus, &repeat);
    EXPECT_TRUE(box->isVisible());
    QKeyEvent fresh(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    fresh.setTimestamp(2000);
    QApplication::sendEvent(focus, &fresh);
    EXPECT_FALSE(box->isVisible());
}

}  // namespace
