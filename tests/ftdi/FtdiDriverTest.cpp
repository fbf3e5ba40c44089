// The libftdi1 driver: the receive count from bytes read ahead, reads served
// from them, the purge, a device that fails; the device link through it to a
// module answering on a port of our own; and libftdi1 on a machine that has
// no FTDI device.
#include <gtest/gtest.h>

#include "acquisition/DeviceLink.h"
#include "acquisition/FastLink.h"
#include "app/MainDialog.h"
#include "platform/Afx.h"
#include "platform/Services.h"
#include "platform/ftdi/FtdiDriver.h"
#include "platform/headless/HeadlessHost.h"
#include "platform/ini/IniProfile.h"
#include "platform/sim/Clocks.h"
#include "tests/support/Services.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <thread>
#include <vector>

namespace {

using platform::ftdi::UsbBus;
using platform::ftdi::UsbPort;

// Bytes arrive when the test says, in chunks no larger than the device's
// packets; a write of a request is answered as the module answers.
struct PortState {
    std::deque<unsigned char> arrived;
    std::vector<unsigned char> written;
    bool failed = false;
    bool answers = false;  // answer presence queries and read commands
    int purges = 0;
    int open = 0;
    int latency = 16;
    std::vector<int> reads;  // the size each read asked for
    int replyAfterMs = 0;    // an answered read command's reply comes this long after it, in real time
    std::optional<std::chrono::steady_clock::time_point> replyDue;
};

class FakePort : public UsbPort {
public:
    explicit FakePort(PortState& s) : s_(s) { ++s_.open; }
    ~FakePort() override { --s_.open; }
    int read(unsigned char* buffer, int size, int timeoutMs) override {
        s_.reads.push_back(size);
        if (s_.failed) return -1;
        if (s_.arrived.empty() && s_.replyDue) {
            // As a USB read does: back with the first bytes, or at its timeout.
            std::this_thread::sleep_until(std::min(
                *s_.replyDue, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)));
            if (std::chrono::steady_clock::now() >= *s_.replyDue) {
                s_.replyDue.reset();
                for (int i = 0; i < 16; ++i) s_.arrived.push_back(static_cast<unsigned char>(i));
            }
        }
        int n = 0;
        while (n < size && n < 62 && !s_.arrived.empty()) {
            buffer[n++] = s_.arrived.front();
            s_.arrived.pop_front();
        }
        return n;
    }
    int write(const unsigned char* buffer, int size, int) override {
        if (s_.failed) return -1;
        s_.written.insert(s_.written.end(), buffer, buffer + size);
        if (s_.answers && size == 1 && buffer[0] == 0x27) s_.arrived.push_back('Q');
        if (s_.answers && size == 9 && s_.replyAfterMs > 0)
            s_.replyDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(s_.replyAfterMs);
        else if (s_.answers && size == 9)
            for (int i = 0; i < 16; ++i) s_.arrived.push_back(static_cast<unsigned char>(i));
        return size;
    }
    bool purge(bool rx, bool) override {
        ++s_.purges;
        if (rx) s_.arrived.clear();
        return !s_.failed;
    }
    bool setBaudRate(int baud) override { return baud == 115200; }
    bool setLatencyTimer(int ms) override {
        s_.latency = ms;
        return true;
    }

private:
    PortState& s_;
};

class FakeBus : public UsbBus {
public:
    explicit FakeBus(PortState& s) : s_(s) {}
    int count() override { return 1; }
    std::unique_ptr<UsbPort> open(const std::string& name, bool byDescription, FT_STATUS& status) override {
        if (!byDescription || name != "QYR-ZTK") {
            status = FT_DEVICE_NOT_FOUND;
            return nullptr;
        }
        status = FT_OK;
        return std::make_unique<FakePort>(s_);
    }

private:
    PortState& s_;
};

// The main dialog with its services, on the driver under test.
struct DialogOnTheDriver {
    explicit DialogOnTheDriver(platform::DeviceDriver& driver) : services(driver, clock, profile, host) {}
    sim::RealClock clock;
    ini::IniProfile profile;
    headless::HeadlessHost host;
    testsupport::Services services;
    CWinApp app;
    CMainDialog dlg;
};

