// The link bench's two halves: what every platform measures the same way
// (bench_link.cpp: the main dialog's poll cycle over a driver, back to back,
// with the times of the command, the reply taken and the first key), and
// each platform's own links, processor time and cases (LinkPosix.cpp,
// LinkWin32.cpp), one of which is linked into each build.
#pragma once

#include "platform/DeviceDriver.h"

#include <string>
#include <vector>

namespace linkbench {

// Nanoseconds on the monotonic clock (CLOCK_MONOTONIC on Linux, which the
// module emulator's log also uses).
long long NowNs();

struct Samples {
    // Per reading; key 0 when it typed none.
    std::vector<long long> keyNs, writeNs, readNs;
    double cpuSeconds = 0, wallSeconds = 0;
};

// `readings` poll cycles of the main dialog back to back over `driver`, with
// `settings` (without its section line) as the settings file.
Samples Measure(platform::DeviceDriver& driver, const std::string& settings, int readings);

// The platform's side.
double CpuSeconds();
int Main(int argc, char** argv);

}  // namespace linkbench
