// The launcher's one piece of host glue (cli::Ui) on the headless host: the
// function given to onDialogUp runs once, for the main dialog and never for a
// box opened above it, and a click or a close request reaches the host
// through the host interface.
#include "cli/Backends.h"
#include "platform/Afx.h"
#include "platform/Services.h"
#include "platform/headless/HeadlessHost.h"
#include "platform/sim/Clocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr UINT IDD_GLUE = 600;
constexpr int IDC_PRESS = 10;

const ControlTemplate kControls[] = {{IDOK, "button", "OK", 0, 0, 10, 10, 0x40010001},
                                     {IDC_PRESS, "button", "Press", 0, 0, 10, 10, 0x50010000}};
const DialogTemplate kDialogs[] = {
    {IDD_GLUE, "Glue", 0, 0, 100, 50, "MS Sans Serif", 8, 0, false, 1, 0x90C800C0, 0x00040000, kControls}};
const ResourceTable kResources{kDialogs, {}, {}};

class GlueDialog : public CDialog {
public:
    GlueDialog() : CDialog(IDD_GLUE) {}
    int presses = 0;
    void OnPress() { ++presses; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(GlueDialog, CDialog)
ON_BN_CLICKED(IDC_PRESS, GlueDialog::OnPress)
END_MESSAGE_MAP()

// Notes the order in which the glue calls its own hook and the launcher's function.
class RecordingUi : public cli::Ui {
public:
    RecordingUi() : Ui(std::make_unique<headless::HeadlessHost>()) {}
    std::vector<std::string> calls;

private:
    void MainDialogUp(CDialog&) override { calls.push_back("main dialog up"); }
};

class HostGlueTest : public ::testing::Test {
protected:
    HostGlueTest() { AfxSetResourceTable(&kResources); }
    ~HostGlueTest() override { AfxSetResourceTable(nullptr); }
    sim::VirtualClock clock;
    platform::ScopedService<platform::Clock> clockScope{clock};
    RecordingUi ui;
    platform::ScopedService<platform::DialogHost> hostScope{ui.host()};
    GlueDialog main, box;
};

TEST_F(HostGlueTest, RunsTheDialogUpFunctionOnceForTheMainDialogNotForABoxAboveIt) {
    std::vector<CDialog*> up;
    INT_PTR boxResult = 0;
    ui.onDialogUp([&](CDialog& dlg) {
        up.push_back(&dlg);
        ui.calls.push_back("dialog up");
        if (up.size() > 1) return;  // a second call is the fault; do not nest again
        ui.requestClose();          // ends the box, then the main dialog, as the close box does
        boxResult = box.DoModal();
    });
    EXPECT_EQ(main.DoModal(), IDCANCEL);
    EXPECT_EQ(boxResult, IDCANCEL);
    EXPECT_EQ(up, std::vector<CDialog*>{&main});
    EXPECT_EQ(ui.calls, (std::vector<std::string>{"main dialog up", "dialog up"}));
}

TEST_F(HostGlueTest, APostedClickReachesTheRunningDialog) {
    ui.onDialogUp([&](CDialog&) {
        ui.postClick(IDC_PRESS);
        ui.requestClose();  // ends the run after the click, or in its place when it was lost
    });
    EXPECT_EQ(main.DoModal(), IDCANCEL);
    EXPECT_EQ(main.presses, 1);
}

}  // namespace
