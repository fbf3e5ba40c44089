// The device link against the simulated module: open results, the read
// exchange, every failure of real hardware and the recovery from it.
#include "AcquisitionFixture.h"

namespace {

TEST_F(AcquisitionTest, OpenDeviceResults) {
    struct Case {
        const char* name;
        std::function<void(sim::SimulatedModule&)> setUp;
        int result;
        bool staysOpen;
    };
    const Case cases[] = {
        {"module answers", [](sim::SimulatedModule&) {}, 0, true},
        {"listing fails", [](sim::SimulatedModule& m) { m.setListingFails(true); }, 4, false},
        {"no device at all", [](sim::SimulatedModule& m) { m.setModulePresent(false); }, 3, false},
        {"another FTDI device only",
         [](sim::SimulatedModule& m) {
             m.setModulePresent(false);
             m.setOtherDevices(1);
         },
         1, false},
        {"wrong presence byte",
         [](sim::SimulatedModule& m) { m.setPresenceFault(sim::PresenceFault::WrongByte); }, 2, true},
        {"two presence bytes",
         [](sim::SimulatedModule& m) { m.setPresenceFault(sim::PresenceFault::TwoBytes); }, 2, true},
        {"no presence answer",
         [](sim::SimulatedModule& m) { m.setPresenceFault(sim::PresenceFault::NoAnswer); }, 2, true},
        {"late presence answer",
         [](sim::SimulatedModule& m) { m.setPresenceFault(sim::PresenceFault::Late); }, 2, true},
    };
    for (const Case& c : cases) {
        sim::SimulatedModule m;
        platform::ScopedService<platform::DeviceDriver> use(m);
        c.setUp(m);
        const FT_HANDLE before = g_hDevice;
        EXPECT_EQ(dlg.OpenDevice(), c.result) << c.name;
        EXPECT_EQ(m.isOpen(), c.staysOpen) << c.name;
        EXPECT_EQ(dlg.m_deviceLink.IsOpen(), c.staysOpen) << c.name;
        if (!c.staysOpen) {
            EXPECT_EQ(g_hDevice, before) << c.name;
        }
        // Only a full success arms the 100 ms timer.
        const auto* timer = host.findTimer(dlg, POLL_TIMER_ID);
        if (c.result == 0) {
            ASSERT_NE(timer, nullptr) << c.name;
            EXPECT_EQ(timer->periodMs, 100u) << c.name;
        } else {
            EXPECT_EQ(timer, nullptr) << c.name;
        }
        dlg.CloseDevice();
        dlg.KillTimer(POLL_TIMER_ID);
        EXPECT_EQ(m.isOpen(), false) << c.name;
    }
}

TEST_F(AcquisitionTest, OpenDeviceSetsTheLinkUpBeforeItAsksForTheModule) {
    sim::SimulatedModule traced(&trace);
    platform::ScopedService<platform::DeviceDriver> use(traced);
    ASSERT_EQ(dlg.OpenDevice(), 0);
    // The presence query purges before it writes, as every exchange does.
    EXPECT_EQ(takeTrace(),
              (std::vector<std::string>{"FT_ListDevices", "FT_OpenEx QYR-ZTK", "FT_Purge 1",
                                        "FT_SetTimeouts 100 100", "FT_SetBaudRate 115200", "FT_Purge 1",
                                        "FT_Write 1", "Sleep 50", "FT_GetQueueStatus", "FT_Read 1"}));
    dlg.CloseDevice();
}

TEST_F(AcquisitionTest, ALinkThatIsNotOpenMakesNoDriverCall) {
    module.setModulePresent(false);
    ASSERT_EQ(dlg.OpenDevice(), 3);
    module.clearCalls();
    unsigned char buffer[16] = {7};
    EXPECT_FALSE(dlg.ReadChannels(buffer));
    EXPECT_EQ(dlg.PingDevice(), 1);
    dlg.CloseDevice();
    dlg.CloseDevice();
    EXPECT_TRUE(module.calls().empty());
    EXPECT_EQ(buffer[0], 7);
}

// Whether the link is open belongs to the dialog that opened it: a dialog
// that ended without Stop leaves nothing a later one (with its own module)
// acts on, and no test has to close it for the next.
TEST_F(AcquisitionTest, ADialogThatEndedOpenLeavesTheNextOneClosed) {
    ASSERT_EQ(dlg.OpenDevice(), 0);
    sim::SimulatedModule next;
    platform::ScopedService<platform::DeviceDriver> use(next);
    CMainDialog later;
    unsigned char buffer[16] = {7};
    EXPECT_FALSE(later.ReadChannels(buffer));
    EXPECT_EQ(later.PingDevice(), 1);
    later.CloseDevice();
    EXPECT_TRUE(next.calls().empty());
    ASSERT_EQ(later.OpenDevice(), 0);
    EXPECT_EQ(next.opens(), 1);
}

TEST_F(AcquisitionTest, ARefusedRepeatedOpenKeepsTheFirstHandlePolling) {
    module.setRefusedOpenClearsHandle(true);  // a driver that clears the caller's handle must not matter
    module.setRaw(only(1, 512));
    host.Create(dlg);
    const FT_HANDLE first = g_hDevice;
    dlg.ClickRadio(IDC_RUN);  // OpenDevice again while open: refused, returns 1
    EXPECT_EQ(g_hDevice, first);
    EXPECT_EQ(module.opens(), 1);
    runMs(3000);
    EXPECT_EQ(module.readCommands(), 3);
    EXPECT_EQ(dlg.GetControl(IDC_CHANNEL1)->text, "1: 2.5");
}

TEST_F(AcquisitionTest, ABadReplyCostsOneReadingAndChangesNothing) {
    for (auto fault :
         {sim::ReplyFault::Short, sim::ReplyFault::Long, sim::ReplyFault::Late, sim::ReplyFault::NoAnswer}) {
        SCOPED_TRACE(static_cast<int>(fault));
        module.setRaw(only(1, 1023));
        host.Create(dlg);
        dlg.ClickRadio(IDC_RUN);
        runMs(1000);
        ASSERT_EQ(dlg.GetControl(IDC_CHANNEL1)->text, "1: 5.0");
        keyboard.strokes.clear();

        module.setRaw(only(1, 0));
        module.setReplyFault(fault, sim::FaultRepeat::Once);
        runMs(1000);  // the bad reply: readings stay, no rule fires
        EXPECT_EQ(dlg.GetControl(IDC_CHANNEL1)->text, "1: 5.0");
        EXPECT_TRUE(keyboard.strokes.empty());
        runMs(1000);  // the next reply is read whole, whatever the bad one left queued
        EXPECT_EQ(dlg.GetControl(IDC_CHANNEL1)->text, "1: 0.0");

        dlg.ClickRadio(IDC_STOP);
        host.Destroy(dlg);
    }
}

TEST_F(AcquisitionTest, UnpluggedWhileRunningThenStopAndRunRecovers) {
    module.setRaw(only(2, 700));
    host.Create(dlg);
    dlg.ClickRadio(IDC_RUN);
    runMs(1000);
    ASSERT_EQ(dlg.GetControl(IDC_CHANNEL1 + 1)->text, "2: 3.4");
    module.unplug();
    module.setRaw(only(2, 100));
    runMs(3000);  // exchanges fail, the timer goes on, nothing crashes
    EXPECT_EQ(dlg.GetControl(IDC_CHANNEL1 + 1)->text, "2: 3.4");
    EXPECT_NE(host.findTimer(dlg, POLL_TIMER_ID), nullptr);

    dlg.ClickRadio(IDC_STOP);
    EXPECT_EQ(host.findTimer(dlg, POLL_TIMER_ID), nullptr);
    module.replug();
    dlg.ClickRadio(IDC_RUN);
    EXPECT_EQ(module.opens(), 2);
    runMs(1000);
    EXPECT_EQ(dlg.GetControl(IDC_CHANNEL1 + 1)->text, "2: 0.5");
}

TEST_F(AcquisitionTest, ReadChannelsHandsOverTheBytesInArrivalOrder) {
    module.setRaw({0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C, 0x0D0E, 0x0F10});
    ASSERT_EQ(dlg.OpenDevice(), 0);
    unsigned char buffer[16] = {};
    ASSERT_TRUE(dlg.ReadChannels(buffer));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(buffer[i], i + 1);
}

}  // namespace
