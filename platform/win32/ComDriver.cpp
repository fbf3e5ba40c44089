// COM-port device driver. Implements: the D2XX calls on one named port
// (CreateFile, SetCommState 115200 8N1, PurgeComm, ClearCommError's queue
// count, ReadFile and WriteFile with total timeouts), exclusive through a
// claim of our own too (Wine shares ports), and the port of the module found
// through its Plug and Play records.
// Cannot: list ports, open by serial number, or set the chip's latency timer
// (FTDI's driver keeps that in its port settings).
#include "platform/win32/ComDriver.h"

// initguid.h first: it makes the property keys below definitions, not references.
#include <initguid.h>

#include <devguid.h>
#include <devpkey.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <vector>

namespace win32 {
namespace {

constexpr DWORD kDefaultTimeoutMs = 1000;

struct Open {
    HANDLE port;
    HANDLE claim;  // the named mutex that marks the port as ours
    DWORD readTimeout = kDefaultTimeoutMs, writeTimeout = kDefaultTimeoutMs;
    // Bytes WaitForQueue took from the port: still the head of the receive
    // queue for the count, reads and purges.
    std::vector<unsigned char> ahead;
};

bool Configure(HANDLE port, DWORD baud) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb)) return false;
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    return SetCommState(port, &dcb) != FALSE;
}

// A total timeout per call; 0 returns at once with what is there.
bool ApplyTimeouts(HANDLE port, DWORD readMs, DWORD writeMs) {
    COMMTIMEOUTS t{};
    if (readMs == 0) {
        t.ReadIntervalTimeout = MAXDWORD;
    } else {
        t.ReadTotalTimeoutConstant = readMs;
    }
    t.WriteTotalTimeoutConstant = writeMs == 0 ? 1 : writeMs;
    return SetCommTimeouts(port, &t) != FALSE;
}

class ComDriver : public platform::DeviceDriver {
public:
    explicit ComDriver(std::string path) : path_(std::move(path)) {}
    ~ComDriver() override {
        for (auto& [id, o] : open_) {
            CloseHandle(o.port);
            CloseHandle(o.claim);
        }
    }

    FT_STATUS FT_ListDevices(void* arg1, void*, DWORD flags) override {
        if (!(flags & FT_LIST_NUMBER_ONLY) || !arg1) return FT_INVALID_PARAMETER;
        // The named port is the one device, there or not.
        *static_cast<DWORD*>(arg1) = PortExists() ? 1 : 0;
        return FT_OK;
    }

