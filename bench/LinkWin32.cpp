// The link bench's cases on Windows:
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
#include "bench/LinkBench.h"
#include "bench/Stats.h"
#include "platform/sim/SimulatedModule.h"
#include "platform/win32/ComDriver.h"
#include "platform/win32/D2xxDriver.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace linkbench {

double CpuSeconds() {
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    auto seconds = [](const FILETIME& f) {
        return static_cast<double>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) |
                                   f.dwLowDateTime) /
               1e7;
    };
    return seconds(kernel) + seconds(user);
}

namespace {

using bench::percentile;

void run(const char* name, platform::DeviceDriver& driver, bool fast, int readings) {
    const std::string settings = "QYRZTKEmuRate=10\nQYRZTKEmuFastLink=" + std::to_string(fast ? 1 : 0) +
                                 "\nQYRZTKEmuHiLo1=0\nQYRZTKEmuVolts1=2\nQYRZTKEmuKey1=120\n";
    const Samples s = Measure(driver, settings, readings);
    std::vector<double> ms, taken;
    for (int i = 0; i < readings; ++i) {
        if (!s.keyNs[i]) continue;
        ms.push_back(static_cast<double>(s.keyNs[i] - s.writeNs[i]) / 1e6);
        taken.push_back(static_cast<double>(s.readNs[i] - s.writeNs[i]) / 1e6);
    }
    if (ms.empty())
        std::printf("%-30s no reading typed a key\n", name);
    else
        std::printf(
            "%-30s command to key: median %6.2f ms, p99 %6.2f ms (%zu of %d readings typed); CPU %.0f us "
            "a reading\n",
            name, percentile(ms, 0.5), percentile(ms, 0.99), ms.size(), readings,
            s.cpuSeconds * 1e6 / readings);
    if (!taken.empty())
        std::printf("%-30s command to reply taken: median %6.2f ms, p99 %6.2f ms\n", "",
                    percentile(taken, 0.5), percentile(taken, 0.99));
    std::fflush(stdout);
}

}  // namespace

int Main(int argc, char** argv) {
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

}  // namespace linkbench
