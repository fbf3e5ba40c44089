// Device-driver service, shaped like the D2XX calls the device link makes.
// Status 0 is success; the other codes are ours.
#pragma once

#include "platform/Clock.h"
#include "platform/Win32Types.h"

#include <optional>
#include <string>

using FT_HANDLE = void*;
using FT_STATUS = DWORD;

constexpr FT_STATUS FT_OK = 0;
constexpr FT_STATUS FT_INVALID_HANDLE = 1;
constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
constexpr FT_STATUS FT_IO_ERROR = 4;
constexpr FT_STATUS FT_INVALID_PARAMETER = 6;
constexpr FT_STATUS FT_NOT_SUPPORTED = 17;
constexpr FT_STATUS FT_OTHER_ERROR = 18;

constexpr DWORD FT_LIST_NUMBER_ONLY = 0x80000000;
constexpr DWORD FT_OPEN_BY_DESCRIPTION = 2;
constexpr DWORD FT_PURGE_RX = 1;
constexpr DWORD FT_PURGE_TX = 2;

namespace platform {

class DeviceDriver {
public:
    virtual ~DeviceDriver() = default;
    // With FT_LIST_NUMBER_ONLY: *static_cast<DWORD*>(arg1) = number of devices; arg2 unused.
    virtual FT_STATUS FT_ListDevices(void* arg1, void* arg2, DWORD flags) = 0;
    // With FT_OPEN_BY_DESCRIPTION: arg is the NUL-terminated description.
    virtual FT_STATUS FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* handle) = 0;
    virtual FT_STATUS FT_Purge(FT_HANDLE handle, DWORD mask) = 0;
    virtual FT_STATUS FT_SetTimeouts(FT_HANDLE handle, DWORD readTimeout, DWORD writeTimeout) = 0;
    virtual FT_STATUS FT_SetBaudRate(FT_HANDLE handle, DWORD baudRate) = 0;
    virtual FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, DWORD bytesToWrite, DWORD* bytesWritten) = 0;
    virtual FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes) = 0;
    virtual FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesReturned) = 0;
    virtual FT_STATUS FT_Close(FT_HANDLE handle) = 0;

    // Used only by the fast link. The chip's latency timer in ms; a driver
    // that cannot set it says so, and the link is then just slower.
    virtual FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, BYTE timerMs) {
        (void)handle;
        (void)timerMs;
        return FT_NOT_SUPPORTED;
    }
    // Blocks until at least `bytes` are in the receive queue or `timeoutMs`
    // has passed, whichever comes first, without spinning; the caller counts
    // the queue afterwards. A driver that cannot wait for data waits it all.
    virtual FT_STATUS WaitForQueue(FT_HANDLE handle, DWORD bytes, DWORD timeoutMs) {
        (void)handle;
        (void)bytes;
        platform::clock().Sleep(timeoutMs);
        return FT_OK;
    }

    // Used only by the channel actions, whose times run on the readings'
    // clock: the time a recording played back gives the reading last sent;
    // nothing for a live module, whose readings are timed as they come.
    virtual std::optional<Clock::duration> RecordedAt() { return std::nullopt; }

    // Used only by the status line, after an open failed: why the module
    // `description` cannot be used although it is there (a port this user may
    // not open, and the group or rule that lets them), in words a user can act
    // on; empty when nothing is plugged in or the driver cannot tell.
    virtual std::string ModuleProblem(const char* description) {
        (void)description;
        return {};
    }
};

DeviceDriver& deviceDriver();

}  // namespace platform
