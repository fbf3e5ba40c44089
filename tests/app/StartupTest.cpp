// Start-up, the system menu and About box, the ways the dialog ends, painting
// while minimised, and the resources behind them.
#include "AppFixture.h"

#include "app/FirstStart.h"
#include "app/KeyText.h"
#include "app/StatusLine.h"

#include <algorithm>
#include <set>

namespace apptest {
namespace {

// Opening with no settings file must show the built-in defaults without storing them: no profile
// write is recorded and the profile file is never created, so a later run still sees no file.
TEST_F(AppTest, WithoutSettingsFileOpensOnTheDefaultsAndWritesNothing) {
    Open();
    EXPECT_EQ(Text(IDC_RATE), "1");
    EXPECT_TRUE(Checked(IDC_STOP));
    EXPECT_FALSE(Checked(IDC_RUN));
    EXPECT_EQ(Text(IDC_RULE_CHANNEL), "1");
    EXPECT_TRUE(Checked(IDC_ABOVE));
    EXPECT_FALSE(Checked(IDC_BELOW));
    EXPECT_EQ(Text(IDC_VOLTS), "3");
    EXPECT_EQ(Text(IDC_KEY), "ascii: 65, char: A");
    EXPECT_EQ(g_nKeyCode, 65);
    EXPECT_TRUE(profile.writes.empty());
    EXPECT_FALSE(std::filesystem::exists(app.m_pszProfileName));
}

// The launcher's first start, with no file yet: every input at 5 V, nothing typed.
TEST_F(AppTest, AFirstStartStoresRulesThatNeverFireAndSaysHowToSetOneUp) {
    // Every input at full scale, 1023; the first-start rules type only below 0 V, which no reading
    // can reach, so Run polls but types nothing.
    module.setRaw({1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023});
    const bool written = app::WriteFirstStartSettings();
    ASSERT_TRUE(written);
    // The dialog is told of a first start only when the settings were actually written, and only
    // then shows the set-up hint on the status line.
    Open({.firstStart = written});
    EXPECT_TRUE(Checked(IDC_BELOW));
    EXPECT_EQ(Text(IDC_VOLTS), "0");
    EXPECT_EQ(Text(IDC_STATUS), app::kFirstStartText);
    dlg->ClickRadio(IDC_RUN);
    host.RunFor(3s);
    // At the default rate of 1 the timer fires once a second, so three seconds give at least two
    // reads, proving the empty key list comes from the rules and not from idle polling.
    EXPECT_GE(module.readCommands(), 2);
    EXPECT_TRUE(Keys().empty());
    for (int n = 1; n <= 8; ++n) {
        EXPECT_EQ(Stored("QYRZTKEmuHiLo" + std::to_string(n)), 1);
        EXPECT_EQ(Stored("QYRZTKEmuVolts" + std::to_string(n)), 0);
    }
}

// With the module present the timer starts at start-up with the rate-1 period of 1000 ms, yet it
// sends no read command and fills no channel box until Run is chosen.
TEST_F(AppTest, WithTheModuleTheTimerRunsButTheReadingsStayEmptyUntilRun) {
    module.setRaw({900, 900, 900, 900, 900, 900, 900, 900});
    Open();
    EXPECT_TRUE(module.isOpen());
    EXPECT_EQ(Period(), 1000u);
    host.RunFor(10s);
    EXPECT_EQ(module.readCommands(), 0);
    EXPECT_TRUE(Keys().empty());
    for (int id = IDC_CHANNEL1; id <= IDC_CHANNEL8; ++id) EXPECT_EQ(Text(id), "");
}

// A missing module at start-up leaves no poll timer and prints nothing to stdout or stderr; the
// rate and Stop controls still show their defaults.
TEST_F(AppTest, WithoutTheModuleNoTimerRunsAndNothingIsSaid) {
    module.setModulePresent(false);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    Open();
    host.RunFor(5s);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(PollTimer(), nullptr);
    EXPECT_EQ(Text(IDC_RATE), "1");
    EXPECT_TRUE(Checked(IDC_STOP));
}

// One stored-value case: the settings text, the control to read back, the text it must show and
// the expected timer period.
struct Stored {
    const char* name;
    const char* settings;
    int box;
    const char* text;
    unsigned period;  // of the poll timer after start-up
};

// Values only a hand-edited file holds are shown as stored; the timer's
// period never divides by a rate outside 1..10.
const Stored kStored[] = {
    {"RateZero", "QYRZTKEmuRate=0\n", IDC_RATE, "0", 1000},
    {"RateNegative", "QYRZTKEmuRate=-4\n", IDC_RATE, "-4", 1000},
    {"RateFifty", "QYRZTKEmuRate=50\n", IDC_RATE, "50", 100},
    {"RateTwoThousand", "QYRZTKEmuRate=2000\n", IDC_RATE, "2000", 100},
    {"RateThree", "QYRZTKEmuRate=3\n", IDC_RATE, "3", 333},
    {"Key321", "QYRZTKEmuKey1=321\n", IDC_KEY, "ascii: 321, char: A", 1000},
    {"Key0", "QYRZTKEmuKey1=0\n", IDC_KEY, "ascii: 0, char: ", 1000},
    {"Key256", "QYRZTKEmuKey1=256\n", IDC_KEY, "ascii: 256, char: ", 1000},
    {"KeyNegative", "QYRZTKEmuKey1=-1\n", IDC_KEY, "ascii: -1, char: \xff", 1000},
    {"KeyLessThan", "QYRZTKEmuKey1=60\n", IDC_KEY, "ascii: 60, char: <", 1000},
    {"VoltsZero", "QYRZTKEmuVolts1=0\n", IDC_VOLTS, "0", 1000},
    {"VoltsNine", "QYRZTKEmuVolts1=9\n", IDC_VOLTS, "9", 1000},
    {"OtherChannelsAreNotRead", "QYRZTKEmuVolts2=1\nQYRZTKEmuKey2=66\n", IDC_KEY, "ascii: 65, char: A", 1000},
};

class StoredValues : public AppTest, public ::testing::WithParamInterface<Stored> {};

// The period follows the rate clamped to 1..10: RateThree gives 1000 / 3, truncated to 333 ms;
// RateFifty and RateTwoThousand are held at 10, giving 100 ms. The empty write list shows that
// even odd values are never rewritten on open.
TEST_P(StoredValues, AreShownAsStored) {
    WriteSettings(GetParam().settings);
    Open();
    EXPECT_EQ(Text(GetParam().box), GetParam().text);
    EXPECT_EQ(Period(), GetParam().period);
    EXPECT_TRUE(profile.writes.empty());
}

INSTANTIATE_TEST_SUITE_P(Startup, StoredValues, ::testing::ValuesIn(kStored),
                         [](const auto& info) { return std::string(info.param.name); });

// A direction of 2 is kept in m_nDirection but matches neither radio button, so both stay
// unchecked instead of one being forced on.
TEST_F(AppTest, StoredDirectionOtherThanZeroOrOneSelectsNeitherButton) {
    WriteSettings("QYRZTKEmuHiLo1=2\n");
    Open();
    EXPECT_FALSE(Checked(IDC_ABOVE));
    EXPECT_FALSE(Checked(IDC_BELOW));
    EXPECT_EQ(dlg->m_nDirection, 2);
}

// Only the low byte becomes the character: 512 + 'z' = 634 has low byte 'z', and the lowest int
// has low byte 0, so nothing follows "char: ".
TEST(KeyText, FormatsTheCodeAndTheCharacterOfItsLowByte) {
    EXPECT_EQ(KeyText(65), "ascii: 65, char: A");
    EXPECT_EQ(KeyText(0), "ascii: 0, char: ");
    EXPECT_EQ(KeyText(512 + 'z'), "ascii: 634, char: z");
    EXPECT_EQ(KeyText(0xE9), "ascii: 233, char: \xe9");
    EXPECT_EQ(KeyText(-2147483647 - 1), "ascii: -2147483648, char: ");
}

// The fast link's and the waiting's check items come after About (see HandlersTest, ModuleWaitTest),
// then the recording's two and the tray icon's.
TEST_F(AppTest, SystemMenuHasSeparatorAndAbout) {
    // The About entry is reached through index 1 after the separator; the rest of the seven items
    // are checked by the other suites.
    Open();
    CMenu* menu = dlg->GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items.size(), 7u);
    EXPECT_EQ(menu->items[0].flags, MF_SEPARATOR);
    EXPECT_EQ(menu->items[1].flags, MF_STRING);
    EXPECT_EQ(menu->items[1].id, IDM_ABOUT);
    EXPECT_EQ(menu->items[1].text, "&About Telvanor...");
}

// The same loaded handle serves as both the big and the small icon and as the drag icon returned
// for WM_QUERYDRAGICON.
TEST_F(AppTest, IconIsTheApplicationIconBigAndSmall) {
    Open();
    EXPECT_NE(dlg->m_hIcon, nullptr);
    EXPECT_EQ(dlg->m_hIcon, AfxLoadIcon(IDI_MAIN));
    EXPECT_EQ(dlg->icon(true), dlg->m_hIcon);
    EXPECT_EQ(dlg->icon(false), dlg->m_hIcon);
    EXPECT_EQ(reinterpret_cast<HICON>(dlg->SendMessage(WM_QUERYDRAGICON)), dlg->m_hIcon);
}

// Raw 900 on channel 2 reads as 4.4 V, above the default 3 V rule, so each poll types one 'A';
// three polls inside the About box mean three key events.
TEST_F(AppTest, AboutBoxRunsModallyWhilePollingGoesOn) {
    module.setRaw({0, 900, 0, 0, 0, 0, 0, 0});
    Open();
    dlg->ClickRadio(IDC_RUN);

    CDialog* about = nullptr;
    UINT aboutTemplate = 0;
    int ticksDuringAbout = 0;
    host.setModalListener([&](CDialog& d) {
        about = &d;
        aboutTemplate = d.templateId();
    });
    // Each paint of the main dialog while About is up counts as one tick; the third ends About, so
    // the modal loop kept timers and painting running.
    host.setPaintListener([&](CWnd& w) {
        if (about && &w == &*dlg && ++ticksDuringAbout == 3) about->EndDialog(IDOK);
    });
    // The handler must mask those bits, so IDM_ABOUT with 3 added still opens the About box.
    dlg->SendMessage(WM_SYSCOMMAND, IDM_ABOUT | 0x3, 0);  // the low four bits are the system's

    EXPECT_EQ(aboutTemplate, IDD_ABOUT);
    EXPECT_EQ(ticksDuringAbout, 3);
    EXPECT_EQ(Text(IDC_CHANNEL1 + 1), "2: 4.4");
    const auto keys = Keys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "keybd_event 0x41 0x1e 0x1"), 3);
    EXPECT_FALSE(dlg->ended());
}

