// Device-driver service over a virtual COM port (the one FTDI's driver also
// gives the module), with the semantics of the Linux tty driver: the named
// port is the one device; opened exclusively; 115200 8N1, no flow control;
// FT_Purge is PurgeComm, the queue count ClearCommError's cbInQue. WaitForQueue
// reads the missing bytes with the deadline as the read's total timeout and
// keeps them at the head of the queue. A timeout of 0 means "do not wait";
// before FT_SetTimeouts each call waits at most a second. Handles are numbers
// never reused, so a closed one reaches nothing.
// Cannot: list ports or open by serial number.
#pragma once

#include "platform/DeviceDriver.h"

#include <memory>
#include <string>

namespace win32 {

// `port` is "COM3" or a full device path ("\\.\COM12").
std::unique_ptr<platform::DeviceDriver> createComDriver(const std::string& port);

// The device path CreateFile takes for "COMn" (any n): "\\.\COMn".
std::string ComDevicePath(const std::string& port);

// For --device=auto: the COM port whose description is `description` (the
// module's USB product string, as the bus reported it, or the device's
// description or friendly name), found through the Plug and Play records;
// empty when there is none.
std::string FindComPortByDescription(const char* description);

}  // namespace win32
