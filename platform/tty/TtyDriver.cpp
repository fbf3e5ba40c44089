// Device-driver service over the kernel's FTDI serial driver: the D2XX calls
// the device link makes, on /dev/ttyUSB* ports found through sysfs.
//
// Implements: FT_ListDevices (number only: the ports of USB vendor 0403),
// FT_OpenEx by description (the USB product string) or serial number,
// exclusive (an advisory lock, which root cannot pass by as it passes the
// terminal's own exclusive mode); raw 115200 8N1; FT_Purge (tcflush),
// FT_SetTimeouts (bounds each read and write), FT_SetBaudRate (the standard
// rates), FT_Write, FT_GetQueueStatus (FIONREAD), FT_Read, FT_Close.
// For the fast link: FT_SetLatencyTimer (ASYNC_LOW_LATENCY, which ftdi_sio
// takes as a 1 ms timer, else the port's sysfs latency_timer; put back at
// close) and WaitForQueue (VMIN with poll, so the kernel wakes us only once
// the bytes are there). Cannot: open by location; rates termios does not name. A timeout of 0
// means "do not wait" (D2XX's "forever" would hang the caller on a module
// that went away); before FT_SetTimeouts each call waits at most a second.
// Handles are numbers never reused, so a closed one can never reach a port
// opened later. Only terminal devices are opened, and a port's own settings
// are put back when it is closed.
#include "platform/tty/TtyDriver.h"

#include "platform/UsbString.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

