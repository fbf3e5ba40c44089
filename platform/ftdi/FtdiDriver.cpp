// Device-driver service through libftdi1: the D2XX calls the device link
// makes, on FTDI devices reached over libusb.
//
// Implements: FT_ListDevices (number only: devices of USB vendor 0403),
// FT_OpenEx by description (product string) or serial number, exclusive (the
// USB interface is claimed); raw 115200 8N1 without flow control; FT_Purge,
// FT_SetTimeouts, FT_SetBaudRate, FT_Write, FT_Read, FT_Close.
// FT_GetQueueStatus has no USB counterpart: it reads whatever has arrived
// into a buffer of our own, without waiting beyond the chip's 2 ms latency,
// and counts that; FT_Read serves from that buffer first. For the fast link:
// FT_SetLatencyTimer, and WaitForQueue reading ahead until the bytes are in.
// Cannot: open by location. A timeout of 0 means "do not wait"; before
// FT_SetTimeouts each call waits at most a second. Handles are numbers never
// reused.
#include "platform/ftdi/FtdiDriver.h"

#include "platform/ftdi/LazyLibftdi.h"

#include <ftdi.h>
#include <grp.h>
#include <libusb.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>

namespace platform::ftdi {

namespace {

using Clock = std::chrono::steady_clock;

// The library functions used below, loaded at their first call.
const lazy::Function<decltype(::ftdi_new)> ftdi_new{"ftdi_new"};
const lazy::Function<decltype(::ftdi_free)> ftdi_free{"ftdi_free"};
const lazy::Function<decltype(::ftdi_usb_close)> ftdi_usb_close{"ftdi_usb_close"};
const lazy::Function<decltype(::ftdi_read_data)> ftdi_read_data{"ftdi_read_data"};
const lazy::Function<decltype(::ftdi_write_data)> ftdi_write_data{"ftdi_write_data"};
const lazy::Function<decltype(::ftdi_tciflush)> ftdi_tciflush{"ftdi_tciflush"};
const lazy::Function<decltype(::ftdi_tcoflush)> ftdi_tcoflush{"ftdi_tcoflush"};
const lazy::Function<decltype(::ftdi_tcioflush)> ftdi_tcioflush{"ftdi_tcioflush"};
const lazy::Function<decltype(::ftdi_set_baudrate)> ftdi_set_baudrate{"ftdi_set_baudrate"};
const lazy::Function<decltype(::ftdi_usb_get_strings)> ftdi_usb_get_strings{"ftdi_usb_get_strings"};
const lazy::Function<decltype(::ftdi_usb_open_dev)> ftdi_usb_open_dev{"ftdi_usb_open_dev"};
const lazy::Function<decltype(::ftdi_set_line_property)> ftdi_set_line_property{"ftdi_set_line_property"};
const lazy::Function<decltype(::ftdi_setflowctrl)> ftdi_setflowctrl{"ftdi_setflowctrl"};
const lazy::Function<decltype(::ftdi_set_latency_timer)> ftdi_set_latency_timer{"ftdi_set_latency_timer"};
const lazy::Function<decltype(::libusb_get_device_list)> libusb_get_device_list{"libusb_get_device_list"};
const lazy::Function<decltype(::libusb_get_device_descriptor)> libusb_get_device_descriptor{
    "libusb_get_device_descriptor"};
const lazy::Function<decltype(::libusb_free_device_list)> libusb_free_device_list{"libusb_free_device_list"};
const lazy::Function<decltype(::libusb_get_bus_number)> libusb_get_bus_number{"libusb_get_bus_number"};
const lazy::Function<decltype(::libusb_get_device_address)> libusb_get_device_address{
    "libusb_get_device_address"};

constexpr DWORD kDefaultTimeoutMs = 1000;
constexpr DWORD kOpenBySerialNumber = 1;  // FT_OPEN_BY_SERIAL_NUMBER
constexpr std::uint16_t kFtdiVendor = 0x0403;
constexpr int kShortestReadMs = 50;

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

class Driver final : public DeviceDriver {
public:
    explicit Driver(std::unique_ptr<UsbBus> bus) : bus_(std::move(bus)) {}

    std::string ModuleProblem(const char* description) override { return bus_->problem(description); }

    FT_STATUS FT_ListDevices(void* arg1, void*, DWORD flags) override {
        if (!(flags & FT_LIST_NUMBER_ONLY) || !arg1) return FT_INVALID_PARAMETER;
        const int n = bus_->count();
        if (n < 0) return FT_OTHER_ERROR;
        *static_cast<DWORD*>(arg1) = static_cast<DWORD>(n);
        return FT_OK;
    }

