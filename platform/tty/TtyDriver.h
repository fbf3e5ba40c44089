// Device-driver service over the kernel's FTDI serial driver (ftdi_sio).
// Cannot open by location, or reach a module libftdi1 has taken from the kernel.
#pragma once

#include "platform/DeviceDriver.h"

#include <memory>
#include <string>

namespace platform::tty {

// Where the driver looks; tests point these at a tree of their own.
struct Places {
    std::string sysfs = "/sys";
    std::string dev = "/dev";
};

// The FTDI USB serial ports that sysfs shows (USB vendor 0403), each known
// by its USB product string.
std::unique_ptr<DeviceDriver> createDriver(const Places& places = {});

// `path` (a pseudo-terminal, an unusual set-up) as the one device the driver
// sees, whatever description it is asked to open.
std::unique_ptr<DeviceDriver> createDriverFor(const std::string& path);

// For choosing a driver: true when a port whose product string is
// `description` is there and this process may open it. Otherwise `why` says
// what was looked for and what is wrong: nothing plugged in, or a port this
// user may not open and the group to join.
bool moduleReachable(const char* description, std::string& why, const Places& places = {});

// For a path named by the user: true when it is a terminal device; otherwise
// `why` says what it is instead. Nothing else is ever opened as a port, so
// nothing is written into a file that is not one.
bool isTerminalDevice(const std::string& path, std::string& why);

}  // namespace platform::tty
