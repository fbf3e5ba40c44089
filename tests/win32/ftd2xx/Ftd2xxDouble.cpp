// A stand-in FTD2XX.dll for the tests: the D2XX entry points over the
// simulated module, so the d2xx driver's run-time loading and every call
// through it are tested without FTDI's library. TestModule() hands the test
// the module to configure.
#include "platform/Services.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/SimulatedModule.h"

namespace {

// The module's latencies run on a clock of this library's own.
sim::VirtualClock g_clock;
struct Install {
    Install() { platform::install<platform::Clock>(g_clock); }
} g_install;
sim::SimulatedModule g_module;

}  // namespace

#define EXPORT extern "C" __declspec(dllexport)

EXPORT sim::SimulatedModule* TestModule() { return &g_module; }

EXPORT FT_STATUS WINAPI FT_ListDevices(void* a, void* b, DWORD flags) { return g_module.FT_ListDevices(a, b, flags); }
EXPORT FT_STATUS WINAPI FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* h) { return g_module.FT_OpenEx(arg, flags, h); }
EXPORT FT_STATUS WINAPI FT_Purge(FT_HANDLE h, ULONG mask) { return g_module.FT_Purge(h, mask); }
EXPORT FT_STATUS WINAPI FT_SetTimeouts(FT_HANDLE h, ULONG r, ULONG w) { return g_module.FT_SetTimeouts(h, r, w); }
EXPORT FT_STATUS WINAPI FT_SetBaudRate(FT_HANDLE h, ULONG baud) { return g_module.FT_SetBaudRate(h, baud); }
EXPORT FT_STATUS WINAPI FT_Write(FT_HANDLE h, void* buf, DWORD n, DWORD* done) { return g_module.FT_Write(h, buf, n, done); }
EXPORT FT_STATUS WINAPI FT_GetQueueStatus(FT_HANDLE h, DWORD* rx) { return g_module.FT_GetQueueStatus(h, rx); }
EXPORT FT_STATUS WINAPI FT_Read(FT_HANDLE h, void* buf, DWORD n, DWORD* done) { return g_module.FT_Read(h, buf, n, done); }
EXPORT FT_STATUS WINAPI FT_Close(FT_HANDLE h) { return g_module.FT_Close(h); }
EXPORT FT_STATUS WINAPI FT_SetLatencyTimer(FT_HANDLE h, UCHAR ms) { return g_module.FT_SetLatencyTimer(h, ms); }
