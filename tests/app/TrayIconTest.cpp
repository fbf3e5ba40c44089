// The tray icon's behaviour on the headless host given a tray of its own:
// what the icon shows as the program stops, polls, sees a channel beyond its
// threshold or loses the module; the close box hiding the window while a
// close the program asked for still ends it; the menu; the system menu's
// check; and a desktop without a tray.
#include "acquisition/Settings.h"
#include "app/TrayIcon.h"
#include "tests/app/AppFixture.h"

#include <cstdio>

namespace apptest {
namespace {

constexpr UINT kClose = 0xF060;  // SC_CLOSE

class TrayHost : public headless::HeadlessHost {
public:
    bool ShowTrayIcon(CWnd&, std::function<platform::TrayView()> v,
                      std::function<std::vector<platform::TrayItem>()> i, std::function<void(int)> c,
                      std::string& why) override {
        if (!hasTray) {
            why = "no tray here";
            return false;
        }
        view = std::move(v), items = std::move(i), chosen = std::move(c);
        return true;
    }
    void RemoveTrayIcon(CWnd&) override { view = nullptr; }
    void ShowWindow(CWnd&, bool show) override { visible = show; }
    bool CloseRequested() const override { return closing; }

    bool hasTray = true;
    bool visible = true;
    bool closing = false;
    std::function<platform::TrayView()> view;
    std::function<std::vector<platform::TrayItem>()> items;
    std::function<void(int)> chosen;
};

class TrayIconTest : public AppTest {
protected:
    ~TrayIconTest() override {
        if (dlg && dlg->m_hWnd) tray.Destroy(*dlg);
        dlg.reset();
    }
    CMainDialog& OpenWithTray(app::RunChoices choices = {}) {
        dlg.emplace();
        dlg->ChooseForRun(std::move(choices));
        tray.Create(*dlg);
        return *dlg;
    }
    void Tick() { tray.RunFor(std::chrono::milliseconds(PollPeriodMs(ReadSetting(kKeyRate, kDefaultRate)))); }
    TrayHost tray;
    platform::ScopedService<platform::DialogHost> useTray{tray};
};

TEST_F(TrayIconTest, TheIconShowsStoppedPollingActiveAndNoModule) {
    // Channel 1 goes above its 3 V at 4 V.
    WriteSettings("QYRZTKEmuRate=10\n");
    OpenWithTray({.tray = true});
    ASSERT_TRUE(tray.view);
    using platform::TrayState;
    EXPECT_EQ(tray.view().state, TrayState::Idle);
    dlg->ClickRadio(IDC_RUN);
    Tick();
    EXPECT_EQ(tray.view().state, TrayState::Polling);
    EXPECT_EQ(tray.view().tip, "Telvanor: polling");
    module.setRaw({818, 0, 0, 0, 0, 0, 0, 818});
    Tick();
    EXPECT_EQ(tray.view().state, TrayState::Active);
    EXPECT_EQ(tray.view().tip, "Telvanor: polling; beyond the threshold: 1, 8");
    dlg->ClickRadio(IDC_STOP);
    EXPECT_EQ(tray.view().state, TrayState::Idle);
    module.setModulePresent(false);
    dlg->ClickRadio(IDC_RUN);
    EXPECT_EQ(tray.view().state, TrayState::NoModule);
    EXPECT_EQ(SettingsFile().find("Tray"), std::string::npos) << "--tray is for the run only";
}

TEST_F(TrayIconTest, TheCloseBoxHidesTheWindowButAClosingRunEndsAndTheMenuDrivesIt) {
    OpenWithTray({.tray = true});
    dlg->SendMessage(WM_SYSCOMMAND, kClose, 0);
    EXPECT_FALSE(dlg->ended());
    EXPECT_FALSE(tray.visible);

    std::vector<std::string> texts;
    for (const auto& item : tray.items()) texts.push_back(item.text + (item.enabled ? "" : " (greyed)"));
    EXPECT_EQ(texts, (std::vector<std::string>{"&Show", "", "&Run", "S&top (greyed)", "", "&Quit"}));
    tray.chosen(app::kTrayShow);
    EXPECT_TRUE(tray.visible);
    tray.chosen(app::kTrayRun);
    EXPECT_TRUE(Checked(IDC_RUN));
    EXPECT_NE(tray.findTimer(*dlg, POLL_TIMER_ID), nullptr);
    tray.chosen(app::kTrayStop);
    EXPECT_TRUE(Checked(IDC_STOP));

    // A signal's close (the host marks it) ends the run though the icon is there.
    tray.closing = true;
    dlg->SendMessage(WM_SYSCOMMAND, kClose, 0);
    EXPECT_TRUE(dlg->ended());
}

TEST_F(TrayIconTest, QuitFromTheTrayEndsTheDialog) {
    OpenWithTray({.tray = true});
    tray.chosen(app::kTrayQuit);
    EXPECT_TRUE(dlg->ended());
}

TEST_F(TrayIconTest, TheSystemMenusCheckIsKeptAndTakesTheIconAwayWithTheWindowShown) {
    OpenWithTray();
    CMenu* menu = dlg->GetSystemMenu(FALSE);
    EXPECT_FALSE(tray.view);
    EXPECT_EQ(menu->items.back().id, app::IDM_TRAY);
    EXPECT_FALSE(menu->items.back().flags & MF_CHECKED);
    dlg->SendMessage(WM_SYSCOMMAND, app::IDM_TRAY, 0);
    EXPECT_TRUE(tray.view);
    EXPECT_TRUE(menu->items.back().flags & MF_CHECKED);
    EXPECT_EQ(profile.writes, std::vector<std::string>{"QYRZTKEmuTray=1"});
    dlg->SendMessage(WM_SYSCOMMAND, kClose, 0);
    EXPECT_FALSE(tray.visible);
    dlg->SendMessage(WM_SYSCOMMAND, app::IDM_TRAY, 0);
    EXPECT_FALSE(tray.view);
    EXPECT_TRUE(tray.visible) << "no icon: the hidden window comes back";
    EXPECT_EQ(profile.writes, (std::vector<std::string>{"QYRZTKEmuTray=1", "QYRZTKEmuTray=0"}));
    tray.Destroy(*dlg);
    dlg.reset();
    // The stored check shows the icon at the next start.
    profile.writes.clear();
    WriteSettings("QYRZTKEmuTray=1\n");
    OpenWithTray();
    EXPECT_TRUE(tray.view);
    EXPECT_TRUE(profile.writes.empty());
}

TEST_F(TrayIconTest, WithoutATrayTheUserIsToldOnceAndTheCloseBoxEndsTheProgram) {
    tray.hasTray = false;
    testing::internal::CaptureStderr();
    OpenWithTray({.tray = true});
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(told, "telvanor: no tray icon: no tray here\n");
    dlg->SendMessage(WM_SYSCOMMAND, kClose, 0);
    EXPECT_TRUE(dlg->ended());
}

}  // namespace
}  // namespace apptest