    FT_STATUS FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* handle) override {
        if (!arg || !handle) return FT_INVALID_PARAMETER;
        if (flags != FT_OPEN_BY_DESCRIPTION) return FT_INVALID_PARAMETER;
        // Windows opens a COM port for one handle only; a named claim says the
        // same to every process of ours where the system does not (Wine).
        HANDLE claim = CreateMutexA(nullptr, FALSE, ClaimName().c_str());
        if (!claim) return FT_DEVICE_NOT_OPENED;
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            CloseHandle(claim);
            return FT_DEVICE_NOT_OPENED;
        }
        HANDLE port =
            CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (port == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            CloseHandle(claim);
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FT_DEVICE_NOT_FOUND
                                                                                  : FT_DEVICE_NOT_OPENED;
        }
        if (!Configure(port, 115200) || !ApplyTimeouts(port, kDefaultTimeoutMs, kDefaultTimeoutMs)) {
            CloseHandle(port);
            CloseHandle(claim);
            return FT_DEVICE_NOT_OPENED;
        }
        PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
        const std::uintptr_t id = nextId_++;
        open_[id] = Open{port, claim, kDefaultTimeoutMs, kDefaultTimeoutMs, {}};
        *handle = reinterpret_cast<FT_HANDLE>(id);
        return FT_OK;
    }

    FT_STATUS FT_Purge(FT_HANDLE handle, DWORD mask) override {
        Open* o = Find(handle);
        if (!o) return FT_INVALID_HANDLE;
        DWORD flags = 0;
        if (mask & FT_PURGE_RX) flags |= PURGE_RXCLEAR | PURGE_RXABORT;
        if (mask & FT_PURGE_TX) flags |= PURGE_TXCLEAR | PURGE_TXABORT;
        if (!flags) return FT_OK;
        if (mask & FT_PURGE_RX) o->ahead.clear();
        return PurgeComm(o->port, flags) ? FT_OK : FT_IO_ERROR;
    }

    FT_STATUS FT_SetTimeouts(FT_HANDLE handle, DWORD readTimeout, DWORD writeTimeout) override {
        Open* o = Find(handle);
        if (!o) return FT_INVALID_HANDLE;
        if (!ApplyTimeouts(o->port, readTimeout, writeTimeout)) return FT_IO_ERROR;
        o->readTimeout = readTimeout;
        o->writeTimeout = writeTimeout;
        return FT_OK;
    }

    FT_STATUS FT_SetBaudRate(FT_HANDLE handle, DWORD baudRate) override {
        Open* o = Find(handle);
        if (!o) return FT_INVALID_HANDLE;
        if (baudRate == 0) return FT_INVALID_PARAMETER;
        return Configure(o->port, baudRate) ? FT_OK : FT_IO_ERROR;
    }

    FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, DWORD bytesToWrite, DWORD* bytesWritten) override {
        if (bytesWritten) *bytesWritten = 0;
        Open* o = Find(handle);
        if (!o) return FT_INVALID_HANDLE;
        DWORD done = 0;
        const BOOL ok = WriteFile(o->port, buffer, bytesToWrite, &done, nullptr);
        if (bytesWritten) *bytesWritten = done;
        return ok ? FT_OK : FT_IO_ERROR;
    }

    FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes) override {
        if (!rxBytes) return FT_INVALID_PARAMETER;
        *rxBytes = 0;
        Open* o = Find(handle);
        if (!o) return FT_INVALID_HANDLE;
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(o->port, &errors, &status)) return FT_IO_ERROR;
        *rxBytes = static_cast<DWORD>(o->ahead.size()) + status.cbInQue;
        return FT_OK;
    }

    FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesReturned) override {
        if (bytesReturned) *bytesReturned = 0;
        Open* o = Find(handle);
        if (!o) return FT_INVALID_HANDLE;
        auto* out = static_cast<unsigned char*>(buffer);
        const DWORD taken = std::min<DWORD>(bytesToRead, static_cast<DWORD>(o->ahead.size()));
        std::copy_n(o->ahead.begin(), taken, out);
        o->ahead.erase(o->ahead.begin(), o->ahead.begin() + taken);
        DWORD done = 0;
        const BOOL ok =
            taken == bytesToRead || ReadFile(o->port, out + taken, bytesToRead - taken, &done, nullptr);
        if (bytesReturned) *bytesReturned = taken + done;
        return ok ? FT_OK : FT_IO_ERROR;
    }

    // A read of just the missing bytes with the deadline as its total
    // timeout: Windows ends it once they are all in, and at the deadline
    // with what came. The caller counts the queue afterwards, so what was
    // taken stays queued for it.
    FT_STATUS WaitForQueue(FT_HANDLE handle, DWORD bytes, DWORD timeoutMs) override {
        Open* o = Find(handle);
        if (!o) return FT_INVALID_HANDLE;
        if (o->ahead.size() >= bytes) return FT_OK;
        COMMTIMEOUTS t{};
        if (timeoutMs == 0) {
            t.ReadIntervalTimeout = MAXDWORD;
        } else {
            t.ReadTotalTimeoutConstant = timeoutMs;
        }
        t.WriteTotalTimeoutConstant = o->writeTimeout == 0 ? 1 : o->writeTimeout;
        if (!SetCommTimeouts(o->port, &t)) return FT_IO_ERROR;
        std::vector<unsigned char> chunk(bytes - o->ahead.size());
        DWORD done = 0;
        const BOOL ok = ReadFile(o->port, chunk.data(), static_cast<DWORD>(chunk.size()), &done, nullptr);
        o->ahead.insert(o->ahead.end(), chunk.begin(), chunk.begin() + done);
        const bool restored = ApplyTimeouts(o->port, o->readTimeout, o->writeTimeout);
        return ok && restored ? FT_OK : FT_IO_ERROR;
    }

    FT_STATUS FT_Close(FT_HANDLE handle) override {
        const auto it = open_.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == open_.end()) return FT_INVALID_HANDLE;
        CloseHandle(it->second.port);
        CloseHandle(it->second.claim);
        open_.erase(it);
        return FT_OK;
    }

