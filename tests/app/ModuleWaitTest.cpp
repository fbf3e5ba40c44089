// Waiting for the module: with the stored key or --wait-for-module, a Run
// that finds no module (or one that does not answer) tries again every second
// and polls once it is there, saying so on the status line; Stop ends the
// waiting. Without either, Run tries once and says nothing.
#include "AppFixture.h"

#include "app/ModuleWait.h"
#include "app/StatusLine.h"

namespace apptest {
namespace {

class ModuleWaitTest : public AppTest {
protected:
    const std::string& StatusText() const { return dlg->m_status.Text(); }
    void Close() {
        host.Destroy(*dlg);
        dlg.reset();
    }
};

const char* const kNotFoundText = "No QYR-ZTK module found: plug it in";
const char* const kPollingText = "Polling 10 readings a second";

TEST_F(ModuleWaitTest, RunWaitsOnlyWhenAskedToAndPollsOnceTheModuleIsPluggedIn) {
    struct Case {
        const char* settings;
        bool forRun;  // --wait-for-module
        bool waits;
    };
    // A run's --wait-for-module first: the dialogs after it must not inherit it.
    for (const Case& c :
         {Case{"", true, true}, Case{"", false, false}, Case{"QYRZTKEmuWaitForModule=0\n", false, false},
          Case{"QYRZTKEmuWaitForModule=1\n", false, true}}) {
        SCOPED_TRACE(std::string(c.settings) + (c.forRun ? "--wait-for-module" : ""));
        WriteSettings(std::string("QYRZTKEmuRate=10\n") + c.settings);
        module.setModulePresent(false);
        module.setRaw({700, 0, 0, 0, 0, 0, 0, 0});
        const int reads = module.readCommands();
        Open({.waitForModule = c.forRun});
        dlg->ClickRadio(IDC_RUN);
        EXPECT_EQ(StatusText(), c.waits ? kWaitingText : kNotFoundText);
        host.RunFor(2500ms);
        EXPECT_FALSE(module.isOpen());

        module.setModulePresent(true);
        host.RunFor(1s);  // the next try is at most a second away, then a tick at rate 10
        EXPECT_EQ(module.isOpen(), c.waits);
        EXPECT_EQ(Text(IDC_CHANNEL1), c.waits ? "1: 3.4" : "");
        EXPECT_EQ(module.readCommands() > reads, c.waits);
        EXPECT_EQ(StatusText(), c.waits ? kPollingText : kNotFoundText);

        dlg->ClickRadio(IDC_STOP);
        EXPECT_EQ(StatusText(), "");
        Close();
    }
}

TEST_F(ModuleWaitTest, StopEndsTheWaitingAndRunStartsItAgain) {
    WriteSettings("QYRZTKEmuWaitForModule=1\nQYRZTKEmuRate=10\n");
    module.setModulePresent(false);
    Open();
    dlg->ClickRadio(IDC_RUN);
    host.RunFor(1500ms);
    dlg->ClickRadio(IDC_STOP);
    EXPECT_EQ(StatusText(), "");
    module.setModulePresent(true);
    host.RunFor(5s);
    EXPECT_FALSE(module.isOpen());
    EXPECT_EQ(module.readCommands(), 0);

    module.setModulePresent(false);
    dlg->ClickRadio(IDC_RUN);
    EXPECT_EQ(StatusText(), kWaitingText);
    module.setModulePresent(true);
    host.RunFor(2s);
    EXPECT_TRUE(module.isOpen());
    EXPECT_GT(module.readCommands(), 0);
}

// The module is plugged in but does not answer: the handle Run opened is
// closed and the module opened afresh at each try, until it answers.
TEST_F(ModuleWaitTest, AModuleThatDoesNotAnswerIsTriedAgainUntilItDoes) {
    WriteSettings("QYRZTKEmuWaitForModule=1\nQYRZTKEmuRate=10\n");
    module.setRaw({0, 0, 0, 0, 0, 0, 0, 1023});
    module.setPresenceFault(sim::PresenceFault::NoAnswer);
    Open();
    ASSERT_EQ(PollTimer(), nullptr);
    dlg->ClickRadio(IDC_RUN);
    EXPECT_EQ(StatusText(), kWaitingText);
    host.RunFor(3s);
    EXPECT_EQ(module.readCommands(), 0);
    module.setPresenceFault(sim::PresenceFault::None);
    host.RunFor(1500ms);
    EXPECT_EQ(Text(IDC_CHANNEL8), "8: 5.0");
    EXPECT_EQ(StatusText(), kPollingText);
}

// The ordinary sequence: start-up opened the module, so Run's own open is
// refused. Waiting would be wrong here; the module polls at once.
TEST_F(ModuleWaitTest, RunAfterAStartUpThatOpenedTheModuleDoesNotWait) {
    WriteSettings("QYRZTKEmuWaitForModule=1\nQYRZTKEmuRate=10\n");
    module.setRaw({0, 0, 0, 0, 0, 0, 0, 1023});
    Open();
    ASSERT_TRUE(module.isOpen());
    dlg->ClickRadio(IDC_RUN);
    EXPECT_EQ(StatusText(), kPollingText);
    EXPECT_EQ(Period(), 100u);
    host.RunFor(1s);
    EXPECT_EQ(Text(IDC_CHANNEL8), "8: 5.0");
}

TEST_F(ModuleWaitTest, TheSystemMenuCheckShowsTheSettingAndTurningItOffEndsTheWaiting) {
    struct Case {
        const char* settings;
        bool forRun;
        bool checked;
    };
    for (const Case& c : {Case{"QYRZTKEmuWaitForModule=0\n", true, true}, Case{"", false, false},
                          Case{"QYRZTKEmuWaitForModule=1\n", false, true}}) {
        SCOPED_TRACE(c.settings);
        WriteSettings(c.settings);
        module.setModulePresent(false);
        Open({.waitForModule = c.forRun});
        CMenu* menu = dlg->GetSystemMenu(FALSE);
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->items.size(), 7u);
        EXPECT_EQ(menu->items[3].id, IDM_WAITFORMODULE);
        EXPECT_EQ((menu->items[3].flags & MF_CHECKED) != 0, c.checked);
        dlg->ClickRadio(IDC_RUN);
        EXPECT_EQ(dlg->m_moduleWait.waiting(), c.checked);

        profile.writes.clear();
        dlg->SendMessage(WM_SYSCOMMAND, IDM_WAITFORMODULE, 0);
        EXPECT_EQ((menu->items[3].flags & MF_CHECKED) != 0, !c.checked);
        EXPECT_EQ(profile.writes, std::vector<std::string>{c.checked ? "QYRZTKEmuWaitForModule=0"
                                                                     : "QYRZTKEmuWaitForModule=1"});
        EXPECT_EQ(dlg->m_moduleWait.On(), !c.checked) << "a run's --wait-for-module goes off with the check";
        EXPECT_FALSE(dlg->m_moduleWait.waiting());
        EXPECT_EQ(StatusText(), kNotFoundText)
            << "the waiting's words give way to what the module status knows";
        module.setModulePresent(true);
        host.RunFor(2s);
        EXPECT_FALSE(module.isOpen());
        Close();
    }
}

}  // namespace
}  // namespace apptest
