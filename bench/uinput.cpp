// Key latency of the uinput keyboard, from inside the test VM (QEMU TCG, so
// slower than real hardware): keybd_event to the kernel's evdev event and to
// a reader; and, with the module as a USB device (usbip-module) and telvanor
// polling it, the module's reply to the key event it causes. Run on the host,
// it starts itself in the VM.
#include "bench/EvdevReader.h"
#include "platform/Keyboard.h"
#include "platform/uinput/UinputKeyboard.h"

#include <dirent.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

using bench::EvdevReader;
using bench::eventNs;
using bench::nowNs;

// Sorts a copy and indexes into it. With 10 samples the median is v[5] (the upper middle) and p90
// is v[9], which is also the maximum. An empty list prints "no samples".
void report(const char* what, std::vector<double> v, const char* unit) {
    if (v.empty()) {
        std::printf("%-44s no samples\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf("%-44s median %7.3f %s  p90 %7.3f %s  max %7.3f %s  (%zu samples)\n", what, v[v.size() / 2],
                unit, v[v.size() * 9 / 10], unit, v.back(), unit, v.size());
}

int strokes() {
    // Set before the keyboard is created, so xkbcommon resolves 'A' with a us layout whatever the
    // VM's default is.
    setenv("XKB_DEFAULT_LAYOUT", "us", 1);
    std::string why;
    auto keyboard = platform::uinput::createKeyboard(why);
    EvdevReader reader;
    if (!keyboard || !reader.open(2s)) {
        std::printf("no uinput keyboard: %s\n", why.c_str());
        return 1;
    }
    std::vector<double> toKernel, toReader;
    input_event ev;
    // Even i presses 'A' and odd i releases it. With 401 strokes and the first one skipped, 400
    // timed events remain.
    for (int i = 0; i < 401; ++i) {
        const long long t0 = nowNs();
        keyboard->keybd_event('A', 0,
                              (i % 2) ? KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP : KEYEVENTF_EXTENDEDKEY, 0);
        // A missed event ends the run with failure rather than pairing later events with the wrong
        // stroke.
        if (!reader.next(ev, 1000)) return 1;
        const long long t1 = nowNs();
        if (i == 0) continue;  // the first waits for desktops to see the new device
        // Nanosecond differences divided by 1000 give microseconds, matching the unit passed to
        // report.
        toKernel.push_back((eventNs(ev) - t0) / 1000.0);
        toReader.push_back((t1 - t0) / 1000.0);
    }
    report("keybd_event to the evdev event (kernel time)", toKernel, "us");
    report("keybd_event to a reader of the event", toReader, "us");
    return 0;
}

// Starts the USB module emulator and then telvanor, and records key presses on the uinput keyboard
// for 5 s. It then pairs each logged module reply with the first press after it and before the
// next reply. It fails when no pair is found.
int moduleToKey() {
    const std::string dir = "/tmp/bench-uinput";
    mkdir(dir.c_str(), 0700);
    const std::string settings = dir + "/telvanor.INI", log = dir + "/replies";
    {
        std::ofstream ini(settings);
        ini << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\n";
        for (int c = 2; c <= 8; ++c) ini << "QYRZTKEmuKey" << c << "=0\n";
    }
    int out[2];
    if (pipe(out) != 0) return 1;
    const pid_t module = fork();
    if (module == 0) {
        // The module's stdout goes into the pipe. Its first line must begin with "plugged" before
        // telvanor is started.
        dup2(out[1], 1);
        execl(USBIP_MODULE, USBIP_MODULE, "--values=1023,0,0,0,0,0,0,0", ("--log=" + log).c_str(), nullptr);
        _exit(127);
    }
    // The parent closes its write end so that fgets sees end of file, instead of blocking, if the
    // module exits without writing.
    close(out[1]);
    FILE* moduleOut = fdopen(out[0], "r");
    char line[128] = {};
    if (!std::fgets(line, sizeof line, moduleOut) || std::strncmp(line, "plugged", 7) != 0) {
        std::printf("the module did not plug in: %s\n", line);
        kill(module, SIGTERM);
        return 1;
    }
    // ftdi_sio makes the port a moment after the device is enumerated.
    for (int i = 0; i < 200 && access("/dev/ttyUSB0", F_OK) != 0; ++i) std::this_thread::sleep_for(10ms);
    const pid_t app = fork();
    if (app == 0) {
        setenv("XKB_DEFAULT_LAYOUT", "us", 1);
        execl(TELVANOR, TELVANOR, "--device=auto", "--keys=uinput", "--ui=none", "--run",
              ("--settings=" + settings).c_str(), nullptr);
        _exit(127);
    }
    EvdevReader reader;
    std::vector<long long> keys;
    // Waits up to 10 s for telvanor's keyboard to appear. If it never does, keys stays empty, no
    // latency is found, and the function returns 1.
    if (reader.open(10s)) {
        input_event ev;
        const long long end = nowNs() + 5000000000LL;
        while (nowNs() < end)
            if (reader.next(ev, 100) && ev.value == 1) keys.push_back(eventNs(ev));
    }
    kill(app, SIGTERM);
    waitpid(app, nullptr, 0);
    kill(module, SIGTERM);
    waitpid(module, nullptr, 0);
    std::vector<long long> replies;
    std::ifstream in(log);
    std::string word;
    long long t;
    while (in >> word >> t) replies.push_back(t);
    // Each tick: one reply, then the first key it makes (Shift for 'A').
    std::vector<double> latency;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        // LLONG_MAX lets the last reply pair with any later key.
        const long long next = i + 1 < replies.size() ? replies[i + 1] : LLONG_MAX;
        // keys is in arrival order, and therefore sorted, as upper_bound needs. A key stamped
        // exactly at the reply time is not counted.
        const auto k = std::upper_bound(keys.begin(), keys.end(), replies[i]);
        // For example, a reply at 1.000 s, the next at 1.100 s and a key at 1.052 s give 52 ms. A
        // tick whose first key comes after the next reply gives no sample.
        if (k != keys.end() && *k < next) latency.push_back((*k - replies[i]) / 1e6);
    }
    report("module reply to the uinput key event", latency, "ms");
    std::printf(
        "  (telvanor reads the reply 50 ms after sending the read command, as the module's protocol asks)\n");
    return latency.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // --in-vm marks the run inside the VM. The result is nonzero if either part failed.
    if (argc > 1 && std::strcmp(argv[1], "--in-vm") == 0) {
        std::printf("uinput keyboard in the test VM (QEMU TCG: slower than a real machine)\n");
        const int a = strokes();
        const int b = moduleToKey();
        return a || b;
    }
    // Flushed before execl, because the exec would discard anything still buffered.
    std::fflush(stdout);
    // On success, execl replaces this process and does not return. Reaching the next line means it
    // failed, and that is reported but still exits with 0.
    execl(RUN_IN_VM, RUN_IN_VM, "--timeout", "300", argv[0], "--in-vm", nullptr);
    std::printf("cannot start the test VM (%s): %s\n", RUN_IN_VM, std::strerror(errno));
    return 0;
}
