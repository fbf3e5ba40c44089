// The main dialog on the Win32 host under Wine, driven from another thread
// the way a user drives it, with the simulated module, a recording keyboard,
// a real settings file in a folder of its own and the real desktop behind it.
// `TestClock`: the virtual clock for the dialog's own timing, the real one
// where painting and timers must run by themselves.
#pragma once

#include "app/EmulatorApp.h"
#include "app/MainDialog.h"
#include "app/Resources.h"
#include "platform/ini/IniProfile.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/SimulatedModule.h"
#include "platform/sim/Trace.h"
#include "platform/sim/TraceKeyboard.h"
#include "platform/win32/Win32Desktop.h"
#include "platform/win32/Win32Host.h"
#include "tests/support/Services.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace wintest {

constexpr const char* kMainCaption = "Telvanor Keyboard Emuator";

template <class F>
bool WaitFor(F f, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    return testsupport::WaitFor(f, timeout, std::chrono::milliseconds(10));
}

inline std::string Text(HWND window) {
    char text[512] = {};
    SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

template <class TestClock>
class MainDialogFixture : public ::testing::Test {
protected:
    explicit MainDialogFixture(const char* folder) : dir(MakeTempDir(folder)) {
        theApp.m_pszProfileName = dir + "/Telvanor.INI";
        UseAppResources();
    }
    ~MainDialogFixture() override { std::filesystem::remove_all(dir); }

    void WriteSettings(const std::string& lines) {
        std::ofstream(theApp.m_pszProfileName) << "[MyQYRZTKEmuAp]\n" << lines;
    }
    std::string Settings() const {
        std::ifstream in(theApp.m_pszProfileName);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Shows `dlg`; `user` acts on its window from another thread once the
    // modal loop runs, and must end it. Returns DoModal's result.
    INT_PTR RunDialog(CMainDialog& dlg, const std::function<void(HWND)>& user) {
        std::atomic<HWND> shown{nullptr};
        std::thread driver([&] {
            if (!WaitFor([&] { return (shown = FindWindowA(nullptr, kMainCaption)) != nullptr; })) {
                ADD_FAILURE() << "the dialog did not appear";
                return;
            }
            // Answered only once WM_INITDIALOG is over and the modal loop runs.
            SendMessageA(shown, WM_NULL, 0, 0);
            user(shown);
        });
        const INT_PTR result = dlg.DoModal();
        driver.join();
        return result;
    }

    std::string dir;
    sim::MemoryTrace trace;
    TestClock clock;
    sim::TraceKeyboard keyboard{trace};
    sim::SimulatedModule module;
    ini::IniProfile profile;
    std::unique_ptr<platform::Desktop> desktop = win32::createDesktop();
    win32::Win32Host host;
    testsupport::Services services{clock, keyboard, module, profile, *desktop, host};
};

}  // namespace wintest
