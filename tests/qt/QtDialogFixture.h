// The program's dialogs in the Qt host on Qt's offscreen platform, with the
// recording keyboard, the real clock, the simulated module (each suite sets
// its readings), the fake desktop and a real settings file in a temporary
// folder.
#pragma once

#include "app/EmulatorApp.h"
#include "app/Resources.h"
#include "platform/ini/IniProfile.h"
#include "platform/qt/QtHost.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/FakeDesktop.h"
#include "platform/sim/SimulatedModule.h"
#include "platform/sim/TraceKeyboard.h"
#include "tests/support/Services.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class QtDialogTest : public ::testing::Test {
protected:
    // One host for a suite, as the program has one for its run.
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::string why;
        g_host = qt::createQtHost(why).release();
        ASSERT_NE(g_host, nullptr) << why;
    }
    static void TearDownTestSuite() {
        delete g_host;
        g_host = nullptr;
    }

    QtDialogTest() {
        theApp.m_pszProfileName = (dir / "telvanor.ini").string();
        UseAppResources();
    }
    ~QtDialogTest() override { g_host->setModalListener(nullptr); }

    static inline qt::QtHost* g_host = nullptr;

    testsupport::TempDir temp{"telvanor-qt"};
    const std::filesystem::path dir = temp.path();
    sim::MemoryTrace keys;
    sim::TraceKeyboard keyboard{keys};
    sim::RealClock clock;
    sim::SimulatedModule module;
    sim::FakeDesktop desktop;
    ini::IniProfile profile;
    testsupport::Services services{keyboard, clock, module, desktop, profile, *g_host};
};