// A system command the dialog does not handle goes to default processing, where SC_CLOSE ends the
// dialog with IDCANCEL.
TEST_F(AppTest, OtherSystemCommandsGetTheDefaultProcessing) {
    Open();
    dlg->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(dlg->ended());
    EXPECT_EQ(dlg->result(), IDCANCEL);
}

// Enter kills the poll timer before ending with IDOK, but leaves the device open and writes no
// setting.
TEST_F(AppTest, EnterKillsTheTimerAndEndsWithOk) {
    Open();
    ASSERT_NE(PollTimer(), nullptr);
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(dlg->ended());
    EXPECT_EQ(dlg->result(), IDOK);
    EXPECT_EQ(PollTimer(), nullptr);
    EXPECT_TRUE(module.isOpen());  // only Stop closes the device
    EXPECT_TRUE(profile.writes.empty());
}

// Escape ends with IDCANCEL but leaves the timer alive; only destroying the window removes every
// timer.
TEST_F(AppTest, EscapeEndsWithCancelAndTheTimerEndsWithTheWindow) {
    Open();
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_TRUE(dlg->ended());
    EXPECT_EQ(dlg->result(), IDCANCEL);
    EXPECT_NE(PollTimer(), nullptr);
    host.Destroy(*dlg);
    EXPECT_TRUE(host.timers().empty());
    EXPECT_TRUE(module.isOpen());
}

