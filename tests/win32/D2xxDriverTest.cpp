// The d2xx driver loads FTD2XX.dll at run time: here our stand-in beside the
// test program (by its full path), over the simulated module; a library that
// is not there; and one planted in the current folder and on PATH.
#include "acquisition/DeviceLink.h"
#include "acquisition/FastLink.h"
#include "app/MainDialog.h"
#include "platform/Services.h"
#include "platform/headless/HeadlessHost.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/SimulatedModule.h"
#include "platform/win32/D2xxDriver.h"
#include "tests/link/LinkConformance.h"
#include "tests/support/Services.h"
#include "tests/support/TempDir.h"
#include "tests/win32/RunProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string StandInPath() { return wintest::TestProgramFolder() + "\\FTD2XX.dll"; }

sim::SimulatedModule& StandInModule() {
    HMODULE library = LoadLibraryA(StandInPath().c_str());
    if (!library) throw std::runtime_error("the stand-in FTD2XX.dll is not beside the test program");
    auto get = reinterpret_cast<sim::SimulatedModule* (*)()>(
        reinterpret_cast<void*>(GetProcAddress(library, "TestModule")));
    return *get();
}

class D2xxTest : public ::testing::Test {
protected:
    D2xxTest() : module(StandInModule()) {
        module.setRaw({1023, 0, 512, 65535, 100, 200, 300, 400});
        module.setModulePresent(true);
        module.setReplyFault(sim::ReplyFault::None);
    }
    ~D2xxTest() override {
        dlg.CloseDevice();  // the stand-in module outlives the test
    }

    sim::SimulatedModule& module;
    win32::D2xxDriver driver{StandInPath()};
    sim::VirtualClock clock;
    headless::HeadlessHost host;
    testsupport::Services services{clock, driver, host};
    CMainDialog dlg;
};

// The wait sleeps on the stand-in's receive event until the reply is in.
TEST_F(D2xxTest, TheFastLinkSetsTheLatencyTimerAndWaitsForTheWholeReply) {
    dlg.m_fastLink.SetForRun(true);
    std::string why;
    ASSERT_TRUE(driver.Load(why)) << why;
    ASSERT_EQ(dlg.OpenDevice(), 0);
    EXPECT_EQ(module.latencyTimer(), 1);
    unsigned char reply[16] = {};
    EXPECT_TRUE(dlg.ReadChannels(reply));
    EXPECT_EQ(reply[1], 0xFF);
    for (auto fault : {sim::ReplyFault::Short, sim::ReplyFault::Long}) {
        module.setReplyFault(fault, sim::FaultRepeat::Once);
        EXPECT_FALSE(dlg.ReadChannels(reply));
        EXPECT_TRUE(dlg.ReadChannels(reply));  // the purge before the request drops what was left
    }
    dlg.CloseDevice();
}

// The stand-in's module on the real clock for a while, answering late.
struct RealTimeModule {
    explicit RealTimeModule(std::chrono::milliseconds latency) : module(Module("TestModuleOnRealClock")) {
        module.setLatency(latency);
    }
    ~RealTimeModule() {
        module.setLatency(std::chrono::milliseconds(0));
        // A throw from here would end the whole program, not fail this test.
        try {
            Module("TestModuleOnOwnClock");
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    static sim::SimulatedModule& Module(const char* entry) {
        auto get = reinterpret_cast<sim::SimulatedModule* (*)()>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("FTD2XX.dll"), entry)));
        if (!get) throw std::runtime_error(std::string("the stand-in FTD2XX.dll has no ") + entry);
        return *get();
    }
    sim::SimulatedModule& module;
};