private:
    // One name per port for this user's session: "Local\Telvanor.COM9".
    std::string ClaimName() const {
        std::string name = "Local\\Telvanor.";
        for (char c : path_.substr(path_.find_last_of('\\') + 1))
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return name;
    }

    Open* Find(FT_HANDLE handle) {
        const auto it = open_.find(reinterpret_cast<std::uintptr_t>(handle));
        return it == open_.end() ? nullptr : &it->second;
    }

    // QueryDosDevice knows every COM port the system has, open or not; where
    // it does not answer (Wine's mapped ports), a port that opens, or is busy, is there.
    bool PortExists() const {
        const std::string prefix = "\\\\.\\";
        const std::string name = path_.rfind(prefix, 0) == 0 ? path_.substr(prefix.size()) : path_;
        char target[1024];
        if (QueryDosDeviceA(name.c_str(), target, sizeof target) != 0) return true;
        HANDLE port =
            CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (port != INVALID_HANDLE_VALUE) {
            CloseHandle(port);
            return true;
        }
        return GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_SHARING_VIOLATION;
    }

    std::string path_;
    std::map<std::uintptr_t, Open> open_;
    std::uintptr_t nextId_ = 1;
};

}  // namespace

std::string ComDevicePath(const std::string& port) {
    if (port.rfind("\\\\.\\", 0) == 0) return port;
    return "\\\\.\\" + port;
}

std::unique_ptr<platform::DeviceDriver> createComDriver(const std::string& port) {
    return std::make_unique<ComDriver>(ComDevicePath(port));
}

namespace {

// The texts a port's Plug and Play record gives for it: the USB product
// string as the bus reported it (what FTDI's driver keeps from the module),
// then the device description and the friendly name.
std::vector<std::string> DescriptionsOf(HDEVINFO devices, SP_DEVINFO_DATA& info) {
    std::vector<std::string> texts;
    DEVPROPTYPE type = 0;
    wchar_t wide[256] = {};
    if (SetupDiGetDevicePropertyW(devices, &info, &DEVPKEY_Device_BusReportedDeviceDesc, &type,
                                  reinterpret_cast<BYTE*>(wide), sizeof wide - sizeof(wchar_t), nullptr, 0) &&
        type == DEVPROP_TYPE_STRING) {
        char text[256] = {};
        WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text - 1, nullptr, nullptr);
        texts.emplace_back(text);
    }
    for (DWORD property : {SPDRP_DEVICEDESC, SPDRP_FRIENDLYNAME}) {
        char text[256] = {};
        if (SetupDiGetDeviceRegistryPropertyA(devices, &info, property, nullptr,
                                              reinterpret_cast<BYTE*>(text), sizeof text - 1, nullptr))
            texts.emplace_back(text);
    }
    return texts;
}

}  // namespace

std::string FindComPortByDescription(const char* description) {
    HDEVINFO devices = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) return {};
    std::string found;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD i = 0; found.empty() && SetupDiEnumDeviceInfo(devices, i, &info); ++i) {
        const auto texts = DescriptionsOf(devices, info);
        if (std::find(texts.begin(), texts.end(), description) == texts.end()) continue;
        HKEY key = SetupDiOpenDevRegKey(devices, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        char name[64] = {};
        DWORD size = sizeof name - 1, type = 0;
        if (RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ)
            found = name;
        RegCloseKey(key);
    }
    SetupDiDestroyDeviceInfoList(devices);
    return found;
}

}  // namespace win32
