#include "acquisition/DeviceLink.h"

#include "acquisition/FastLink.h"
#include "platform/Clock.h"

#include <cstdint>
#include <cstring>

FT_HANDLE g_hDevice = nullptr;

// Every request goes out in one write, then the module gets a fixed time to
// answer completely (the fast link takes the reply once whole, within it);
// only a reply of exactly the expected length is read.
// The receive queue is emptied first, so a late, short or long reply costs
// one reading instead of wedging every later one.
bool DeviceLink::Exchange(const unsigned char* request, DWORD requestLength, unsigned char* reply,
                          DWORD replyLength) {
    auto& driver = platform::deviceDriver();
    driver.FT_Purge(g_hDevice, FT_PURGE_RX);
    DWORD written = 0;
    driver.FT_Write(g_hDevice, const_cast<unsigned char*>(request), requestLength, &written);
    if (!fastLink_.AwaitReply(g_hDevice, replyLength, kReplyWaitMs)) platform::clock().Sleep(kReplyWaitMs);
    DWORD waiting = 0;
    if (driver.FT_GetQueueStatus(g_hDevice, &waiting) != FT_OK) return false;  // count undefined
    if (waiting != replyLength) return false;
    DWORD got = 0;
    if (driver.FT_Read(g_hDevice, reply, replyLength, &got) != FT_OK || got != replyLength) return false;
    return true;
}

int DeviceLink::Open() {
    auto& driver = platform::deviceDriver();
    DWORD count = 0;
    if (driver.FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY) != FT_OK) return kOpenListFailed;
    if (static_cast<std::int32_t>(count) <= 0) return kOpenNoDevices;

    // Opened into a local first: a refused repeated open (Run while the
    // start-up open still holds the module) must leave that handle usable.
    FT_HANDLE handle = nullptr;
    if (driver.FT_OpenEx(const_cast<char*>(kModuleDescription), FT_OPEN_BY_DESCRIPTION, &handle) != FT_OK)
        return kOpenFailed;
    if (open_ && handle != g_hDevice) driver.FT_Close(g_hDevice);  // never leak the old one
    g_hDevice = handle;
    open_ = true;

    driver.FT_Purge(g_hDevice, FT_PURGE_RX);
    driver.FT_SetTimeouts(g_hDevice, 100, 100);
    driver.FT_SetBaudRate(g_hDevice, 115200);
    fastLink_.Tune(g_hDevice);
    if (Ping() != 0) return kOpenNoAnswer;  // the module stays open until Stop
    return kOpenOk;
}

int DeviceLink::Ping() {
    if (!open_) return 1;
    unsigned char answer = 0;
    if (!Exchange(&kPresenceQuery, 1, &answer, 1)) return 1;
    return answer == kPresenceAnswer ? 0 : 1;
}

bool DeviceLink::Read(unsigned char* buffer) {
    if (!open_) return false;
    unsigned char reply[kReplyLength];
    if (!Exchange(kReadCommand, sizeof kReadCommand, reply, kReplyLength)) return false;
    std::memcpy(buffer, reply, kReplyLength);  // the caller's buffer is untouched on failure
    return true;
}

void DeviceLink::Close() {
    if (!open_) return;
    platform::deviceDriver().FT_Close(g_hDevice);
    open_ = false;
}