// The wait ends once the reply is in, long before its deadline; sleeping the
// deadline out is only slower, so only the time tells.
TEST_F(D2xxTest, TheWaitForAReplyEndsOnceTheReplyIsIn) {
    std::string why;
    ASSERT_TRUE(driver.Load(why)) << why;
    ASSERT_EQ(dlg.OpenDevice(), 0);
    RealTimeModule late(std::chrono::milliseconds(50));
    ASSERT_EQ(link_test::WriteReadCommand(driver), FT_OK);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(driver.WaitForQueue(g_hDevice, kReplyLength, 2000), FT_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    DWORD waiting = 0;
    EXPECT_EQ(driver.FT_GetQueueStatus(g_hDevice, &waiting), FT_OK);
    EXPECT_EQ(waiting, kReplyLength);
}

TEST_F(D2xxTest, TheDeviceLinkOpensAndReadsThroughTheLoadedLibrary) {
    std::string why;
    ASSERT_TRUE(driver.Load(why)) << why;
    DWORD count = 0;
    ASSERT_EQ(driver.FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(dlg.OpenDevice(), 0);
    unsigned char reply[16] = {};
    ASSERT_TRUE(dlg.ReadChannels(reply));
    const unsigned char expected[16] = {0x03, 0xFF, 0, 0,   0x02, 0x00, 0xFF, 0xFF,
                                        0,    100,  0, 200, 0x01, 0x2C, 0x01, 0x90};
    EXPECT_EQ(std::vector<unsigned char>(reply, reply + 16),
              std::vector<unsigned char>(expected, expected + 16));
    dlg.CloseDevice();
    EXPECT_FALSE(dlg.m_deviceLink.IsOpen());
}

TEST_F(D2xxTest, FaultsOfTheModuleReachTheLinkThroughTheLibrary) {
    ASSERT_EQ(dlg.OpenDevice(), 0);
    unsigned char reply[16] = {};
    module.setReplyFault(sim::ReplyFault::Short, sim::FaultRepeat::Once);
    EXPECT_FALSE(dlg.ReadChannels(reply));
    EXPECT_TRUE(dlg.ReadChannels(reply));  // recovered at the next reading
    dlg.CloseDevice();
    module.setModulePresent(false);
    EXPECT_NE(dlg.OpenDevice(), 0);
}

TEST(D2xxMissing, SaysWhichDriverToInstallAndAnswersNoDevice) {
    win32::D2xxDriver driver("TelvanorNoSuchLibrary.dll");
    std::string why;
    EXPECT_FALSE(driver.Load(why));
    EXPECT_EQ(why, win32::D2xxMissingText("TelvanorNoSuchLibrary.dll"));
    EXPECT_NE(why.find("install FTDI's D2XX driver"), std::string::npos);
    DWORD count = 7;
    EXPECT_EQ(driver.FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(count, 0u);
    FT_HANDLE handle = nullptr;
    char description[] = "QYR-ZTK";
    EXPECT_EQ(driver.FT_OpenEx(description, FT_OPEN_BY_DESCRIPTION, &handle), FT_DEVICE_NOT_FOUND);
    // No handle came from it, so none is used.
    EXPECT_EQ(driver.FT_Close(handle), FT_INVALID_HANDLE);
}

// By bare name the library comes from system32 only: one dropped in the
// current folder or on PATH never runs.
TEST(D2xxPlanted, ALibraryInTheCurrentFolderOrOnPathIsNeverLoaded) {
    namespace fs = std::filesystem;
    const fs::path dir = MakeTempDir("telvanor-planted");
    const fs::path onPath = dir / "on-path";
    fs::create_directory(onPath);
    const fs::path marker = wintest::TestProgramFolder() + "\\TelvanorMarker.dll";
    fs::copy_file(marker, dir / "TelvanorPlanted.dll");
    fs::copy_file(marker, onPath / "TelvanorPlanted.dll");
    char cwd[MAX_PATH] = {}, path[32768] = {};
    GetCurrentDirectoryA(sizeof cwd, cwd);
    GetEnvironmentVariableA("PATH", path, sizeof path);
    {
        wintest::ScopedEnvironment ran("TELVANOR_TEST_MARKER", (dir / "ran").string());
        wintest::ScopedEnvironment searched("PATH", onPath.string() + ";" + path);
        SetCurrentDirectoryA(dir.string().c_str());
        win32::D2xxDriver driver("TelvanorPlanted.dll");
        std::string why;
        EXPECT_FALSE(driver.Load(why));
        EXPECT_EQ(why, win32::D2xxMissingText("TelvanorPlanted.dll"));
        SetCurrentDirectoryA(cwd);
    }
    EXPECT_FALSE(fs::exists(dir / "ran"));
    // The marker does run when it is named by its path, so its silence above means something.
    {
        wintest::ScopedEnvironment ran("TELVANOR_TEST_MARKER", (dir / "ran").string());
        win32::D2xxDriver driver((dir / "TelvanorPlanted.dll").string());
        std::string why;
        driver.Load(why);
    }
    EXPECT_TRUE(fs::exists(dir / "ran"));
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
