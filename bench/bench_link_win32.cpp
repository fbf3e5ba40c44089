// From the read command to the key on the Windows build's links, the fixed
// 50 ms reply wait beside the fast link, with the whole device link and poll
// cycle in this process:
//   d2xx LIBRARY  our stand-in FTD2XX.dll over the simulated module on the
//                 real clock, each reply held for the chip's latency timer
//                 (16 ms until the link sets it) and its receive event set
//                 once the reply is in;
//   com COMn      the COM port, mapped by Wine onto the module emulator's
//                 pseudo-terminal with an FT232's timing (tools/bench-windows.sh).
// The module answers the moment the command is in, so the time from the
// written command to the first key event is the reply-to-key time plus the
// command's way to the module. Run under Wine, the figures are Wine's.
//   bench_link_win32 d2xx LIBRARY | com PORT [READINGS]   (default 200)
#include "app/MainDialog.h"
#include "app/Resource.h"
#include "bench/Stats.h"
#include "platform/Keyboard.h"
#include "platform/Services.h"
#include "platform/headless/HeadlessHost.h"
#include "platform/ini/IniProfile.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/SimulatedModule.h"
#include "platform/sim/UsLayout.h"
#include "platform/win32/ComDriver.h"
#include "platform/win32/D2xxDriver.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class TimingKeyboard : public platform::Keyboard {
public:
    void keybd_event(BYTE, BYTE, DWORD, ULONG_PTR) override {
        if (!first) first = nowNs();
    }
    SHORT VkKeyScanA(char c) override { return sim::UsVkKeyScan(c); }
    UINT MapVirtualKeyA(UINT code, UINT type) override { return sim::UsMapVirtualKey(code, type); }
    SHORT GetKeyState(int) override { return 0; }
    long long first = 0;
};

// Notes when each command went out.
class WriteTimes : public platform::DeviceDriver {
public:
    explicit WriteTimes(platform::DeviceDriver& d) : d_(d) {}
    long long lastWrite = 0, lastRead = 0;
    FT_STATUS FT_ListDevices(void* a, void* b, DWORD f) override { return d_.FT_ListDevices(a, b, f); }
    FT_STATUS FT_OpenEx(void* a, DWORD f, FT_HANDLE* h) override { return d_.FT_OpenEx(a, f, h); }
    FT_STATUS FT_Purge(FT_HANDLE h, DWORD m) override { return d_.FT_Purge(h, m); }
    FT_STATUS FT_SetTimeouts(FT_HANDLE h, DWORD r, DWORD w) override { return d_.FT_SetTimeouts(h, r, w); }
    FT_STATUS FT_SetBaudRate(FT_HANDLE h, DWORD b) override { return d_.FT_SetBaudRate(h, b); }
    FT_STATUS FT_Write(FT_HANDLE h, void* b, DWORD n, DWORD* w) override {
        const FT_STATUS s = d_.FT_Write(h, b, n, w);
        lastWrite = nowNs();
        return s;
    }
    FT_STATUS FT_GetQueueStatus(FT_HANDLE h, DWORD* n) override { return d_.FT_GetQueueStatus(h, n); }
    FT_STATUS FT_Read(FT_HANDLE h, void* b, DWORD n, DWORD* r) override {
        const FT_STATUS s = d_.FT_Read(h, b, n, r);
        lastRead = nowNs();
        return s;
    }
    FT_STATUS FT_Close(FT_HANDLE h) override { return d_.FT_Close(h); }
    FT_STATUS FT_SetLatencyTimer(FT_HANDLE h, BYTE ms) override { return d_.FT_SetLatencyTimer(h, ms); }
    FT_STATUS WaitForQueue(FT_HANDLE h, DWORD n, DWORD ms) override { return d_.WaitForQueue(h, n, ms); }

private:
    platform::DeviceDriver& d_;
};

using bench::percentile;

double cpuSeconds() {
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    auto seconds = [](const FILETIME& f) {
        return static_cast<double>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) |
                                   f.dwLowDateTime) /
               1e7;
    };
    return seconds(kernel) + seconds(user);
}

