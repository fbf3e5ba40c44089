// D2XX device driver. Implements: the nine calls by FTD2XX.dll's own entries,
// FT_SetLatencyTimer and WaitForQueue (woken by FT_SetEventNotification) where
// the library has them, 1 ms naps where it lacks notification.
// Cannot: do anything without the library: every call then answers "device
// not found" and the next look loads it again.
#include "platform/win32/D2xxDriver.h"

#include "platform/win32/SystemLibrary.h"

#include <vector>

namespace win32 {

// The nine entry points, as FTD2XX.dll exports them (ULONG and DWORD are both
// 32 bits on Windows; x64 has one calling convention).
struct D2xxDriver::Api {
    FT_STATUS(WINAPI* ListDevices)(void*, void*, DWORD);
    FT_STATUS(WINAPI* OpenEx)(void*, DWORD, FT_HANDLE*);
    FT_STATUS(WINAPI* Purge)(FT_HANDLE, ULONG);
    FT_STATUS(WINAPI* SetTimeouts)(FT_HANDLE, ULONG, ULONG);
    FT_STATUS(WINAPI* SetBaudRate)(FT_HANDLE, ULONG);
    FT_STATUS(WINAPI* Write)(FT_HANDLE, void*, DWORD, DWORD*);
    FT_STATUS(WINAPI* GetQueueStatus)(FT_HANDLE, DWORD*);
    FT_STATUS(WINAPI* Read)(FT_HANDLE, void*, DWORD, DWORD*);
    FT_STATUS(WINAPI* Close)(FT_HANDLE);
    // Only the fast link uses these; a library without them still loads.
    FT_STATUS(WINAPI* SetLatencyTimer)(FT_HANDLE, UCHAR) = nullptr;
    FT_STATUS(WINAPI* SetEventNotification)(FT_HANDLE, DWORD, void*) = nullptr;
};

namespace {

template <class F>
bool Find(HMODULE module, const char* name, F& f) {
    f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return f != nullptr;
}

std::wstring Wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), n);
    wide.resize(wide.size() - 1);
    return wide;
}

// A bare name, as the program gives it, comes from system32 alone. A path
// (only tests and benchmarks give one, for their stand-in) is that very
// file, with its own imports from beside it or from system32.
HMODULE LoadDriverLibrary(const std::string& library) {
    const std::wstring name = Wide(library);
    if (name.find_first_of(L"\\/:") == std::wstring::npos) return LoadSystemLibrary(name.c_str());
    const DWORD n = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (n == 0) return nullptr;
    std::vector<wchar_t> full(n);
    if (GetFullPathNameW(name.c_str(), n, full.data(), nullptr) >= n) return nullptr;
    return LoadLibraryExW(full.data(), nullptr,
                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

std::string D2xxMissingText(const std::string& library) {
    return "cannot load " + library +
           ": install FTDI's D2XX driver (CDM, from ftdichip.com), then select Run to look for the module "
           "again";
}

D2xxDriver::D2xxDriver(std::string library) : library_(std::move(library)) {}

D2xxDriver::~D2xxDriver() {
    if (module_) FreeLibrary(module_);
}

bool D2xxDriver::Load(std::string& why) {
    if (api_) return true;
    if (!module_) module_ = LoadDriverLibrary(library_);
    if (!module_) {
        why = D2xxMissingText(library_);
        return false;
    }
    auto api = std::make_unique<Api>();
    const char* missing = nullptr;
    if (!Find(module_, "FT_ListDevices", api->ListDevices))
        missing = "FT_ListDevices";
    else if (!Find(module_, "FT_OpenEx", api->OpenEx))
        missing = "FT_OpenEx";
    else if (!Find(module_, "FT_Purge", api->Purge))
        missing = "FT_Purge";
    else if (!Find(module_, "FT_SetTimeouts", api->SetTimeouts))
        missing = "FT_SetTimeouts";
    else if (!Find(module_, "FT_SetBaudRate", api->SetBaudRate))
        missing = "FT_SetBaudRate";
    else if (!Find(module_, "FT_Write", api->Write))
        missing = "FT_Write";
    else if (!Find(module_, "FT_GetQueueStatus", api->GetQueueStatus))
        missing = "FT_GetQueueStatus";
    else if (!Find(module_, "FT_Read", api->Read))
        missing = "FT_Read";
    else if (!Find(module_, "FT_Close", api->Close))
        missing = "FT_Close";
    if (missing) {
        why = library_ + " has no " + missing + ": reinstall FTDI's D2XX driver (CDM, from ftdichip.com)";
        FreeLibrary(module_);
        module_ = nullptr;
        return false;
    }
    Find(module_, "FT_SetLatencyTimer", api->SetLatencyTimer);
    Find(module_, "FT_SetEventNotification", api->SetEventNotification);
    api_ = std::move(api);
    return true;
}

FT_STATUS D2xxDriver::FT_ListDevices(void* arg1, void* arg2, DWORD flags) {
    if (!Loaded()) {
        if ((flags & FT_LIST_NUMBER_ONLY) && arg1) *static_cast<DWORD*>(arg1) = 0;
        return FT_DEVICE_NOT_FOUND;
    }
    return api_->ListDevices(arg1, arg2, flags);
}

FT_STATUS D2xxDriver::FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* handle) {
    if (!Loaded()) return FT_DEVICE_NOT_FOUND;
    return api_->OpenEx(arg, flags, handle);
}

// A handle can only have come from a loaded library; without one there is nothing to talk to.
FT_STATUS D2xxDriver::FT_Purge(FT_HANDLE handle, DWORD mask) {
    return api_ ? api_->Purge(handle, mask) : FT_INVALID_HANDLE;
}

FT_STATUS D2xxDriver::FT_SetTimeouts(FT_HANDLE handle, DWORD readTimeout, DWORD writeTimeout) {
    return api_ ? api_->SetTimeouts(handle, readTimeout, writeTimeout) : FT_INVALID_HANDLE;
}

FT_STATUS D2xxDriver::FT_SetBaudRate(FT_HANDLE handle, DWORD baudRate) {
    return api_ ? api_->SetBaudRate(handle, baudRate) : FT_INVALID_HANDLE;
}

FT_STATUS D2xxDriver::FT_Write(FT_HANDLE handle, void* buffer, DWORD bytesToWrite, DWORD* bytesWritten) {
    return api_ ? api_->Write(handle, buffer, bytesToWrite, bytesWritten) : FT_INVALID_HANDLE;
}

FT_STATUS D2xxDriver::FT_GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes) {
    return api_ ? api_->GetQueueStatus(handle, rxBytes) : FT_INVALID_HANDLE;
}

