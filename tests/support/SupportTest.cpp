// The shared scaffolding itself: a set of services puts back exactly what it
// found, whatever the order and however often a slot was taken; a wait gives
// its last look after the deadline.
#include "tests/support/Services.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"

#include "platform/headless/HeadlessHost.h"
#include "platform/ini/IniProfile.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/FakeDesktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

using namespace std::chrono_literals;

TEST(Services, EachBackendTakesItsOwnSlotAndTheSetPutsBackWhatItFound) {
    sim::VirtualClock outer, first, second;
    sim::FakeDesktop desktop;
    ini::IniProfile profile;
    platform::ScopedService<platform::Clock> before(outer);
    {
        // The clock's slot taken twice, the later one in force.
        testsupport::Services set{first, desktop, second};
        EXPECT_EQ(&platform::service<platform::Clock>(), &second);
        EXPECT_EQ(&platform::service<platform::Desktop>(), &desktop);
        EXPECT_FALSE(platform::hasService<platform::Profile>());
        set.add(profile);
        EXPECT_EQ(&platform::service<platform::Profile>(), &profile);
    }
    EXPECT_EQ(&platform::service<platform::Clock>(), &outer);
    EXPECT_FALSE(platform::hasService<platform::Desktop>());
    EXPECT_FALSE(platform::hasService<platform::Profile>());
}

TEST(WaitFor, EndsAtTheFirstYesAndLooksOnceMoreAfterTheDeadline) {
    int polls = 0;
    EXPECT_TRUE(testsupport::WaitFor([&] { return ++polls == 3; }, 10s));
    EXPECT_EQ(polls, 3);

    // No time at all: the first look says no, the look after the deadline yes.
    polls = 0;
    EXPECT_TRUE(testsupport::WaitFor([&] { return ++polls == 2; }, 0ms, 50ms));
    EXPECT_EQ(polls, 2);
    EXPECT_FALSE(testsupport::WaitFor([] { return false; }, 5ms));
}

TEST(TempDir, IsFreshAndGoesWithAllItHolds) {
    std::filesystem::path kept;
    {
        testsupport::TempDir a("telvanor-support"), b("telvanor-support");
        EXPECT_NE(a.path(), b.path());
        EXPECT_TRUE(std::filesystem::is_empty(a.path()));
        std::filesystem::create_directories(a / "nested");
        std::ofstream(a / "nested" / "file") << "x";
        kept = a.path();
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
