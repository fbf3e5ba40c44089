// The application object itself, in a program of its own: it is the one
// static instance, so no other CWinApp may exist beside it.
#include "app/EmulatorApp.h"
#include "app/MainDialog.h"
#include "app/Resource.h"
#include "platform/Services.h"
#include "platform/headless/HeadlessHost.h"
#include "platform/ini/IniProfile.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/SimulatedModule.h"
#include "platform/sim/TraceKeyboard.h"
#include "tests/support/Services.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class HelpCountingHost : public headless::HeadlessHost {
public:
    int helps = 0;
    void WinHelp() override { ++helps; }
};

class EmulatorAppTest : public ::testing::Test {
protected:
    EmulatorAppTest() {
        theApp.SetExecutablePath("/opt/tools/Telvanor.exe");
        theApp.m_pszProfileName = dir.string() + "/" + theApp.m_pszProfileName;
    }

    testsupport::TempDir dir{"telvanor-appobject"};
    sim::MemoryTrace trace;
    sim::VirtualClock clock{&trace};
    sim::TraceKeyboard keyboard{trace};
    sim::SimulatedModule module;
    ini::IniProfile profile;
    HelpCountingHost host;
    testsupport::Services services{clock, keyboard, module, profile, host};
};

TEST_F(EmulatorAppTest, IsTheApplicationAndNamesTheSettingsFileAfterTheExecutable) {
    EXPECT_EQ(AfxGetApp(), &theApp);
    EXPECT_EQ(theApp.m_pszExeName, "Telvanor");
    EXPECT_EQ(std::filesystem::path(theApp.m_pszProfileName).filename(), "Telvanor.INI");
}

TEST_F(EmulatorAppTest, InitInstanceRunsTheMainDialogModallyAndReturnsFalse) {
    CWnd* mainDuringRun = nullptr;
    UINT templateId = 0;
    host.setModalListener([&](CDialog& dlg) {
        mainDuringRun = theApp.m_pMainWnd;
        templateId = dlg.templateId();
        EXPECT_EQ(mainDuringRun, &dlg);
        // F1 in the dialog: the framework's help command reaches the application's map.
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(ID_HELP, BN_CLICKED), 0);
        host.requestClose();
    });
    EXPECT_EQ(theApp.InitInstance(), FALSE);
    EXPECT_NE(mainDuringRun, nullptr);
    EXPECT_EQ(templateId, IDD_MAIN);
    EXPECT_EQ(host.helps, 1);
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);  // the dialog is gone
    EXPECT_TRUE(host.timers().empty());
    EXPECT_FALSE(std::filesystem::exists(theApp.m_pszProfileName));  // nothing written at start or exit
}

}  // namespace
