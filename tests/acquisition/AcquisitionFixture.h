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
#include "tests/support/Services.h"
#include "tests/support/SettingsFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

class AcquisitionTest : public ::testing::Test {
protected:
    AcquisitionTest() { app.m_pszProfileName = (dir_ / "Telvanor.INI").string(); }

    void writeSettings(const std::string& text) { testsupport::WriteBytes(app.m_pszProfileName, text); }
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

    testsupport::TempDir dir_{"telvanor-acq"};
    sim::MemoryTrace trace;
    sim::TraceKeyboard keyboard{trace};
    sim::VirtualClock clock{&trace};
    sim::SimulatedModule module;
    ini::IniProfile profile;
    headless::HeadlessHost host;
    testsupport::Services services{keyboard, clock, module, profile, host};
    CWinApp app;
    CMainDialog dlg;
};