    FT_STATUS FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* handle) override {
        if (!arg || !handle) return FT_INVALID_PARAMETER;
        if (flags != FT_OPEN_BY_DESCRIPTION && flags != kOpenBySerialNumber) return FT_INVALID_PARAMETER;
        FT_STATUS status = FT_DEVICE_NOT_FOUND;
        auto port = bus_->open(static_cast<const char*>(arg), flags == FT_OPEN_BY_DESCRIPTION, status);
        if (!port) return status == FT_OK ? FT_DEVICE_NOT_OPENED : status;
        const std::uintptr_t id = nextId_++;
        open_[id] = Open{std::move(port), {}, kDefaultTimeoutMs, kDefaultTimeoutMs};
        *handle = reinterpret_cast<FT_HANDLE>(id);
        return FT_OK;
    }

    FT_STATUS FT_Purge(FT_HANDLE handle, DWORD mask) override {
        Open* o = find(handle);
        if (!o) return FT_INVALID_HANDLE;
        const bool rx = mask & FT_PURGE_RX, tx = mask & FT_PURGE_TX;
        if (rx) o->ahead.clear();
        if (!rx && !tx) return FT_OK;
        return o->port->purge(rx, tx) ? FT_OK : FT_IO_ERROR;
    }

    FT_STATUS FT_SetTimeouts(FT_HANDLE handle, DWORD readTimeout, DWORD writeTimeout) override {
        Open* o = find(handle);
        if (!o) return FT_INVALID_HANDLE;
        o->readTimeout = readTimeout;
        o->writeTimeout = writeTimeout;
        return FT_OK;
    }

    FT_STATUS FT_SetBaudRate(FT_HANDLE handle, DWORD baudRate) override {
        Open* o = find(handle);
        if (!o) return FT_INVALID_HANDLE;
        return o->port->setBaudRate(static_cast<int>(baudRate)) ? FT_OK : FT_INVALID_PARAMETER;
    }

    FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, DWORD bytesToWrite, DWORD* bytesWritten) override {
        if (bytesWritten) *bytesWritten = 0;
        Open* o = find(handle);
        if (!o) return FT_INVALID_HANDLE;
        const int n = o->port->write(static_cast<const unsigned char*>(buffer),
                                     static_cast<int>(bytesToWrite), static_cast<int>(o->writeTimeout));
        if (n < 0) return FT_IO_ERROR;
        if (bytesWritten) *bytesWritten = static_cast<DWORD>(n);
        return FT_OK;
    }

    FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes) override {
        if (!rxBytes) return FT_INVALID_PARAMETER;
        *rxBytes = 0;  // a count that cannot be had reads as nothing waiting
        Open* o = find(handle);
        if (!o) return FT_INVALID_HANDLE;
        if (!readAhead(*o, 0)) return FT_IO_ERROR;
        *rxBytes = static_cast<DWORD>(o->ahead.size());
        return FT_OK;
    }

    FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesReturned) override {
        if (bytesReturned) *bytesReturned = 0;
        Open* o = find(handle);
        if (!o) return FT_INVALID_HANDLE;
        const auto deadline = Clock::now() + std::chrono::milliseconds(o->readTimeout);
        bool ok = true;
        while (o->ahead.size() < bytesToRead) {
            const std::size_t before = o->ahead.size();
            if (!(ok = readAhead(*o, remainingMs(deadline)))) break;
            if (o->ahead.size() == before && remainingMs(deadline) == 0) break;
        }
        const DWORD n = std::min<DWORD>(bytesToRead, static_cast<DWORD>(o->ahead.size()));
        auto* out = static_cast<unsigned char*>(buffer);
        for (DWORD i = 0; i < n; ++i) {
            out[i] = o->ahead.front();
            o->ahead.pop_front();
        }
        if (bytesReturned) *bytesReturned = n;
        return ok || n > 0 ? FT_OK : FT_IO_ERROR;
    }

    FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, BYTE timerMs) override {
        Open* o = find(handle);
        if (!o) return FT_INVALID_HANDLE;
        if (timerMs == 0) return FT_INVALID_PARAMETER;
        return o->port->setLatencyTimer(timerMs) ? FT_OK : FT_NOT_SUPPORTED;
    }

    // Each USB read returns within the chip's latency timer, so this wakes
    // once per timer period at most while it waits. It asks for just the
    // bytes still missing: libftdi returns the moment it has them, where a
    // larger read (or one more to see whether more came) waits for the
    // chip's next packet, a latency period, first. The rest of their packet
    // stays in libftdi, where the count after the wait finds it.
    FT_STATUS WaitForQueue(FT_HANDLE handle, DWORD bytes, DWORD timeoutMs) override {
        Open* o = find(handle);
        if (!o) return FT_INVALID_HANDLE;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        unsigned char chunk[512];
        while (o->ahead.size() < bytes) {
            const int left = remainingMs(deadline);
            if (left == 0) break;
            const int missing =
                static_cast<int>(std::min<std::size_t>(bytes - o->ahead.size(), sizeof chunk));
            const int n = o->port->read(chunk, missing, left);
            if (n < 0) return FT_IO_ERROR;
            o->ahead.insert(o->ahead.end(), chunk, chunk + n);
        }
        return FT_OK;
    }

    FT_STATUS FT_Close(FT_HANDLE handle) override {
        return open_.erase(reinterpret_cast<std::uintptr_t>(handle)) ? FT_OK : FT_INVALID_HANDLE;
    }