// The modal listener asks to close as soon as the loop starts, so DoModal returns IDCANCEL and
// must leave no timer behind.
TEST_F(AppTest, ModalRunEndsOnCloseRequest) {
    dlg.emplace();
    host.setModalListener([&](CDialog&) { host.requestClose(); });
    EXPECT_EQ(dlg->DoModal(), IDCANCEL);
    EXPECT_TRUE(host.timers().empty());
}

// A host whose dialog is minimised, with a given client size, recording what
// the paint does.
class IconicHost : public headless::HeadlessHost {
public:
    // The client size that GetClientRect reports, and the erase and draw calls in the order the
    // paint made them.
    int width = 0, height = 0;
    std::vector<std::string> log;
    bool IsIconic(const CWnd&) const override { return true; }
    void GetClientRect(const CWnd&, int* w, int* h) const override {
        *w = width;
        *h = height;
    }
    // Records the icon-erase message, noting whether a device context arrived in wParam, then
    // passes it on to the default handling.
    LRESULT DefWindowProc(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_ICONERASEBKGND) log.push_back(wParam ? "erase" : "erase without context");
        return HeadlessHost::DefWindowProc(wnd, message, wParam, lParam);
    }
    BOOL DrawIcon(CWnd&, HDC hdc, int x, int y, HICON icon) override {
        log.push_back(std::string(hdc ? "" : "no context ") + "icon " + std::to_string(x) + "," +
                      std::to_string(y) + (icon == AfxLoadIcon(IDI_MAIN) ? " main" : " other"));
        return TRUE;
    }
};