FT_STATUS D2xxDriver::FT_Read(FT_HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesReturned) {
    return api_ ? api_->Read(handle, buffer, bytesToRead, bytesReturned) : FT_INVALID_HANDLE;
}

FT_STATUS D2xxDriver::FT_Close(FT_HANDLE handle) {
    if (api_ && api_->SetEventNotification && events_.count(handle)) {
        api_->SetEventNotification(handle, 0, nullptr);
        CloseHandle(events_[handle]);
        events_.erase(handle);
    }
    return api_ ? api_->Close(handle) : FT_INVALID_HANDLE;
}

FT_STATUS D2xxDriver::FT_SetLatencyTimer(FT_HANDLE handle, BYTE timerMs) {
    if (!api_) return FT_INVALID_HANDLE;
    return api_->SetLatencyTimer ? api_->SetLatencyTimer(handle, timerMs) : FT_NOT_SUPPORTED;
}

// The driver signals an event whenever a byte arrives; between arrivals the
// thread sleeps in the kernel. A library without notification gets 1 ms naps.
FT_STATUS D2xxDriver::WaitForQueue(FT_HANDLE handle, DWORD bytes, DWORD timeoutMs) {
    if (!api_) return FT_INVALID_HANDLE;
    constexpr DWORD kEventRxChar = 1;  // FT_EVENT_RXCHAR
    HANDLE event = nullptr;
    if (api_->SetEventNotification) {
        auto it = events_.find(handle);
        if (it == events_.end()) {
            event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
            if (event && api_->SetEventNotification(handle, kEventRxChar, event) != FT_OK) {
                CloseHandle(event);
                event = nullptr;
            }
            if (event) events_[handle] = event;
        } else {
            event = it->second;
        }
    }
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        DWORD waiting = 0;
        if (FT_STATUS s = api_->GetQueueStatus(handle, &waiting)) return s;
        if (waiting >= bytes) return FT_OK;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return FT_OK;
        const DWORD left = static_cast<DWORD>(deadline - now);
        if (event) {
            WaitForSingleObject(event, left);
        } else {
            ::Sleep(1);
        }
    }
}

}  // namespace win32
