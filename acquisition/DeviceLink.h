// The device link: the one handle to the input module and its protocol.
#pragma once

#include "platform/DeviceDriver.h"

class FastLink;

extern FT_HANDLE g_hDevice;

inline constexpr const char* kModuleDescription = "QYR-ZTK";
inline constexpr unsigned char kPresenceQuery = 0x27;
inline constexpr unsigned char kPresenceAnswer = 0x51;  // "Q"
inline constexpr unsigned char kReadCommand[9] = {0x5C, 0x5A, 0x58, 0x43, 0x56, 0x42, 0x4E, 0x4D, 0x2C};
inline constexpr DWORD kReplyLength = 16;
inline constexpr DWORD kReplyWaitMs = 50;

// OpenDevice results.
inline constexpr int kOpenOk = 0;
inline constexpr int kOpenFailed = 1;
inline constexpr int kOpenNoAnswer = 2;
inline constexpr int kOpenNoDevices = 3;
inline constexpr int kOpenListFailed = 4;

// The exchanges behind the main dialog's device operations, and whether
// g_hDevice is open now, so that no driver call is ever made on a closed or
// never-opened handle. The dialog that owns it is the only user of the
// handle; a new dialog starts with the link closed.
class DeviceLink {
public:
    explicit DeviceLink(const FastLink& fastLink) : fastLink_(fastLink) {}
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // Lists, opens, sets up and asks for presence; the caller arms its poll
    // timer on kOpenOk.
    int Open();
    int Ping();
    bool Read(unsigned char* buffer);  // 16 bytes, untouched on failure
    void Close();
    bool IsOpen() const { return open_; }

private:
    bool Exchange(const unsigned char* request, DWORD requestLength, unsigned char* reply, DWORD replyLength);

    const FastLink& fastLink_;
    bool open_ = false;
};