private:
    struct Open {
        std::unique_ptr<UsbPort> port;
        std::deque<unsigned char> ahead;  // read from the device, not yet by the caller
        DWORD readTimeout, writeTimeout;
    };

    Open* find(FT_HANDLE handle) {
        const auto it = open_.find(reinterpret_cast<std::uintptr_t>(handle));
        return it == open_.end() ? nullptr : &it->second;
    }

    // Takes in what has arrived, waiting at most `timeoutMs` for something.
    static bool readAhead(Open& o, int timeoutMs) {
        unsigned char chunk[512];
        // Bounded, so that a device that never stops sending cannot hold the caller.
        for (int wait = timeoutMs, round = 0; round < 128; wait = 0, ++round) {
            const int n = o.port->read(chunk, sizeof chunk, wait);
            if (n < 0) return false;
            // A device hands over one packet at a time: go on until it has nothing more.
            if (n == 0) return true;
            o.ahead.insert(o.ahead.end(), chunk, chunk + n);
        }
        return true;
    }

    std::unique_ptr<UsbBus> bus_;
    std::map<std::uintptr_t, Open> open_;
    std::uintptr_t nextId_ = 1;
};

// ---- libftdi1 ----------------------------------------------------------------

struct Context {
    ftdi_context* ctx = ftdi_new();
    ~Context() {
        if (ctx) ftdi_free(ctx);
    }
};

class LibftdiPort final : public UsbPort {
public:
    explicit LibftdiPort(ftdi_context* ctx) : ctx_(ctx) {}
    ~LibftdiPort() override {
        ftdi_usb_close(ctx_);  // gives the kernel driver back when it was taken
        ftdi_free(ctx_);
    }

    int read(unsigned char* buffer, int size, int timeoutMs) override {
        // The chip answers every latency period even with nothing to send,
        // so a read returns within that whatever the timeout. A shorter
        // timeout can cancel a transfer that already carries data, which
        // libftdi then drops.
        ctx_->usb_read_timeout = std::max(timeoutMs, kShortestReadMs);
        const int n = ftdi_read_data(ctx_, buffer, size);
        return n;
    }

    int write(const unsigned char* buffer, int size, int timeoutMs) override {
        ctx_->usb_write_timeout = timeoutMs > 0 ? timeoutMs : 1;
        return ftdi_write_data(ctx_, buffer, size);
    }

    bool purge(bool rx, bool tx) override {
        return (!rx || ftdi_tciflush(ctx_) == 0) && (!tx || ftdi_tcoflush(ctx_) == 0);
    }

    bool setBaudRate(int baud) override { return ftdi_set_baudrate(ctx_, baud) == 0; }
    bool setLatencyTimer(int ms) override {
        return ftdi_set_latency_timer(ctx_, static_cast<unsigned char>(ms)) == 0;
    }

private:
    ftdi_context* ctx_;
};

class LibftdiBus final : public UsbBus {
public:
    explicit LibftdiBus(bool mayDetach) : mayDetach_(mayDetach) {}

    int count() override {
        Context c;
        if (!c.ctx) return -1;
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(c.ctx->usb_ctx, &list);
        if (n < 0) return -1;
        int count = 0;
        for (ssize_t i = 0; i < n; ++i) {
            libusb_device_descriptor d{};
            if (libusb_get_device_descriptor(list[i], &d) == 0 && d.idVendor == kFtdiVendor) ++count;
        }
        libusb_free_device_list(list, 1);
        return count;
    }