void run(const char* name, platform::DeviceDriver& driver, bool fast, int readings) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("telvanor-bench-link-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "Telvanor.INI";
    {
        std::ofstream out(file);
        out << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\nQYRZTKEmuFastLink=" << (fast ? 1 : 0) << "\n";
        out << "QYRZTKEmuHiLo1=0\nQYRZTKEmuVolts1=2\nQYRZTKEmuKey1=120\n";
    }
    WriteTimes timed(driver);
    sim::RealClock clock;
    TimingKeyboard keyboard;
    ini::IniProfile profile;
    headless::HeadlessHost host;
    platform::ScopedService<platform::Clock> s1(clock);
    platform::ScopedService<platform::Keyboard> s2(keyboard);
    platform::ScopedService<platform::DeviceDriver> s3(timed);
    platform::ScopedService<platform::Profile> s4(profile);
    platform::ScopedService<platform::DialogHost> s5(host);
    {
        CWinApp app;
        app.m_pszProfileName = file.string();
        CMainDialog dlg;
        host.Create(dlg);
        dlg.ClickRadio(IDC_RUN);
        std::vector<double> ms, taken;
        const double cpuBefore = cpuSeconds();
        for (int i = 0; i < readings; ++i) {
            keyboard.first = 0;
            dlg.OnTimer(POLL_TIMER_ID);  // back to back: the period does not enter the figure
            if (!keyboard.first) continue;
            ms.push_back(static_cast<double>(keyboard.first - timed.lastWrite) / 1e6);
            taken.push_back(static_cast<double>(timed.lastRead - timed.lastWrite) / 1e6);
        }
        const double cpu = cpuSeconds() - cpuBefore;
        dlg.CloseDevice();
        host.Destroy(dlg);
        if (ms.empty())
            std::printf("%-30s no reading typed a key\n", name);
        else
            std::printf(
                "%-30s command to key: median %6.2f ms, p99 %6.2f ms (%zu of %d readings typed); CPU %.0f us "
                "a reading\n",
                name, percentile(ms, 0.5), percentile(ms, 0.99), ms.size(), readings, cpu * 1e6 / readings);
        if (!taken.empty())
            std::printf("%-30s command to reply taken: median %6.2f ms, p99 %6.2f ms\n", "",
                        percentile(taken, 0.5), percentile(taken, 0.99));
        std::fflush(stdout);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
    const int readings = argc > 3 ? std::atoi(argv[3]) : 200;
    if (argc < 3 || readings <= 0 ||
        (std::strcmp(argv[1], "d2xx") != 0 && std::strcmp(argv[1], "com") != 0)) {
        std::fprintf(stderr, "usage: bench_link_win32 d2xx LIBRARY | com PORT [READINGS]\n");
        return 2;
    }
    if (std::strcmp(argv[1], "d2xx") == 0) {
        win32::D2xxDriver driver(argv[2]);
        std::string why;
        if (!driver.Load(why)) {
            std::printf("bench_link_win32 d2xx skipped: %s\n", why.c_str());
            return 0;
        }
        HMODULE library = LoadLibraryA(argv[2]);  // the one the driver loaded
        auto realTime = library ? reinterpret_cast<sim::SimulatedModule* (*)()>(reinterpret_cast<void*>(
                                      GetProcAddress(library, "TestModuleOnRealClock")))
                                : nullptr;
        if (!realTime) {
            std::printf("bench_link_win32 d2xx skipped: %s is not our stand-in library\n", argv[2]);
            return 0;
        }
        sim::SimulatedModule& module = *realTime();
        module.setRaw({1023, 0, 0, 0, 0, 0, 0, 0});
        std::printf(
            "D2XX through the stand-in FTD2XX.dll, the reply held for the chip's latency timer, %d readings "
            "each\n",
            readings);
        run("fixed wait, chip timer 16 ms", driver, false, readings);
        run("fast link, chip timer 1 ms", driver, true, readings);
        return 0;
    }
    // com-port.sh runs test programs, and takes one whose GoogleTest has not
    // let go of this file within a minute for a Wine that never got going.
    if (const char* file = std::getenv("TEST_PREMATURE_EXIT_FILE")) std::remove(file);
    auto driver = win32::createComDriver(argv[2]);
    std::printf("COM port %s onto the module emulator with an FT232's timing, %d readings each\n", argv[2],
                readings);
    run("fixed wait", *driver, false, readings);
    run("fast link", *driver, true, readings);
    return 0;
}
