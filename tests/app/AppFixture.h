// The main dialog on the headless host with real components behind it: a
// real INI file in a temporary folder, the simulated module, the recording
// keyboard and the virtual clock, all writing to one trace.
#pragma once

#include "acquisition/DeviceLink.h"
#include "app/MainDialog.h"
#include "app/Resource.h"
#include "app/Resources.h"
#include "app/StatusLine.h"
#include "platform/Services.h"
#include "platform/headless/HeadlessHost.h"
#include "platform/ini/IniProfile.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/FakeDesktop.h"
#include "platform/sim/SimulatedModule.h"
#include "platform/sim/TraceKeyboard.h"
#include "tests/support/Services.h"
#include "tests/support/SettingsFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace apptest {

using namespace std::chrono_literals;

// Every write the system makes to the settings file, as "KEY=VALUE", on top
// of the real file.
class LoggingProfile : public platform::Profile {
public:
    UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                               const char* fileName) override {
        return ini.GetPrivateProfileIntA(section, key, defaultValue, fileName);
    }
    DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                   char* returned, DWORD size, const char* fileName) override {
        return ini.GetPrivateProfileStringA(section, key, defaultValue, returned, size, fileName);
    }
    BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                    const char* fileName) override {
        writes.push_back(std::string(key) + "=" + (value ? value : ""));
        return ini.WritePrivateProfileStringA(section, key, value, fileName);
    }
    DWORD GetPrivateProfileSectionNamesA(char* returned, DWORD size, const char* fileName) override {
        return ini.GetPrivateProfileSectionNamesA(returned, size, fileName);
    }
    DWORD GetPrivateProfileSectionA(const char* section, char* returned, DWORD size,
                                    const char* fileName) override {
        return ini.GetPrivateProfileSectionA(section, returned, size, fileName);
    }
    ini::IniProfile ini;
    std::vector<std::string> writes;
};

class AppTest : public ::testing::Test {
protected:
    AppTest() {
        app.m_pszProfileName = dir + "/Telvanor.INI";
        UseAppResources();
        module.setRaw({0, 0, 0, 0, 0, 0, 0, 0});
    }
    ~AppTest() override {
        if (dlg && dlg->m_hWnd) host.Destroy(*dlg);
        // The dialog's recording closes its file before the folder goes (Windows
        // removes no open file).
        dlg.reset();
    }

    void WriteSettings(const std::string& lines) { testsupport::WriteSettings(app.m_pszProfileName, lines); }
    std::string SettingsFile() const { return testsupport::ReadText(app.m_pszProfileName); }
    int Stored(const std::string& key, int fallback = -9999) {
        return static_cast<int>(profile.ini.GetPrivateProfileIntA("MyQYRZTKEmuAp", key.c_str(), fallback,
                                                                  app.m_pszProfileName.c_str()));
    }

    // With what the launcher's options would ask of the run.
    CMainDialog& Open(app::RunChoices choices = {}) {
        dlg.emplace();
        dlg->ChooseForRun(std::move(choices));
        host.Create(*dlg);
        return *dlg;
    }
    std::string Text(int id) { return dlg->GetControl(id)->text; }
    bool Checked(int id) { return dlg->GetControl(id)->checked; }
    const headless::HeadlessHost::Timer* PollTimer() { return host.findTimer(*dlg, POLL_TIMER_ID); }
    // The period of the poll timer, 0 when it does not run.
    unsigned Period() {
        const auto* t = PollTimer();
        return t ? t->periodMs : 0;
    }
    // Lines of the trace that are key strokes.
    std::vector<std::string> Keys() const {
        std::vector<std::string> keys;
        for (const auto& l : trace.lines)
            if (l.rfind("keybd_event", 0) == 0) keys.push_back(l);
        return keys;
    }

    testsupport::TempDir temp{"telvanor-app"};
    const std::string dir = temp.string();
    sim::MemoryTrace trace;
    sim::VirtualClock clock{&trace};
    sim::TraceKeyboard keyboard{trace};
    sim::SimulatedModule module;
    sim::FakeDesktop desktop;
    LoggingProfile profile;
    headless::HeadlessHost host;
    testsupport::Services services{clock, keyboard, module, desktop, profile, host};
    CWinApp app;
    std::optional<CMainDialog> dlg;
};

}  // namespace apptest