namespace platform::tty {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr DWORD kDefaultTimeoutMs = 1000;
constexpr DWORD kOpenBySerialNumber = 1;  // FT_OPEN_BY_SERIAL_NUMBER

struct Port {
    std::string name;     // ttyUSB0
    std::string path;     // /dev/ttyUSB0
    std::string product;  // USB product string
    std::string serial;
};

std::string readTrimmed(const fs::path& file) {
    std::ifstream in(file);
    std::string s;
    std::getline(in, s);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// Every tty whose device sits under a USB device of vendor 0403, in name order.
std::vector<Port> ftdiPorts(const Places& places) {
    std::vector<Port> ports;
    std::error_code ec;
    const fs::path classDir = fs::path(places.sysfs) / "class" / "tty";
    for (const auto& entry : fs::directory_iterator(classDir, ec)) {
        fs::path dev = fs::canonical(entry.path() / "device", ec);
        if (ec) {
            ec.clear();
            continue;
        }
        // Up from the tty to the USB device that holds it.
        for (; dev.has_relative_path() && !fs::exists(dev / "idVendor", ec); dev = dev.parent_path()) {
        }
        if (!dev.has_relative_path() || readTrimmed(dev / "idVendor") != "0403") continue;
        const std::string name = entry.path().filename();
        ports.push_back({name, (fs::path(places.dev) / name).string(), readTrimmed(dev / "product"),
                         readTrimmed(dev / "serial")});
    }
    std::sort(ports.begin(), ports.end(), [](const Port& a, const Port& b) { return a.name < b.name; });
    return ports;
}

speed_t speedOf(DWORD baud) {
    switch (baud) {
        case 300: return B300;
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        case 460800: return B460800;
        case 921600: return B921600;
        default: return 0;
    }
}

bool configure(int fd, speed_t speed) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Opens a port the way FT_OpenEx does; -1 with errno set when it cannot.
// Anything but a terminal (a file named by mistake, a FIFO) is refused
// before it could be written to.
int openExclusive(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return -1;
    if (!S_ISCHR(st.st_mode)) {
        errno = ENOTTY;
        return -1;
    }
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (!isatty(fd)) {
        close(fd);
        errno = ENOTTY;
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        errno = EBUSY;
        return -1;
    }
    return fd;
}

enum class Reach { Reachable, NotPluggedIn, Unusable };
Reach reachModule(const char* description, std::string& why, const Places& places);

class TtyDriver final : public DeviceDriver {
public:
    TtyDriver(Places places, std::string fixedPath)
        : places_(std::move(places)), fixedPath_(std::move(fixedPath)) {}

    ~TtyDriver() override {
        for (auto& [id, open] : open_) closePort(open);
    }

    std::string ModuleProblem(const char* description) override {
        std::string why;
        if (!fixedPath_.empty() || reachModule(description, why, places_) != Reach::Unusable) return {};
        return why;
    }

    FT_STATUS FT_ListDevices(void* arg1, void*, DWORD flags) override {
        if (!(flags & FT_LIST_NUMBER_ONLY) || !arg1) return FT_INVALID_PARAMETER;
        DWORD count;
        if (!fixedPath_.empty()) {
            count = access(fixedPath_.c_str(), F_OK) == 0 ? 1 : 0;
        } else {
            count = static_cast<DWORD>(ftdiPorts(places_).size());
        }
        *static_cast<DWORD*>(arg1) = count;
        return FT_OK;
    }

    FT_STATUS FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* handle) override {
        if (!arg || !handle) return FT_INVALID_PARAMETER;
        std::string path = fixedPath_;
        if (path.empty()) {
            const std::string wanted = static_cast<const char*>(arg);
            for (const Port& p : ftdiPorts(places_)) {
                const bool match = flags == FT_OPEN_BY_DESCRIPTION ? p.product == wanted
                                   : flags == kOpenBySerialNumber  ? p.serial == wanted
                                                                   : false;
                if (match) {
                    path = p.path;
                    break;
                }
            }
            if (flags != FT_OPEN_BY_DESCRIPTION && flags != kOpenBySerialNumber) return FT_INVALID_PARAMETER;
            if (path.empty()) return FT_DEVICE_NOT_FOUND;
        }
        const int fd = openExclusive(path);
        if (fd < 0) return FT_DEVICE_NOT_OPENED;
        // The port's own settings, put back at close.
        termios saved{};
        const bool haveSaved = tcgetattr(fd, &saved) == 0;
        // Keeps out other programs that do not take the lock (all but root).
        ioctl(fd, TIOCEXCL);
        configure(fd, B115200);
        tcflush(fd, TCIOFLUSH);
        const std::uintptr_t id = nextId_++;
        Open o{};
        o.fd = fd;
        o.readTimeout = o.writeTimeout = kDefaultTimeoutMs;
        o.saved = saved;
        o.haveSaved = haveSaved;
        o.path = path;
        open_[id] = std::move(o);
        *handle = reinterpret_cast<FT_HANDLE>(id);
        return FT_OK;
    }

    FT_STATUS FT_Purge(FT_HANDLE handle, DWORD mask) override {
        Open* o = find(handle);
        if (!o) return FT_INVALID_HANDLE;
        const bool rx = mask & FT_PURGE_RX, tx = mask & FT_PURGE_TX;
        if (!rx && !tx) return FT_OK;
        return tcflush(o->fd, rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH) == 0 ? FT_OK : FT_IO_ERROR;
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
        const speed_t speed = speedOf(baudRate);
        if (!speed) return FT_INVALID_PARAMETER;
        o->vmin = 0;
        return configure(o->fd, speed) ? FT_OK : FT_IO_ERROR;
    }

    FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, DWORD bytesToWrite, DWORD* bytesWritten) override {
        DWORD done = 0;
        if (bytesWritten) *bytesWritten = 0;
        Open* o = find(handle);
        if (!o) return FT_INVALID_HANDLE;
        const auto deadline = Clock::now() + std::chrono::milliseconds(o->writeTimeout);
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        while (done < bytesToWrite) {
            const ssize_t n = write(o->fd, bytes + done, bytesToWrite - done);
            if (n > 0) {
                done += static_cast<DWORD>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) break;
            pollfd p{o->fd, POLLOUT, 0};
            if (poll(&p, 1, remainingMs(deadline)) <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                break;
        }
        if (bytesWritten) *bytesWritten = done;
        return done == bytesToWrite ? FT_OK : errno == EAGAIN ? FT_OK : FT_IO_ERROR;
    }

    FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes) override {
        if (!rxBytes) return FT_INVALID_PARAMETER;
        // A count that cannot be had is 0: a caller that does not look at
        // the status then reads nothing rather than garbage.
        *rxBytes = 0;
        Open* o = find(handle);
        if (!o) return FT_INVALID_HANDLE;
        int n = 0;
        if (ioctl(o->fd, FIONREAD, &n) != 0) return FT_IO_ERROR;
        // A port that went away still answers FIONREAD; poll tells.
        pollfd p{o->fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLNVAL))) return FT_IO_ERROR;
        if (n == 0 && (p.revents & POLLHUP)) return FT_IO_ERROR;
        *rxBytes = static_cast<DWORD>(n);
        return FT_OK;
    }

    FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesReturned) override {
        DWORD done = 0;
        if (bytesReturned) *bytesReturned = 0;
        Open* o = find(handle);
        if (!o) return FT_INVALID_HANDLE;
        const auto deadline = Clock::now() + std::chrono::milliseconds(o->readTimeout);
        auto* bytes = static_cast<unsigned char*>(buffer);
        FT_STATUS status = FT_OK;
        while (done < bytesToRead) {
            const ssize_t n = read(o->fd, bytes + done, bytesToRead - done);
            if (n > 0) {
                done += static_cast<DWORD>(n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // End of file or EIO: the port is gone (a hung-up pseudo-terminal reads 0 or EIO).
                if (n < 0 || done == 0) status = FT_IO_ERROR;
                if (n == 0) {
                    pollfd p{o->fd, POLLIN, 0};
                    if (poll(&p, 1, 0) > 0 && !(p.revents & POLLHUP)) status = FT_OK;
                    if (status == FT_OK && remainingMs(deadline) > 0) {
                        poll(&p, 1, remainingMs(deadline));
                        if (p.revents & POLLIN) continue;
                    }
                }
                break;
            }
            pollfd p{o->fd, POLLIN, 0};
            if (poll(&p, 1, remainingMs(deadline)) <= 0) break;
            if (p.revents & (POLLERR | POLLNVAL)) {
                status = FT_IO_ERROR;
                break;
            }
        }
        if (bytesReturned) *bytesReturned = done;
        return status;
    }

    FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, BYTE timerMs) override {
        Open* o = find(handle);
        if (!o) return FT_INVALID_HANDLE;
        if (timerMs == 0) return FT_INVALID_PARAMETER;
        // ftdi_sio lets the port's owner ask for low latency, which is its 1 ms timer.
        serial_struct ss{};
        if (timerMs == 1 && ioctl(o->fd, TIOCGSERIAL, &ss) == 0) {
            if (!o->serial) o->serial = ss;
            ss.flags |= ASYNC_LOW_LATENCY;
            if (ioctl(o->fd, TIOCSSERIAL, &ss) == 0) return FT_OK;
        }
        // The attribute itself is writable by root only, as a rule.
        const std::string file = latencyFileOf(o->path);
        if (file.empty()) return FT_NOT_SUPPORTED;
        const std::string before = readTrimmed(file);
        std::ofstream out(file);
        if (!(out << static_cast<int>(timerMs) << "\n" << std::flush)) return FT_NOT_SUPPORTED;
        if (o->latencyFile.empty()) {
            o->latencyFile = file;
            o->latencyBefore = before;
        }
        return FT_OK;
    }

    FT_STATUS WaitForQueue(FT_HANDLE handle, DWORD bytes, DWORD timeoutMs) override {
        Open* o = find(handle);
        if (!o) return FT_INVALID_HANDLE;
        // In raw mode with VTIME 0, n_tty reports the port readable only once
        // VMIN bytes are queued; O_NONBLOCK reads still take whatever is there.
        const int want = static_cast<int>(std::clamp<DWORD>(bytes, 1, 255));
        if (o->vmin != want) {
            termios t{};
            if (tcgetattr(o->fd, &t) != 0) return FT_IO_ERROR;
            t.c_cc[VMIN] = static_cast<cc_t>(want);
            t.c_cc[VTIME] = 0;
            if (tcsetattr(o->fd, TCSANOW, &t) != 0) return FT_IO_ERROR;
            o->vmin = want;
        }
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int n = 0;
            if (ioctl(o->fd, FIONREAD, &n) != 0) return FT_IO_ERROR;
            if (n >= static_cast<int>(bytes)) return FT_OK;
            const int left = remainingMs(deadline);
            if (left == 0) return FT_OK;
            pollfd p{o->fd, POLLIN, 0};
            const int r = poll(&p, 1, left);
            if (r < 0 && errno != EINTR) return FT_IO_ERROR;
            // A port that went away wakes poll at once; the caller's count tells.
            if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return FT_OK;
        }
    }

    FT_STATUS FT_Close(FT_HANDLE handle) override {
        const auto it = open_.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == open_.end()) return FT_INVALID_HANDLE;
        closePort(it->second);
        open_.erase(it);
        return FT_OK;
    }

