// The real clock on Windows: Sleep is the system's own, at the finest timer
// resolution the system offers (timeBeginPeriod(1)), and a wait idles on an
// auto-reset event that wake() sets from any thread, such as the console's
// control handler.
#ifdef _WIN32

#include "platform/Report.h"
#include "platform/sim/Clocks.h"
#include "platform/win32/SystemLibrary.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace sim {

namespace {

// From winmm.dll in system32, found at run time: imported, winmm (not one of
// the system's known DLLs) would be taken from beside the program first.
using PeriodCall = UINT(WINAPI*)(UINT);
PeriodCall TimerPeriodCall(const char* name) {
    static const HMODULE winmm = win32::LoadSystemLibrary(L"winmm.dll");
    return winmm ? reinterpret_cast<PeriodCall>(reinterpret_cast<void*>(GetProcAddress(winmm, name)))
                 : nullptr;
}

}  // namespace

RealClock::RealClock(Trace* trace) : trace_(trace) {
    wakeEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!wakeEvent_) {
        platform::report("cannot create the clock's wake event (error " + std::to_string(GetLastError()) +
                         ")");
        std::abort();
    }
    if (auto begin = TimerPeriodCall("timeBeginPeriod")) begin(1);
}

RealClock::~RealClock() {
    if (auto end = TimerPeriodCall("timeEndPeriod")) end(1);
    CloseHandle(wakeEvent_);
}

void RealClock::Sleep(DWORD milliseconds) {
    if (trace_) trace_->line("Sleep " + std::to_string(milliseconds));
    ::Sleep(milliseconds);
}

RealClock::duration RealClock::now() {
    return std::chrono::duration_cast<duration>(std::chrono::steady_clock::now().time_since_epoch());
}

void RealClock::waitUntil(duration deadline) {
    for (;;) {
        const duration left = deadline - now();
        if (left <= duration::zero()) return;
        // Whole milliseconds, rounded up, so the wait never ends early.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        const DWORD timeout = ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
        if (WaitForSingleObject(wakeEvent_, timeout) == WAIT_OBJECT_0) return;
    }
}

void RealClock::wake() { SetEvent(wakeEvent_); }

}  // namespace sim

#endif
