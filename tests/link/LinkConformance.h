// What every driver of the module's serial port must do, whichever system it
// runs on, against the module emulator: the exchanges, each fault of real
// hardware and the recovery from it, exclusive opening, a port that goes
// away. A build instantiates the suite with a bench of its own:
//
//   INSTANTIATE_TEST_SUITE_P(Tty, LinkConformance, ::testing::Values(link_test::Platform{...}));
#pragma once

#include "acquisition/DeviceLink.h"
#include "app/MainDialog.h"
#include "platform/DeviceDriver.h"
#include "platform/Services.h"
#include "platform/headless/HeadlessHost.h"
#include "platform/ini/IniProfile.h"
#include "platform/sim/Clocks.h"
#include "tests/support/Services.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace link_test {

// A module emulator answering on a port, started with --late-ms=kLateMs
// and --log, and the way to a driver for that port.
class Bench {
public:
    virtual ~Bench() = default;
    virtual std::unique_ptr<platform::DeviceDriver> driver() = 0;
    // Sends a command line to the emulator; true once the emulator has
    // acknowledged this very command (never an acknowledgement of an earlier one).
    virtual bool tell(const std::string& command) = 0;
    // Replies the emulator has sent so far, from its log.
    virtual int replies() = 0;
};

// Far beyond the link's 50 ms reply wait, so a late reply is late on a busy machine too.
inline constexpr int kLateMs = 400;

struct Platform {
    std::string name;
    // nullptr, with `skip` saying why, where this run has no emulator.
    std::function<std::unique_ptr<Bench>(std::string& skip)> start;
    bool fastLink = false;  // the settings file turns the fast link on
};

inline std::ostream& operator<<(std::ostream& os, const Platform& p) { return os << p.name; }
inline std::string PlatformName(const ::testing::TestParamInfo<Platform>& info) { return info.param.name; }

// The module's sixteen bytes for eight channel values.
inline std::array<unsigned char, 16> BigEndian(std::array<unsigned, 8> values) {
    std::array<unsigned char, 16> b{};
    for (int i = 0; i < 8; ++i) {
        b[2 * i] = static_cast<unsigned char>(values[i] >> 8);
        b[2 * i + 1] = static_cast<unsigned char>(values[i]);
    }
    return b;
}

// Writes the read command straight through `driver` on the link's handle,
// for a test that times the wait for its reply.
inline FT_STATUS WriteReadCommand(platform::DeviceDriver& driver) {
    unsigned char command[sizeof kReadCommand];
    std::copy(std::begin(kReadCommand), std::end(kReadCommand), command);
    DWORD written = 0;
    return driver.FT_Write(g_hDevice, command, sizeof command, &written);
}

class LinkConformance : public ::testing::TestWithParam<Platform> {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sends a command, failing the case unless it is acknowledged.
    void tell(const std::string& command);
    // Waits until the emulator has sent `count` replies in all.
    void waitForReplies(int count);
    bool read(std::array<unsigned char, 16>& out);
    void reopen();

    std::optional<testsupport::TempDir> dir_;
    std::unique_ptr<Bench> bench_;
    std::unique_ptr<platform::DeviceDriver> driver_;
    sim::RealClock clock_;
    ini::IniProfile profile_;
    headless::HeadlessHost host_;
    testsupport::Services services_{clock_, profile_, host_};
    CWinApp app_;
    CMainDialog dlg_;
};

}  // namespace link_test