class FtdiTest : public ::testing::Test {
protected:
    FT_HANDLE openModule() {
        FT_HANDLE h = nullptr;
        char description[] = "QYR-ZTK";
        EXPECT_EQ(driver->FT_OpenEx(description, FT_OPEN_BY_DESCRIPTION, &h), FT_OK);
        return h;
    }
    PortState port;
    std::unique_ptr<platform::DeviceDriver> driver =
        platform::ftdi::createDriver(std::make_unique<FakeBus>(port));
};

TEST_F(FtdiTest, QueueCountsWhatHasArrivedAndReadsServeItInOrder) {
    FT_HANDLE h = openModule();
    for (int i = 0; i < 200; ++i) port.arrived.push_back(static_cast<unsigned char>(i));
    DWORD waiting = 0;
    ASSERT_EQ(driver->FT_GetQueueStatus(h, &waiting), FT_OK);
    EXPECT_EQ(waiting, 200u);  // all of it, across several device packets
    unsigned char buf[150];
    DWORD got = 0;
    ASSERT_EQ(driver->FT_Read(h, buf, 150, &got), FT_OK);
    EXPECT_EQ(got, 150u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[149], 149);
    port.arrived.push_back(200);
    ASSERT_EQ(driver->FT_GetQueueStatus(h, &waiting), FT_OK);
    EXPECT_EQ(waiting, 51u);
    ASSERT_EQ(driver->FT_SetTimeouts(h, 0, 0), FT_OK);
    ASSERT_EQ(driver->FT_Read(h, buf, 60, &got), FT_OK);
    EXPECT_EQ(got, 51u);  // what there is, when the timeout passes first
    EXPECT_EQ(buf[50], 200);
    EXPECT_EQ(driver->FT_Close(h), FT_OK);
}

TEST_F(FtdiTest, PurgeDropsWhatWasReadAheadToo) {
    FT_HANDLE h = openModule();
    port.arrived.assign(10, 1);
    DWORD waiting = 0;
    ASSERT_EQ(driver->FT_GetQueueStatus(h, &waiting), FT_OK);
    ASSERT_EQ(waiting, 10u);
    port.arrived.assign(5, 2);
    ASSERT_EQ(driver->FT_Purge(h, FT_PURGE_RX), FT_OK);
    ASSERT_EQ(driver->FT_GetQueueStatus(h, &waiting), FT_OK);
    EXPECT_EQ(waiting, 0u);
    driver->FT_Close(h);
}

TEST_F(FtdiTest, ADeviceThatFailsGivesErrorsAndACountOfNothing) {
    FT_HANDLE h = openModule();
    port.arrived.assign(3, 7);
    port.failed = true;
    DWORD waiting = 99;
    EXPECT_EQ(driver->FT_GetQueueStatus(h, &waiting), FT_IO_ERROR);
    EXPECT_EQ(waiting, 0u);
    unsigned char buf[4];
    DWORD got = 99;
    EXPECT_EQ(driver->FT_Read(h, buf, 4, &got), FT_IO_ERROR);
    EXPECT_EQ(got, 0u);
    DWORD written = 99;
    EXPECT_EQ(driver->FT_Write(h, buf, 1, &written), FT_IO_ERROR);
    EXPECT_EQ(written, 0u);
    // Closed once; afterwards the handle is nothing.
    EXPECT_EQ(driver->FT_Close(h), FT_OK);
    EXPECT_EQ(port.open, 0);
    EXPECT_EQ(driver->FT_Close(h), FT_INVALID_HANDLE);
    EXPECT_EQ(driver->FT_GetQueueStatus(h, &waiting), FT_INVALID_HANDLE);
}

