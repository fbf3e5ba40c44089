/*
 * Runs each parameterised bench, which pairs an emulator with a driver, against the dialog's
 * device code. SetUp starts the bench, places the profile in a temporary directory, optionally
 * writes the fast-link setting, registers the bench's driver, and resets the emulator to no fault
 * and eight known channel values. Tests open the device through dlg_ and read 16 bytes, the eight
 * values big-endian, or call the driver directly. Faults are switched by text commands through
 * tell. waitForReplies lets a late reply arrive before the next step, so it cannot spill into that
 * step.
 */
#include "tests/link/LinkConformance.h"

#include "acquisition/DeviceLink.h"
#include "tests/support/SettingsFile.h"
#include "tests/support/WaitFor.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace link_test {

using namespace std::chrono_literals;

void LinkConformance::SetUp() {
    std::string skip;
    bench_ = GetParam().start(skip);
    // GTEST_SKIP returns from SetUp, so the steps below run only when a bench started.
    if (!bench_) GTEST_SKIP() << skip;
    dir_.emplace("telvanor-link");
    app_.m_pszProfileName = dir_->string() + "/Telvanor.INI";
    // Written before the driver is registered and before any open, so the first OpenDevice already
    // sees this setting.
    if (GetParam().fastLink) testsupport::WriteSettings(app_.m_pszProfileName, "QYRZTKEmuFastLink=1\n");
    driver_ = bench_->driver();
    services_.add(*driver_);
    tell("fault none");
    // Eight values for the eight channels. The first read in OpensAndReads compares against the
    // same list.
    tell("values 1 2 3 1023 4096 65535 0 256");
}

void LinkConformance::TearDown() { dlg_.CloseDevice(); }

void LinkConformance::tell(const std::string& command) {
    // A failed ASSERT here returns from tell only. The calling test keeps running with the failure
    // recorded.
    ASSERT_TRUE(bench_->tell(command)) << "the emulator did not acknowledge " << command;
}

void LinkConformance::waitForReplies(int count) {
    testsupport::WaitFor([&] { return bench_->replies() >= count; }, 5s, 5ms);
    // The bounded wait can end early, but the count must then match exactly, so an extra reply
    // fails as well.
    ASSERT_EQ(bench_->replies(), count) << "replies the emulator sent";
}

// out must hold the full 16 bytes that ReadChannels writes.
bool LinkConformance::read(std::array<unsigned char, 16>& out) { return dlg_.ReadChannels(out.data()); }

void LinkConformance::reopen() {
    dlg_.CloseDevice();
    ASSERT_EQ(dlg_.OpenDevice(), kOpenOk);
}

// Changing the values between the two reads checks that the second reading reflects the new values
// and is not stale.
TEST_P(LinkConformance, OpensAndReadsTheChannelsInArrivalOrder) {
    ASSERT_EQ(dlg_.OpenDevice(), kOpenOk);
    std::array<unsigned char, 16> got{};
    ASSERT_TRUE(read(got));
    EXPECT_EQ(got, BigEndian({1, 2, 3, 1023, 4096, 65535, 0, 256}));
    tell("values 7 7 7 7 7 7 7 9");
    ASSERT_TRUE(read(got));
    EXPECT_EQ(got, BigEndian({7, 7, 7, 7, 7, 7, 7, 9}));
}

// A late answer lands while the port is closed; the next open is not spoiled by it.
TEST_P(LinkConformance, APresenceAnswerThatIsNotQLeavesTheModuleOpenWithResultTwo) {
    for (const char* fault : {"wrong-presence", "two-presence", "no-presence", "late-presence"}) {
        tell(std::string("fault ") + fault);
        const int before = bench_->replies();
        // Each faulty presence answer still leaves the link open. That is why CloseDevice is
        // needed before the next fault.
        EXPECT_EQ(dlg_.OpenDevice(), kOpenNoAnswer) << fault;
        EXPECT_TRUE(dlg_.m_deviceLink.IsOpen()) << fault;
        dlg_.CloseDevice();
        // Waiting for the late answer here makes it land while the port is closed, before the next
        // open.
        if (std::string(fault) == "late-presence") waitForReplies(before + 1);
    }
    tell("fault none");
    EXPECT_EQ(dlg_.OpenDevice(), kOpenOk);
    std::array<unsigned char, 16> got{};
    EXPECT_TRUE(read(got));
}

