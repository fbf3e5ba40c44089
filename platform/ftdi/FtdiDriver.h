// Device-driver service through libftdi1, for systems where the kernel's FTDI
// serial driver is not bound to the module. Cannot open by location.
#pragma once

#include "platform/DeviceDriver.h"
#include "platform/UsbString.h"

#include <memory>
#include <string>

namespace platform::ftdi {

// One opened FTDI device, as the driver uses it. Counts are bytes; a
// negative result is a failure of the device (gone, or refused).
class UsbPort {
public:
    virtual ~UsbPort() = default;
    // What has arrived, waiting at most `timeoutMs` for the first byte.
    virtual int read(unsigned char* buffer, int size, int timeoutMs) = 0;
    virtual int write(const unsigned char* buffer, int size, int timeoutMs) = 0;
    virtual bool purge(bool rx, bool tx) = 0;
    virtual bool setBaudRate(int baud) = 0;
    virtual bool setLatencyTimer(int ms) {
        (void)ms;
        return false;
    }
};

// The FTDI devices a system shows.
class UsbBus {
public:
    virtual ~UsbBus() = default;
    // Devices of USB vendor 0403; negative when the bus cannot be read.
    virtual int count() = 0;
    // The first device whose product string (byDescription) or serial number
    // is `name`, opened exclusively and set to raw 115200 8N1; null with a
    // D2XX status when there is none or it cannot be opened.
    virtual std::unique_ptr<UsbPort> open(const std::string& name, bool byDescription, FT_STATUS& status) = 0;
    // Why the module `description` is there but cannot be used; empty when
    // it is not there (the driver's ModuleProblem).
    virtual std::string problem(const char* description) {
        (void)description;
        return {};
    }
};

// Over libftdi1. `mayDetachKernelDriver`: whether opening may take a device
// from the kernel's serial driver (given back at close); only when the user
// asked for this backend by name, since another program may be using the port.
std::unique_ptr<DeviceDriver> createDriver(bool mayDetachKernelDriver);

// The driver over any bus (tests give it one of their own).
std::unique_ptr<DeviceDriver> createDriver(std::unique_ptr<UsbBus> bus);

// For choosing a driver: true when an FTDI device whose product string is
// `description` can be opened through libftdi1; otherwise `why` says what
// was looked for and what is wrong (not plugged in, or which group to join);
// `unusable` (when given) tells a module that is there from none.
bool moduleReachable(const char* description, std::string& why, bool* unusable = nullptr);

using platform::printableUsbString;

}  // namespace platform::ftdi
