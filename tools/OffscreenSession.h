// What an offscreen Qt run of the main dialog stands on: a recording keyboard,
// the real clock, the simulated module, a fake desktop, a settings file in a
// folder of its own, and the Qt host, all installed. For the README's picture
// and the Qt timer benchmark.
#pragma once

#include "app/EmulatorApp.h"
#include "app/Resources.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/DeviceDriver.h"
#include "platform/Keyboard.h"
#include "platform/Profile.h"
#include "platform/Services.h"
#include "platform/ini/IniProfile.h"
#include "platform/qt/QtHost.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/FakeDesktop.h"
#include "platform/sim/SimulatedModule.h"
#include "platform/sim/TraceKeyboard.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

class OffscreenSession {
public:
    // `program` names the caller in messages and in the settings folder.
    explicit OffscreenSession(const std::string& program)
        : dir(std::filesystem::temp_directory_path() / (program + "-" + std::to_string(::getpid()))) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform::install<platform::Keyboard>(keyboard);
        platform::install<platform::Clock>(clock);
        platform::install<platform::DeviceDriver>(module);
        platform::install<platform::Desktop>(desktop);
        platform::install<platform::Profile>(profile);
        std::string why;
        host = qt::createQtHost(why);
        if (!host) {
            std::fprintf(stderr, "%s: %s\n", program.c_str(), why.c_str());
            return;
        }
        platform::install<platform::DialogHost>(*host);
        std::filesystem::create_directories(dir);
        theApp.m_pszProfileName = (dir / "telvanor.INI").string();
        UseAppResources();
    }
    ~OffscreenSession() { std::filesystem::remove_all(dir); }
    OffscreenSession(const OffscreenSession&) = delete;
    OffscreenSession& operator=(const OffscreenSession&) = delete;

    bool ready() const { return host != nullptr; }

    sim::MemoryTrace keys;
    sim::TraceKeyboard keyboard{keys};
    sim::RealClock clock;
    sim::SimulatedModule module;
    sim::FakeDesktop desktop;
    ini::IniProfile profile;
    std::unique_ptr<qt::QtHost> host;
    const std::filesystem::path dir;
};