TEST_F(FtdiTest, TheDeviceLinkOpensAndReadsThroughIt) {
    port.answers = true;
    DialogOnTheDriver on(*driver);
    CMainDialog& dlg = on.dlg;
    ASSERT_EQ(dlg.OpenDevice(), 0);
    unsigned char buf[16] = {};
    ASSERT_TRUE(dlg.ReadChannels(buf));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(buf[i], i);
    const unsigned char command[9] = {0x5C, 0x5A, 0x58, 0x43, 0x56, 0x42, 0x4E, 0x4D, 0x2C};
    ASSERT_GE(port.written.size(), 10u);
    EXPECT_EQ(port.written[0], 0x27);
    EXPECT_EQ(std::memcmp(port.written.data() + port.written.size() - 9, command, 9), 0);
    dlg.CloseDevice();
    EXPECT_EQ(port.open, 0);
}

TEST_F(FtdiTest, TheFastLinkSetsTheLatencyTimerAndWaitsForTheWholeReply) {
    port.answers = true;
    DialogOnTheDriver on(*driver);
    CMainDialog& dlg = on.dlg;
    dlg.m_fastLink.SetForRun(true);
    ASSERT_EQ(dlg.OpenDevice(), 0);
    EXPECT_EQ(port.latency, 1);
    unsigned char buf[16] = {};
    EXPECT_TRUE(dlg.ReadChannels(buf));
    EXPECT_EQ(buf[15], 15);
    // Bytes that are already in: the wait asks for just the missing ones and
    // reads no more once they are there (each read past them would wait for
    // the chip's next packet); the count still finds the rest.
    FT_HANDLE h = g_hDevice;
    port.arrived.assign(20, 7);
    port.reads.clear();
    EXPECT_EQ(driver->WaitForQueue(h, 16, 50), FT_OK);
    EXPECT_EQ(port.reads, std::vector<int>{16});
    DWORD waiting = 0;
    EXPECT_EQ(driver->FT_GetQueueStatus(h, &waiting), FT_OK);
    EXPECT_EQ(waiting, 20u);
    dlg.CloseDevice();
}

// The wait ends once the reply is in, long before its deadline; sleeping
// the deadline out is only slower, so only the time tells.
TEST_F(FtdiTest, TheWaitForAReplyEndsOnceTheReplyIsIn) {
    port.answers = true;
    port.replyAfterMs = 50;
    const FT_HANDLE h = openModule();
    unsigned char command[9] = {0x5C, 0x5A, 0x58, 0x43, 0x56, 0x42, 0x4E, 0x4D, 0x2C};
    DWORD written = 0;
    ASSERT_EQ(driver->FT_Write(h, command, 9, &written), FT_OK);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(driver->WaitForQueue(h, 16, 2000), FT_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    DWORD waiting = 0;
    EXPECT_EQ(driver->FT_GetQueueStatus(h, &waiting), FT_OK);
    EXPECT_EQ(waiting, 16u);
    EXPECT_EQ(driver->FT_Close(h), FT_OK);
}

TEST(LibftdiTest, AMachineWithoutTheModuleListsNoneAndSaysWhy) {
    auto driver = platform::ftdi::createDriver(false);
    DWORD count = 99;
    const FT_STATUS listed = driver->FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY);
    // Without a USB bus to read (a container) the listing fails; with one, no module is on it here.
    if (listed == FT_OK) {
        FT_HANDLE h = nullptr;
        char description[] = "QYR-ZTK";
        EXPECT_NE(driver->FT_OpenEx(description, FT_OPEN_BY_DESCRIPTION, &h), FT_OK);
    } else {
        EXPECT_EQ(listed, FT_OTHER_ERROR);
    }
    std::string why;
    EXPECT_FALSE(platform::ftdi::moduleReachable("QYR-ZTK", why));
    EXPECT_FALSE(why.empty());
}

}  // namespace

namespace {

TEST(LibftdiTest, DeviceStringsArePrintedWithoutTheirControlCharacters) {
    EXPECT_EQ(platform::ftdi::printableUsbString("QYR-ZTK"), "QYR-ZTK");
    EXPECT_EQ(platform::ftdi::printableUsbString("A\x1b[2J\x07\x7f\x9b"
                                                 "B"),
              "A\\x1b[2J\\x07\\x7f\\x9bB");
}

}  // namespace