private:
    struct Open {
        int fd;
        DWORD readTimeout, writeTimeout;
        termios saved;
        bool haveSaved;
        std::string path;
        int vmin = 0;                         // as set now; WaitForQueue changes it
        std::optional<serial_struct> serial;  // before the low-latency flag was set
        std::string latencyFile;              // the sysfs timer we wrote, and what it held
        std::string latencyBefore;
    };

    Open* find(FT_HANDLE handle) {
        const auto it = open_.find(reinterpret_cast<std::uintptr_t>(handle));
        return it == open_.end() ? nullptr : &it->second;
    }

    static void closePort(Open& o) {
        if (o.serial) ioctl(o.fd, TIOCSSERIAL, &*o.serial);
        if (!o.latencyFile.empty()) std::ofstream(o.latencyFile) << o.latencyBefore << "\n";
        // A port that went away refuses this, which is fine.
        if (o.haveSaved) tcsetattr(o.fd, TCSANOW, &o.saved);
        ioctl(o.fd, TIOCNXCL);
        close(o.fd);  // also drops the lock
    }

    // The latency_timer attribute of the USB serial port behind a tty.
    std::string latencyFileOf(const std::string& path) const {
        const fs::path file = fs::path(places_.sysfs) / "class" / "tty" / fs::path(path).filename() /
                              "device" / "latency_timer";
        std::error_code ec;
        return fs::exists(file, ec) ? file.string() : std::string();
    }

    Places places_;
    std::string fixedPath_;
    std::map<std::uintptr_t, Open> open_;
    std::uintptr_t nextId_ = 1;
};

