// The benches that run in the test VM read telvanor's uinput keyboard back
// from evdev, with the kernel's CLOCK_MONOTONIC time of each event.
#pragma once

#include "platform/uinput/UinputKeyboard.h"

#include <dirent.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// Same clock as the event stamps once open() has set CLOCK_MONOTONIC, so the two can be subtracted
// directly.
inline long long nowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Microseconds scaled to nanoseconds: 2 s and 500 µs give 2000500000 ns.
inline long long eventNs(const input_event& e) {
    return e.input_event_sec * 1000000000LL + e.input_event_usec * 1000LL;
}

// telvanor's uinput keyboard, once it is there.
struct EvdevReader {
    // Both owned by the reader and released in the destructor; they stay null and -1 until open()
    // finds the device.
    libevdev* dev = nullptr;
    int fd = -1;
    EvdevReader() = default;
    EvdevReader(const EvdevReader&) = delete;
    EvdevReader& operator=(const EvdevReader&) = delete;
    ~EvdevReader() {
        if (dev) libevdev_free(dev);
        if (fd >= 0) close(fd);
    }
    // Rescans /dev/input every 5 ms until `limit` passes, because the uinput device may appear
    // only after the program under test starts; false if it never does.
    bool open(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (DIR* dir = opendir("/dev/input")) {
                while (dirent* e = readdir(dir)) {
                    // Only the eventN nodes are evdev devices.
                    if (std::strncmp(e->d_name, "event", 5) != 0) continue;
                    const int f =
                        ::open((std::string("/dev/input/") + e->d_name).c_str(), O_RDONLY | O_NONBLOCK);
                    libevdev* d = nullptr;
                    // A node that cannot be opened or read by libevdev, or has another name, is
                    // released and skipped.
                    if (f >= 0 && libevdev_new_from_fd(f, &d) == 0 &&
                        std::strcmp(libevdev_get_name(d), platform::uinput::kDeviceName) == 0) {
                        dev = d;
                        fd = f;
                        closedir(dir);
                        // The device is kept even if the clock cannot be set; only the result
                        // reports that.
                        return libevdev_set_clock_id(dev, CLOCK_MONOTONIC) == 0;
                    }
                    if (d) libevdev_free(d);
                    if (f >= 0) close(f);
                }
                closedir(dir);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // The next key event (not a repeat), waiting up to `ms`.
    bool next(input_event& ev, int ms) {
        const long long end = nowNs() + ms * 1000000LL;
        for (;;) {
            while (libevdev_next_event(dev, LIBEVDEV_READ_FLAG_NORMAL, &ev) == LIBEVDEV_READ_STATUS_SUCCESS)
                if (ev.type == EV_KEY && ev.value != 2) return true;
            if (!waitUntil(end)) return false;
        }
    }
    // Key presses until `endNs`.
    std::vector<long long> presses(long long endNs) {
        std::vector<long long> keys;
        input_event ev;
        for (;;) {
            int status;
            // Sync-status reads (positive) keep the loop going but are not counted; a negative
            // status, such as nothing pending, ends the drain.
            while ((status = libevdev_next_event(dev, LIBEVDEV_READ_FLAG_NORMAL, &ev)) >= 0)
                if (status == LIBEVDEV_READ_STATUS_SUCCESS && ev.type == EV_KEY && ev.value == 1)
                    keys.push_back(eventNs(ev));
            if (!waitUntil(endNs)) return keys;
        }
    }

private:
    // Until something can be read or `endNs` passes; false once it has.
    bool waitUntil(long long endNs) {
        const long long left = endNs - nowNs();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        // The +1 ms keeps a remainder under a millisecond from becoming poll(0) and spinning:
        // 400000 ns left gives 1 ms. A timeout still returns true, and the next call sees the
        // deadline passed.
        poll(&p, 1, static_cast<int>(left / 1000000) + 1);
        return true;
    }
};

}  // namespace bench
