// The record of the ftdi device driver: the module through libftdi1, loaded
// at its first call, for a system whose kernel has no FTDI serial driver
// bound to it. Only when named does it take the device from that driver. In a
// build without libftdi1 the record is empty and the launcher's lists leave
// it out.
#pragma once

#include "platform/Backend.h"
#include "platform/DeviceDriver.h"

namespace platform::ftdi {

#ifdef TELVANOR_HAVE_FTDI
extern const Backend<DeviceDriver> kDeviceBackend;
#else
inline constexpr Backend<DeviceDriver> kDeviceBackend{};
#endif

}  // namespace platform::ftdi
