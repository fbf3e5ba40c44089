// The fast link against the simulated module on the virtual clock: it takes
// the reply the moment it is whole and fails late, short and long replies as
// the fixed wait does; a settings file without its key changes nothing.
#include "AcquisitionFixture.h"

#include "acquisition/FastLink.h"

namespace {

using namespace std::chrono_literals;

// One reading's driver calls and clock lines, its result and how long it took.
struct Reading {
    std::vector<std::string> trace;
    bool ok;
    long long ms;
};

class FastLinkTest : public AcquisitionTest {
protected:
    void SetUp() override { module.setLatency(3ms); }

    Reading read() {
        trace.clear();
        unsigned char buffer[16] = {};
        const long long start = nowMs();
        const bool ok = dlg.ReadChannels(buffer);
        return {takeTrace(), ok, nowMs() - start};
    }
    sim::SimulatedModule module{&trace};
    platform::ScopedService<platform::DeviceDriver> traced{module};
};

const std::vector<std::string> kFixed = {"FT_Purge 1", "FT_Write 9", "Sleep 50", "FT_GetQueueStatus",
                                         "FT_Read 16"};
const std::vector<std::string> kFast = {"FT_Purge 1", "FT_Write 9", "WaitForQueue 16 50", "FT_GetQueueStatus",
                                        "FT_Read 16"};
std::vector<std::string> unread(std::vector<std::string> t) {
    t.pop_back();
    return t;
}

TEST_F(FastLinkTest, TakesAWholeReplyAtOnceAndFailsEveryFaultLikeTheFixedWait) {
    struct Case {
        const char* name;
        sim::ReplyFault fault;
        bool ok;
        long long fixedMs, fastMs;
    };
    const Case cases[] = {
        {"whole", sim::ReplyFault::None, true, 50, 3},      {"late", sim::ReplyFault::Late, false, 50, 50},
        {"short", sim::ReplyFault::Short, false, 50, 50},   {"long", sim::ReplyFault::Long, false, 50, 3},
        {"none", sim::ReplyFault::NoAnswer, false, 50, 50},
    };
    for (const char* fast : {"0", "1"}) {
        writeSettings(std::string("[MyQYRZTKEmuAp]\nQYRZTKEmuFastLink=") + fast + "\n");
        ASSERT_EQ(dlg.OpenDevice(), kOpenOk);
        for (const Case& c : cases) {
            const bool on = *fast == '1';
            module.setReplyFault(c.fault, sim::FaultRepeat::Once);
            const Reading r = read();
            const auto& whole = on ? kFast : kFixed;
            EXPECT_EQ(r.ok, c.ok) << c.name << " fast " << fast;
            EXPECT_EQ(r.trace, c.ok ? whole : unread(whole)) << c.name << " fast " << fast;
            EXPECT_EQ(r.ms, on ? c.fastMs : c.fixedMs) << c.name << " fast " << fast;
            // What a fault left behind costs the reading after it, never more.
            clock.advance(200ms);
            EXPECT_TRUE(read().ok) << c.name << " fast " << fast;
        }
        dlg.CloseDevice();
    }
}

TEST_F(FastLinkTest, ALateReplyCostsTheSameReadingsAsWithTheFixedWait) {
    // Back to back: the late reply lands during the next exchange.
    std::vector<bool> results[2];
    for (int fast : {0, 1}) {
        writeSettings("[MyQYRZTKEmuAp]\nQYRZTKEmuFastLink=" + std::to_string(fast) + "\n");
        ASSERT_EQ(dlg.OpenDevice(), kOpenOk);
        module.setReplyFault(sim::ReplyFault::Late, sim::FaultRepeat::Once);
        for (int i = 0; i < 4; ++i) results[fast].push_back(read().ok);
        dlg.CloseDevice();
    }
    EXPECT_EQ(results[1], results[0]);
    EXPECT_FALSE(results[1][0]);
    EXPECT_TRUE(results[1][3]);
}

TEST_F(FastLinkTest, OpenSetsTheLatencyTimerOnlyWithTheFastLink) {
    writeSettings("[MyQYRZTKEmuAp]\nQYRZTKEmuFastLink=1\n");
    ASSERT_EQ(dlg.OpenDevice(), kOpenOk);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"FT_ListDevices", "FT_OpenEx QYR-ZTK", "FT_Purge 1",
                                                     "FT_SetTimeouts 100 100", "FT_SetBaudRate 115200",
                                                     "FT_SetLatencyTimer 1", "FT_Purge 1", "FT_Write 1",
                                                     "WaitForQueue 1 50", "FT_GetQueueStatus", "FT_Read 1"}));
    EXPECT_EQ(module.latencyTimer(), 1);
    dlg.CloseDevice();

    // --fast-link for one run, with nothing in the file.
    writeSettings("");
    dlg.m_fastLink.SetForRun(true);
    sim::SimulatedModule other(&trace);
    platform::ScopedService<platform::DeviceDriver> use(other);
    ASSERT_EQ(dlg.OpenDevice(), kOpenOk);
    EXPECT_EQ(other.latencyTimer(), 1);
    EXPECT_EQ(read().trace.at(2), "WaitForQueue 16 50");
    dlg.CloseDevice();
}

// Old files (no key, or 0) give the fixed wait's trace, and nothing is written to them.
TEST_F(FastLinkTest, ASettingsFileWithoutTheKeyGivesTheSameTraceAndStaysAsItWas) {
    const std::string files[] = {"[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\n",
                                 "[MyQYRZTKEmuAp]\nQYRZTKEmuFastLink=0\n", ""};
    for (const std::string& file : files) {
        writeSettings(file);
        ASSERT_EQ(dlg.OpenDevice(), kOpenOk);
        EXPECT_EQ(takeTrace(),
                  (std::vector<std::string>{"FT_ListDevices", "FT_OpenEx QYR-ZTK", "FT_Purge 1",
                                            "FT_SetTimeouts 100 100", "FT_SetBaudRate 115200", "FT_Purge 1",
                                            "FT_Write 1", "Sleep 50", "FT_GetQueueStatus", "FT_Read 1"}))
            << file;
        EXPECT_EQ(read().trace, kFixed) << file;
        EXPECT_EQ(module.latencyTimer(), 16) << file;
        dlg.CloseDevice();
        trace.clear();
        std::ifstream in(app.m_pszProfileName, std::ios::binary);
        const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(after, file);
    }
}

}  // namespace
