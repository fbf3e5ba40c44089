// From the module's reply (or the read command) to the key, and the processor
// time of a reading, over each link a build has: the fixed 50 ms reply wait
// beside the fast link, with the whole device link and poll cycle in this
// process. The cases are the platform's (LinkPosix.cpp, LinkWin32.cpp).
// Figures only.
#include "bench/LinkBench.h"

#include "app/MainDialog.h"
#include "app/Resource.h"
#include "platform/Keyboard.h"
#include "platform/Services.h"
#include "platform/headless/HeadlessHost.h"
#include "platform/ini/IniProfile.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/UsLayout.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace linkbench {

long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// Notes the time of the first key event after each reading starts.
class TimingKeyboard : public platform::Keyboard {
public:
    void keybd_event(BYTE, BYTE, DWORD, ULONG_PTR) override {
        if (!first) first = NowNs();
    }
    SHORT VkKeyScanA(char c) override { return sim::UsVkKeyScan(c); }
    UINT MapVirtualKeyA(UINT code, UINT type) override { return sim::UsMapVirtualKey(code, type); }
    SHORT GetKeyState(int) override { return 0; }
    long long first = 0;
};

// Notes when each command went out and each reply was taken.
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
        lastWrite = NowNs();
        return s;
    }
    FT_STATUS FT_GetQueueStatus(FT_HANDLE h, DWORD* n) override { return d_.FT_GetQueueStatus(h, n); }
    FT_STATUS FT_Read(FT_HANDLE h, void* b, DWORD n, DWORD* r) override {
        const FT_STATUS s = d_.FT_Read(h, b, n, r);
        lastRead = NowNs();
        return s;
    }
    FT_STATUS FT_Close(FT_HANDLE h) override { return d_.FT_Close(h); }
    FT_STATUS FT_SetLatencyTimer(FT_HANDLE h, BYTE ms) override { return d_.FT_SetLatencyTimer(h, ms); }
    FT_STATUS WaitForQueue(FT_HANDLE h, DWORD n, DWORD ms) override { return d_.WaitForQueue(h, n, ms); }

private:
    platform::DeviceDriver& d_;
};

}  // namespace

Samples Measure(platform::DeviceDriver& driver, const std::string& settings, int readings) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("telvanor-bench-link-" + std::to_string(NowNs()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "Telvanor.INI";
    std::ofstream(file) << "[MyQYRZTKEmuAp]\n" << settings;

    Samples samples;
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
        const double cpuBefore = CpuSeconds();
        const long long wallBefore = NowNs();
        for (int i = 0; i < readings; ++i) {
            keyboard.first = 0;
            dlg.OnTimer(POLL_TIMER_ID);  // back to back: the period does not enter the figures
            samples.keyNs.push_back(keyboard.first);
            samples.writeNs.push_back(timed.lastWrite);
            samples.readNs.push_back(timed.lastRead);
        }
        samples.cpuSeconds = CpuSeconds() - cpuBefore;
        samples.wallSeconds = static_cast<double>(NowNs() - wallBefore) / 1e9;
        dlg.ClickRadio(IDC_STOP);
        dlg.CloseDevice();
        host.Destroy(dlg);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return samples;
}

}  // namespace linkbench

int main(int argc, char** argv) { return linkbench::Main(argc, argv); }
