// The record of the tty device driver: the module through the kernel's FTDI
// serial driver, found by its USB product string in sysfs ("tty"), or the
// terminal device named ("tty:PATH"). It cannot reach a module whose
// interface libftdi1 has taken from the kernel; ftdi does that.
#pragma once

#include "platform/Backend.h"
#include "platform/DeviceDriver.h"

namespace platform::tty {

extern const Backend<DeviceDriver> kDeviceBackend;

}  // namespace platform::tty