std::string groupOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return {};
    if (const group* g = getgrgid(st.st_gid)) return g->gr_name;
    return std::to_string(st.st_gid);
}

}  // namespace

std::unique_ptr<DeviceDriver> createDriver(const Places& places) {
    return std::make_unique<TtyDriver>(places, "");
}

std::unique_ptr<DeviceDriver> createDriverFor(const std::string& path) {
    return std::make_unique<TtyDriver>(Places{}, path);
}

namespace {

Reach reachModule(const char* description, std::string& why, const Places& places) {
    const auto ports = ftdiPorts(places);
    if (ports.empty()) {
        why = "no FTDI USB serial port (USB vendor 0403) in " + places.sysfs +
              "/class/tty: the module is not plugged in, or the kernel's ftdi_sio driver is not bound to it";
        return Reach::NotPluggedIn;
    }
    std::string others;
    for (const Port& p : ports) {
        if (p.product != description) {
            others += (others.empty() ? "" : ", ") + printableUsbString(p.name) + " (\"" +
                      printableUsbString(p.product) + "\")";
            continue;
        }
        const int fd = openExclusive(p.path);
        if (fd >= 0) {
            close(fd);
            return Reach::Reachable;
        }
        if (errno == EACCES || errno == EPERM) {
            const std::string group = groupOf(p.path);
            why = p.path + " is the " + description +
                  " module, but this user may not open it: join the group " + group + " (sudo usermod -aG " +
                  group + " $USER, then log in again)";
        } else if (errno == EBUSY) {
            why = p.path + " is the " + description + " module, but another program has it open";
        } else {
            why = p.path + " is the " + description +
                  " module, but it cannot be opened: " + std::strerror(errno);
        }
        return Reach::Unusable;
    }
    why = "FTDI serial ports " + others + ", but none is \"" + description + "\"";
    return Reach::NotPluggedIn;
}

}  // namespace

bool moduleReachable(const char* description, std::string& why, const Places& places) {
    return reachModule(description, why, places) == Reach::Reachable;
}

bool isTerminalDevice(const std::string& path, std::string& why) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    const char* kind = S_ISREG(st.st_mode)    ? "a regular file"
                       : S_ISDIR(st.st_mode)  ? "a folder"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                       : S_ISBLK(st.st_mode)  ? "a block device"
                                              : nullptr;
    if (!kind) {
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno != EBUSY) {
            why = path + ": " + std::strerror(errno);
            return false;
        }
        const bool terminal = fd < 0 || isatty(fd);
        if (fd >= 0) close(fd);
        if (terminal) return true;
        kind = "a device that is not a terminal";
    }
    why =
        path + " is " + kind + ", not a terminal device: name the module's serial port, such as /dev/ttyUSB0";
    return false;
}

}  // namespace platform::tty