// A late reply lands while the port is still open, before Stop.
TEST_P(LinkConformance, AFaultyReplyFailsThatReadingAndStopRunRecovers) {
    std::array<unsigned char, 16> got{};
    // Each round starts from a fresh open and a good read, injects one fault, and expects only
    // that read to fail.
    for (const char* fault : {"silent", "late", "short", "long"}) {
        tell("fault none");
        reopen();
        ASSERT_TRUE(read(got)) << fault;
        tell(std::string("fault ") + fault);
        const int before = bench_->replies();
        EXPECT_FALSE(read(got)) << fault;
        tell("fault none");
        if (std::string(fault) == "late") waitForReplies(before + 1);
        reopen();  // Stop, then Run
        EXPECT_TRUE(read(got)) << fault;
    }
}

// The fast link's wait ends once the whole reply is in, long before its
// deadline; a driver that sleeps the deadline out is only slower, so only
// the time tells. The bounds are far apart for a loaded machine.
TEST_P(LinkConformance, TheWaitForAReplyEndsOnceTheReplyIsIn) {
    ASSERT_EQ(dlg_.OpenDevice(), kOpenOk);
    tell("fault late");
    auto& driver = platform::deviceDriver();
    ASSERT_EQ(WriteReadCommand(driver), FT_OK);
    const auto start = std::chrono::steady_clock::now();
    // A deadline of 8000 passed to WaitForQueue. The call must return as soon as kReplyLength
    // bytes are queued, and the check below holds it under 4 s.
    EXPECT_EQ(driver.WaitForQueue(g_hDevice, kReplyLength, 8000), FT_OK);
    const auto took = std::chrono::steady_clock::now() - start;
    DWORD waiting = 0;
    EXPECT_EQ(driver.FT_GetQueueStatus(g_hDevice, &waiting), FT_OK);
    EXPECT_EQ(waiting, kReplyLength);
    EXPECT_LT(took, 4s) << "the reply came " << kLateMs << " ms after the command";
}

TEST_P(LinkConformance, APortIsOpenedOnlyOnceAtATimeAndAClosedHandleStaysClosed) {
    auto& driver = platform::deviceDriver();
    FT_HANDLE first = nullptr, second = nullptr;
    char description[] = "QYR-ZTK";
    ASSERT_EQ(driver.FT_OpenEx(description, FT_OPEN_BY_DESCRIPTION, &first), FT_OK);
    // The port is already held, so a second open fails, whether through the same driver or through
    // another one.
    EXPECT_NE(driver.FT_OpenEx(description, FT_OPEN_BY_DESCRIPTION, &second), FT_OK);
    auto other = bench_->driver();
    EXPECT_NE(other->FT_OpenEx(description, FT_OPEN_BY_DESCRIPTION, &second), FT_OK);
    EXPECT_EQ(driver.FT_Close(first), FT_OK);
    // A closed handle stays closed, even after the port is opened again.
    ASSERT_EQ(other->FT_OpenEx(description, FT_OPEN_BY_DESCRIPTION, &second), FT_OK);
    DWORD count = 99;
    // The stale handle is refused and the count is zeroed, even though the port is open again
    // under a new handle.
    EXPECT_EQ(driver.FT_GetQueueStatus(first, &count), FT_INVALID_HANDLE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(driver.FT_Close(first), FT_INVALID_HANDLE);
    EXPECT_EQ(other->FT_Close(second), FT_OK);
}

TEST_P(LinkConformance, APortThatGoesAwayFailsWithoutACrashAndStopRunRecovers) {
    ASSERT_EQ(dlg_.OpenDevice(), kOpenOk);
    std::array<unsigned char, 16> got{};
    ASSERT_TRUE(read(got));
    tell("unplug");
    EXPECT_FALSE(read(got));
    EXPECT_FALSE(read(got));
    dlg_.CloseDevice();
    // While the port is unplugged, open finds no device at all. After replug, open and read work
    // again.
    EXPECT_EQ(dlg_.OpenDevice(), kOpenNoDevices);  // nothing to list while unplugged
    tell("replug");
    EXPECT_EQ(dlg_.OpenDevice(), kOpenOk);
    EXPECT_TRUE(read(got));
}

}  // namespace link_test
