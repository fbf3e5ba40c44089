// The dialog framework on the headless host: data exchange on the control
// model, radio groups, message maps and window timers on a virtual clock.
#include "platform/Afx.h"
#include "platform/Services.h"
#include "platform/headless/HeadlessHost.h"
#include "platform/sim/Clocks.h"
#include "tests/support/Services.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace {

constexpr int IDC_A = 10, IDC_B = 11, IDC_BOX = 12, IDC_SPIN = 13, IDC_C = 14, IDC_D = 15, IDC_LABEL = 16;
constexpr UINT IDD_TEST = 500;

constexpr DWORD kRadio = 0x50000009, kRadioGroup = 0x50020009, kBox = 0x50010880, kLabelGroup = 0x50020000,
                kSpin = 0x50000020;

// The order is what the radio exchange counts on: the edit and the up-down between a and b are
// skipped, so b is index 1 of the first group, and the label closes that group, so c starts a
// second group at index 0.
const ControlTemplate kControls[] = {
    {IDOK, "button", "OK", 0, 0, 10, 10, 0x40010001},
    {IDC_A, "button", "a", 0, 0, 10, 10, kRadioGroup},
    {IDC_BOX, "edit", "", 0, 0, 10, 10, kBox},  // inside the group, but no radio: not counted
    {IDC_B, "button", "b", 0, 0, 10, 10, kRadio},
    {IDC_SPIN, "msctls_updown32", "Spin1", 0, 0, 10, 10, kSpin},
    {IDC_LABEL, "static", "next", 0, 0, 10, 10, kLabelGroup},  // ends the first group
    {IDC_C, "button", "c", 0, 0, 10, 10, kRadioGroup},
    {IDC_D, "button", "d", 0, 0, 10, 10, kRadio},
};
// The one dialog resource, IDD_TEST with kControls, is reached through the table that the fixture
// installs before any dialog is created.
const DialogTemplate kDialogs[] = {
    {IDD_TEST, "Test", 0, 0, 100, 50, "MS Sans Serif", 8, 0, false, 1, 0x90C800C0, 0x00040000, kControls}};
const ResourceTable kResources{kDialogs, {}, {}};

class TestDialog : public CDialog {
public:
    TestDialog() : CDialog(IDD_TEST) {}
    // These starting values are what the first test checks after Create: 1 checks b, 0 checks c,
    // and 7 shows as "7" in the box.
    int m_nFirst = 1, m_nSecond = 0, m_nValue = 7;
    std::vector<std::string> log;

    // UpdateData(TRUE) reads the controls into these members and UpdateData(FALSE) writes the
    // members out, in the order listed here.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Radio(pDX, IDC_A, m_nFirst);
        DDX_Text(pDX, IDC_BOX, m_nValue);
        DDX_Radio(pDX, IDC_C, m_nSecond);
    }
    // A hook that the timer tests set, so a tick can record the clock and use up virtual time.
    std::function<void()> onTimer;
    void OnTimer(UINT_PTR id) {
        log.push_back("timer " + std::to_string(id));
        if (onTimer) onTimer();
    }
    void OnA() { log.push_back("A"); }
    void OnSpin(NMHDR* hdr, LRESULT* result) {
        log.push_back("delta " + std::to_string(reinterpret_cast<NMUPDOWN*>(hdr)->iDelta));
        *result = 0;
    }
    void OnOK() override {
        log.push_back("ok");
        CDialog::OnOK();
    }
    DECLARE_MESSAGE_MAP()
};

// IDC_C has no entry, so clicking it reaches no handler and leaves the log unchanged.
BEGIN_MESSAGE_MAP(TestDialog, CDialog)
ON_WM_TIMER()
ON_BN_CLICKED(IDC_A, TestDialog::OnA)
ON_NOTIFY(UDN_DELTAPOS, IDC_SPIN, TestDialog::OnSpin)
END_MESSAGE_MAP()

class DialogFrameworkTest : public ::testing::Test {
protected:
    // The table is global: it is cleared again on teardown so that no later code finds this test's
    // dialogs.
    DialogFrameworkTest() { AfxSetResourceTable(&kResources); }
    ~DialogFrameworkTest() override { AfxSetResourceTable(nullptr); }
    // Declaration order is construction order, so clock and host exist before services takes them.
    sim::VirtualClock clock;
    headless::HeadlessHost host;
    testsupport::Services services{clock, host};
    TestDialog dlg;
};

