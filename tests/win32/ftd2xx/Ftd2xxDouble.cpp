// A stand-in FTD2XX.dll for the tests: the D2XX entry points over the
// simulated module, so the d2xx driver's run-time loading and every call
// through it are tested without FTDI's library. TestModule() hands the test
// the module to configure; TestModuleOnRealClock() does the same for a
// benchmark, with the module's time the real one and each reply held for
// the chip's latency timer, and TestModuleOnOwnClock() ends that.
#include "platform/Services.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/SimulatedModule.h"

#include <windows.h>

#include <mutex>

namespace {

// The module's latencies run on a clock of this library's own.
sim::VirtualClock g_clock;
struct Install {
    Install() { platform::install<platform::Clock>(g_clock); }
} g_install;
sim::SimulatedModule g_module;

// The receive event (FT_EVENT_RXCHAR), set as FTDI's driver sets it: once
// bytes have come in. A reply not in yet is looked at again each millisecond
// on the timer queue's thread, one timer at a time.
HANDLE g_rxEvent = nullptr;
HANDLE g_timerQueue = nullptr;
HANDLE g_timer = nullptr;
std::mutex g_eventMutex;

void CALLBACK SignalWhenIn(void*, BOOLEAN) {
    std::lock_guard<std::mutex> lock(g_eventMutex);
    if (g_timer) DeleteTimerQueueTimer(g_timerQueue, g_timer, nullptr);  // done with; never blocks
    g_timer = nullptr;
    DWORD visible = 0;
    if (!g_rxEvent || g_module.FT_GetQueueStatus(g_module.handle(), &visible) != FT_OK) return;
    if (visible > 0) SetEvent(g_rxEvent);
    if (visible < g_module.bytesPending())
        CreateTimerQueueTimer(&g_timer, g_timerQueue, SignalWhenIn, nullptr, 1, 0, WT_EXECUTEONLYONCE);
}

}  // namespace

#define EXPORT extern "C" __declspec(dllexport)

EXPORT sim::SimulatedModule* TestModule() { return &g_module; }

EXPORT sim::SimulatedModule* TestModuleOnRealClock() {
    static sim::RealClock clock;
    platform::install<platform::Clock>(clock);
    g_module.setChipTimer(true);
    return &g_module;
}
// Back to the library's own clock, for the tests after one on the real one.
EXPORT sim::SimulatedModule* TestModuleOnOwnClock() {
    platform::install<platform::Clock>(g_clock);
    g_module.setChipTimer(false);
    return &g_module;
}

EXPORT FT_STATUS WINAPI FT_ListDevices(void* a, void* b, DWORD flags) {
    return g_module.FT_ListDevices(a, b, flags);
}
EXPORT FT_STATUS WINAPI FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* h) {
    return g_module.FT_OpenEx(arg, flags, h);
}
EXPORT FT_STATUS WINAPI FT_Purge(FT_HANDLE h, ULONG mask) { return g_module.FT_Purge(h, mask); }
EXPORT FT_STATUS WINAPI FT_SetTimeouts(FT_HANDLE h, ULONG r, ULONG w) {
    return g_module.FT_SetTimeouts(h, r, w);
}
EXPORT FT_STATUS WINAPI FT_SetBaudRate(FT_HANDLE h, ULONG baud) { return g_module.FT_SetBaudRate(h, baud); }
EXPORT FT_STATUS WINAPI FT_Write(FT_HANDLE h, void* buf, DWORD n, DWORD* done) {
    const FT_STATUS s = g_module.FT_Write(h, buf, n, done);
    if (s == FT_OK) SignalWhenIn(nullptr, FALSE);
    return s;
}
EXPORT FT_STATUS WINAPI FT_GetQueueStatus(FT_HANDLE h, DWORD* rx) {
    return g_module.FT_GetQueueStatus(h, rx);
}
EXPORT FT_STATUS WINAPI FT_Read(FT_HANDLE h, void* buf, DWORD n, DWORD* done) {
    return g_module.FT_Read(h, buf, n, done);
}
EXPORT FT_STATUS WINAPI FT_Close(FT_HANDLE h) { return g_module.FT_Close(h); }
EXPORT FT_STATUS WINAPI FT_SetLatencyTimer(FT_HANDLE h, UCHAR ms) {
    return g_module.FT_SetLatencyTimer(h, ms);
}
EXPORT FT_STATUS WINAPI FT_SetEventNotification(FT_HANDLE h, DWORD mask, void* event) {
    if (h != g_module.handle() || !g_module.isOpen()) return FT_INVALID_HANDLE;
    {
        std::lock_guard<std::mutex> lock(g_eventMutex);
        if (!g_timerQueue) g_timerQueue = CreateTimerQueue();
        g_rxEvent = (mask & 1) ? static_cast<HANDLE>(event) : nullptr;
    }
    // A reply already on its way is signalled when it comes, as FTDI's driver does.
    SignalWhenIn(nullptr, FALSE);
    return FT_OK;
}
