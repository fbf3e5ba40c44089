// Device-driver service through FTDI's D2XX library, FTD2XX.dll, loaded at run
// time from system32 (never the current folder or PATH): the nine calls (and,
// for the fast link, FT_SetLatencyTimer and FT_SetEventNotification when the
// library has them) are looked up by name (our own declarations of their
// documented shapes; no FTDI file is used). Without the library every call
// answers "device not found", and the next FT_ListDevices or FT_OpenEx looks
// for it again, so the module is found once the driver is installed.
#pragma once

#include "platform/DeviceDriver.h"

#include <map>
#include <memory>
#include <string>

namespace win32 {

constexpr const char* kD2xxLibrary = "FTD2XX.dll";

class D2xxDriver : public platform::DeviceDriver {
public:
    // `library` by bare name is looked for in system32 only; a path names the file itself.
    explicit D2xxDriver(std::string library = kD2xxLibrary);
    ~D2xxDriver() override;
    D2xxDriver(const D2xxDriver&) = delete;
    D2xxDriver& operator=(const D2xxDriver&) = delete;

    // Loads the library if it is not loaded yet; false with `why` saying
    // which driver to install.
    bool Load(std::string& why);

    FT_STATUS FT_ListDevices(void* arg1, void* arg2, DWORD flags) override;
    FT_STATUS FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* handle) override;
    FT_STATUS FT_Purge(FT_HANDLE handle, DWORD mask) override;
    FT_STATUS FT_SetTimeouts(FT_HANDLE handle, DWORD readTimeout, DWORD writeTimeout) override;
    FT_STATUS FT_SetBaudRate(FT_HANDLE handle, DWORD baudRate) override;
    FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, DWORD bytesToWrite, DWORD* bytesWritten) override;
    FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes) override;
    FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesReturned) override;
    FT_STATUS FT_Close(FT_HANDLE handle) override;
    FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, BYTE timerMs) override;
    FT_STATUS WaitForQueue(FT_HANDLE handle, DWORD bytes, DWORD timeoutMs) override;
    // Without the library no module is ever found: the driver to install.
    std::string ModuleProblem(const char*) override {
        std::string why;
        return Load(why) ? std::string() : why;
    }

private:
    // The FT_ calls cannot carry a reason; ModuleProblem gives it when asked.
    bool Loaded() {
        std::string why;
        return Load(why);
    }
    struct Api;
    std::string library_;
    HMODULE module_ = nullptr;
    std::unique_ptr<Api> api_;
    std::map<FT_HANDLE, HANDLE> events_;  // the fast link's arrival events, one per open handle
};

// The line said when the library cannot be loaded.
std::string D2xxMissingText(const std::string& library);

}  // namespace win32