    std::unique_ptr<UsbPort> open(const std::string& name, bool byDescription, FT_STATUS& status) override {
        status = FT_DEVICE_NOT_FOUND;
        ftdi_context* ctx = ftdi_new();
        if (!ctx) return nullptr;
        ctx->module_detach_mode = mayDetach_ ? AUTO_DETACH_REATACH_SIO_MODULE : DONT_DETACH_SIO_MODULE;
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(ctx->usb_ctx, &list);
        for (ssize_t i = 0; i < n; ++i) {
            libusb_device_descriptor d{};
            if (libusb_get_device_descriptor(list[i], &d) != 0 || d.idVendor != kFtdiVendor) continue;
            char description[128] = {}, serial[128] = {};
            if (ftdi_usb_get_strings(ctx, list[i], nullptr, 0, description, sizeof description, serial,
                                     sizeof serial) < 0)
                continue;
            if (name != (byDescription ? description : serial)) continue;
            if (ftdi_usb_open_dev(ctx, list[i]) != 0) {
                status = FT_DEVICE_NOT_OPENED;
                break;
            }
            libusb_free_device_list(list, 1);
            ftdi_set_line_property(ctx, BITS_8, STOP_BIT_1, NONE);
            ftdi_setflowctrl(ctx, SIO_DISABLE_FLOW_CTRL);
            ftdi_set_baudrate(ctx, 115200);
            ftdi_set_latency_timer(ctx, 2);
            ftdi_tcioflush(ctx);
            status = FT_OK;
            return std::make_unique<LibftdiPort>(ctx);
        }
        if (n >= 0) libusb_free_device_list(list, 1);
        ftdi_free(ctx);
        return nullptr;
    }

    std::string problem(const char* description) override {
        std::string why;
        bool unusable = false;
        return moduleReachable(description, why, &unusable) || !unusable ? std::string() : why;
    }

private:
    bool mayDetach_;
};

std::string groupOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return "plugdev";
    if (const group* g = getgrgid(st.st_gid)) return g->gr_name;
    return std::to_string(st.st_gid);
}

}  // namespace

std::unique_ptr<DeviceDriver> createDriver(bool mayDetachKernelDriver) {
    return std::make_unique<Driver>(std::make_unique<LibftdiBus>(mayDetachKernelDriver));
}

std::unique_ptr<DeviceDriver> createDriver(std::unique_ptr<UsbBus> bus) {
    return std::make_unique<Driver>(std::move(bus));
}

bool moduleReachable(const char* description, std::string& why, bool* unusable) {
    bool ignored = false;
    bool& there = unusable ? *unusable : ignored;
    there = true;
    Context c;
    libusb_device** list = nullptr;
    const ssize_t n = c.ctx ? libusb_get_device_list(c.ctx->usb_ctx, &list) : -1;
    if (n < 0) {
        why = "libusb cannot list the USB devices";
        return false;
    }
    std::string reason =
        std::string("no FTDI USB device (vendor 0403) through libftdi1: the module is not plugged in");
    bool reasonUnusable = false;  // a device this user may not open may be the module
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list[i], &d) != 0 || d.idVendor != kFtdiVendor) continue;
        char node[64];
        std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", libusb_get_bus_number(list[i]),
                      libusb_get_device_address(list[i]));
        char product[128] = {};
        if (ftdi_usb_get_strings(c.ctx, list[i], nullptr, 0, product, sizeof product, nullptr, 0) < 0) {
            const std::string group = groupOf(node);
            reason = std::string("an FTDI device at ") + node +
                     " that this user may not open: join the group " + group + " (sudo usermod -aG " + group +
                     " $USER, then log in again), or add a udev rule giving that group vendor 0403";
            reasonUnusable = true;
            continue;
        }
        if (std::string(product) != description) {
            reason = std::string("FTDI device \"") + printableUsbString(product) + "\" at " + node +
                     ", but none is \"" + description + "\"";
            reasonUnusable = false;
            continue;
        }
        ftdi_context* probe = ftdi_new();
        if (!probe) {
            libusb_free_device_list(list, 1);
            why = "libftdi1 cannot start (out of memory, or libusb failed)";
            return false;
        }
        probe->module_detach_mode = DONT_DETACH_SIO_MODULE;
        const bool opened = ftdi_usb_open_dev(probe, list[i]) == 0;
        if (opened) ftdi_usb_close(probe);
        ftdi_free(probe);
        libusb_free_device_list(list, 1);
        if (opened) return true;
        why = std::string(node) + " is the " + description +
              " module, but it is in use (by the kernel's serial driver: use --device=tty; or by another "
              "program)";
        return false;
    }
    libusb_free_device_list(list, 1);
    why = reason;
    there = reasonUnusable;
    return false;
}

}  // namespace platform::ftdi