TEST_F(AppTest, MinimisedPaintErasesThenDrawsTheIconCentred) {
    IconicHost iconic;
    // While scope lives the dialog below is created and painted through this minimised host rather
    // than the fixture's.
    platform::ScopedService<platform::DialogHost> scope(iconic);
    CMainDialog d;
    iconic.Create(d);
    const struct {
        int w, h;
        const char* icon;
    } cases[] = {
        {100, 50, "icon 34,9 main"},  // (100-32+1)/2, (50-32+1)/2
        {32, 32, "icon 0,0 main"},
        {33, 33, "icon 1,1 main"},
        {20, 0, "icon -5,-15 main"},  // rounds toward zero
    };
    // For 20x0 the code computes (20 - 31) / 2 = -11 / 2 = -5 and (0 - 31) / 2 = -15; integer
    // division truncates, so it is not -6 and -16.
    for (const auto& c : cases) {
        iconic.width = c.w;
        iconic.height = c.h;
        iconic.log.clear();
        d.SendMessage(WM_PAINT);
        // Each paint must erase with a real context before drawing the main icon at the centred
        // position.
        EXPECT_EQ(iconic.log, (std::vector<std::string>{"erase", c.icon})) << c.w << "x" << c.h;
    }
    iconic.Destroy(d);
}

// The icon must hold a 32-pixel image and then a 16-pixel one, in that order; each pixel is a
// palette index below 16, and at least four distinct indices show a drawn picture.
TEST(Resources, IconHasBothSizesInSixteenColours) {
    const IconResource* icon = nullptr;
    for (const auto& i : AppResources().icons)
        if (i.id == IDI_MAIN) icon = &i;
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(icon->images.size(), 2u);
    const int sizes[] = {32, 16};
    for (std::size_t k = 0; k < 2; ++k) {
        const IconImage& image = icon->images[k];
        EXPECT_EQ(image.width, sizes[k]);
        EXPECT_EQ(image.height, sizes[k]);
        std::set<int> colours;
        for (int p = 0; p < image.width * image.height; ++p) {
            ASSERT_LT(image.pixels[p], 16);
            colours.insert(image.pixels[p]);
        }
        EXPECT_GE(colours.size(), 4u);  // a picture, not a blank square
    }
}

}  // namespace
}  // namespace apptest
