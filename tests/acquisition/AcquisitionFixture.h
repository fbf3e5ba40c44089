// A main dialog on the headless host with the simulated module, the
// recording keyboard and the virtual clock writing one trace, and a real
// settings file in a temporary folder.
#pragma once

#include "acquisition/DeviceLink.h"
#include "app/MainDialog.h"
#include "app/Resource.h"
#include "platform/Afx.h"
#include "platform/Services.h"
#include "platform/headless/HeadlessHost.h"
#include "platform/ini/IniProfile.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/SimulatedModule.h"
#include "platform/sim/TraceKeyboard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class AcquisitionTest : public ::testing::Test {
protected:
    AcquisitionTest() {
        dir_ = std::filesystem::temp_directory_path() /
               ("telvanor-acq-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        app.m_pszProfileName = (dir_ / "Telvanor.INI").string();
    }
    ~AcquisitionTest() override { std::filesystem::remove_all(dir_); }

    void writeSettings(const std::string& text) {
        std::ofstream(app.m_pszProfileName, std::ios::binary) << text;
    }
    std::vector<std::string> takeTrace() {
        auto lines = trace.lines;
        trace.clear();
        return lines;
    }
    long long nowMs() { return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now()).count(); }
    void runMs(int ms) { host.RunFor(std::chrono::milliseconds(ms)); }
    // Raw values with one channel set.
    static sim::Reading only(int channel, std::uint16_t raw) {
        sim::Reading r{};
        r[channel - 1] = raw;
        return r;
    }

    std::filesystem::path dir_;
    sim::MemoryTrace trace;
    sim::TraceKeyboard keyboard{trace};
    sim::VirtualClock clock{&trace};
    sim::SimulatedModule module;
    ini::IniProfile profile;
    headless::HeadlessHost host;
    platform::ScopedService<platform::Keyboard> s1{keyboard};
    platform::ScopedService<platform::Clock> s2{clock};
    platform::ScopedService<platform::DeviceDriver> s3{module};
    platform::ScopedService<platform::Profile> s4{profile};
    platform::ScopedService<platform::DialogHost> s5{host};
    CWinApp app;
    CMainDialog dlg;
};