TEST_F(DialogFrameworkTest, RadioExchangeCountsOnlyTheButtonsOfEachGroup) {
    host.Create(dlg);  // OnInitDialog loads the members
    EXPECT_FALSE(dlg.GetControl(IDC_A)->checked);
    EXPECT_TRUE(dlg.GetControl(IDC_B)->checked);  // index 1: the edit box between does not count
    EXPECT_TRUE(dlg.GetControl(IDC_C)->checked);
    EXPECT_EQ(dlg.GetControl(IDC_BOX)->text, "7");

    dlg.ClickRadio(IDC_D);  // clears only its own group
    EXPECT_TRUE(dlg.GetControl(IDC_B)->checked);
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.m_nFirst, 1);
    EXPECT_EQ(dlg.m_nSecond, 1);

    // A value that is no index selects none, and saving then gives -1.
    dlg.m_nFirst = 2;
    dlg.UpdateData(FALSE);
    EXPECT_FALSE(dlg.GetControl(IDC_A)->checked);
    EXPECT_FALSE(dlg.GetControl(IDC_B)->checked);
    dlg.m_nFirst = 5;
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.m_nFirst, -1);
}

TEST_F(DialogFrameworkTest, IntegerExchangeParsesTheBoxText) {
    host.Create(dlg);
    // Each case is traced through the parse. In "  -3x" the spaces are skipped and parsing stops
    // at x, giving -3. 99999999999 is too large and clamps to 2147483647. "abc" leaves the member
    // as it was, which is why it is reset to 42 before every case.
    const std::array<std::pair<const char*, int>, 5> cases{
        {{"42", 42}, {"  -3x", -3}, {"+8", 8}, {"99999999999", 2147483647}, {"abc", 42}}};
    dlg.m_nValue = 42;
    for (const auto& [text, expected] : cases) {
        dlg.GetControl(IDC_BOX)->text = text;
        dlg.UpdateData(TRUE);
        EXPECT_EQ(dlg.m_nValue, expected) << text;
        dlg.m_nValue = 42;
    }
}

TEST_F(DialogFrameworkTest, MessagesReachTheirHandlersThroughTheMap) {
    host.Create(dlg);
    dlg.ClickRadio(IDC_A);
    EXPECT_TRUE(dlg.GetControl(IDC_A)->checked);
    dlg.NotifyDeltaPos(IDC_SPIN, -1);
    dlg.ClickRadio(IDC_C);                                         // no handler: nothing happens
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);  // the framework routes IDOK to OnOK
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"A", "delta -1", "ok"}));
    EXPECT_TRUE(dlg.ended());
    EXPECT_EQ(dlg.result(), IDOK);
}

TEST_F(DialogFrameworkTest, TimersFireOnTheClockAndSetTimerReplacesThePeriod) {
    host.Create(dlg);
    // With a 250 ms period over 1000 ms, ticks fall at 250, 500, 750 and 1000, which makes four.
    dlg.SetTimer(100, 250);
    host.RunFor(std::chrono::milliseconds(1000));
    EXPECT_EQ(dlg.log.size(), 4u);
    // The new 500 ms period starts counting from 1000, so ticks fall at 1500 and 2000, giving six
    // in all.
    dlg.SetTimer(100, 500);  // same id: one timer, new period, counted from now
    ASSERT_EQ(host.timers().size(), 1u);
    host.RunFor(std::chrono::milliseconds(1000));
    EXPECT_EQ(dlg.log.size(), 6u);
    dlg.KillTimer(100);
    host.RunFor(std::chrono::milliseconds(1000));
    EXPECT_EQ(dlg.log.size(), 6u);
    EXPECT_EQ(clock.now(), std::chrono::milliseconds(3000));
}

TEST_F(DialogFrameworkTest, ATickLongerThanThePeriodDelaysTheNextOneWithoutABurst) {
    host.Create(dlg);
    std::vector<long long> at;
    // Each tick takes 250 ms of virtual time. The tick at 100 ends at 350, and the overdue next
    // tick starts right then rather than firing a catch-up burst. The tick at 600 makes the next
    // one due at 700, inside the 800 ms run, but it starts only at 850.
    dlg.onTimer = [&] {
        at.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now()).count());
        clock.Sleep(250);
    };
    dlg.SetTimer(1, 100);
    host.RunFor(std::chrono::milliseconds(800));  // each tick starts when the previous one ends
    EXPECT_EQ(at, (std::vector<long long>{100, 350, 600, 850}));
}

TEST_F(DialogFrameworkTest, ACloseRequestEndsTheModalLoopAsTheCloseBoxDoes) {
    dlg.SetTimer(1, 100);  // not created yet: ignored by nothing, harmless
    // Once the modal loop runs, the listener asks the host to close, and DoModal returns IDCANCEL
    // as it does for the close box.
    host.setModalListener([&](CDialog&) { host.requestClose(); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(host.timers().empty());  // the window's timers end with it
}

}  // namespace
