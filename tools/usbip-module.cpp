// usbip-module: the eight-channel input module behind an FT232R-style USB
// serial chip (0403:6001, product "QYR-ZTK"), plugged into this machine's
// kernel through USB/IP's virtual host controller (vhci-hcd), so that the
// kernel's ftdi_sio and usbfs (libftdi1) drive it as real hardware.
//
//   usbip-module [--values=V1,..,V8 | --file=FILE] [--fault=KIND] [--late-ms=MS]
//                [--serial=TEXT] [--log=FILE]
//
// Needs root and the vhci-hcd module. The USB/IP link is a socket pair whose
// other end is handed to the kernel by writing "port sockfd devid speed" to
// vhci_hcd.0/attach; no usbip tools or network. Prints "plugged PORT" once
// attached, then answers as the module does (see module-emulator for values
// and faults). The chip side: the vendor requests ftdi_sio and libftdi1 send
// (reset, purges, baud rate, data characteristics, flow control, modem
// control and status, latency timer, EEPROM reads), and bulk-in packets that
// each start with the two modem-status bytes, sent when 62 bytes are waiting
// or when the latency timer runs out (status alone if nothing is waiting).
// Commands on standard input, one a line, each acknowledged with "ok ...":
//   values V1 .. V8 | fault KIND | unplug | replug
// unplug detaches the device as a pulled cable does; replug attaches it again
// ("plugged PORT"). --log writes "reply NANOSECONDS" (CLOCK_MONOTONIC) when
// the module's reply reaches the chip.
#include "tools/EmulatorLoop.h"
#include "tools/ModuleAnswerer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using module_emu::Bytes;
using module_emu::Clock;

const char* const kVhci = "/sys/devices/platform/vhci_hcd.0";

// USB/IP commands and header size.
constexpr std::uint32_t kCmdSubmit = 1, kCmdUnlink = 2, kRetSubmit = 3, kRetUnlink = 4;
constexpr std::size_t kHeader = 48;
constexpr int kSpeedFull = 2;
constexpr std::uint32_t kDevId = (1u << 16) | 2u;

constexpr std::size_t kPacket = 64;                               // full-speed bulk packet
constexpr std::size_t kChipBuffer = 256;                          // FT232R receive buffer
constexpr unsigned char kModemStatus = 0x01, kLineStatus = 0x60;  // idle: THRE and TEMT

// FTDI vendor requests.
enum : std::uint8_t {
    kReset = 0x00,
    kModemCtrl = 0x01,
    kFlowCtrl = 0x02,
    kBaudRate = 0x03,
    kData = 0x04,
    kGetModemStatus = 0x05,
    kEventChar = 0x06,
    kErrorChar = 0x07,
    kSetLatency = 0x09,
    kGetLatency = 0x0A,
    kBitMode = 0x0B,
    kReadPins = 0x0C,
    kReadEeprom = 0x90,
};

void put32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
}
std::uint32_t get32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

Bytes stringDescriptor(const std::string& s) {
    Bytes d{static_cast<unsigned char>(2 + 2 * s.size()), 3};
    for (char c : s) {
        d.push_back(static_cast<unsigned char>(c));
        d.push_back(0);
    }
    return d;
}

class Chip : public module_emu::Link {
public:
    module_emu::Answerer module;
    std::string serial = "QYR00001";

    Chip() {
        module.send = [this](const Bytes& b) { toHost(b); };
    }

    bool takeOption(const std::string& a, std::string& error) override {
        (void)error;
        if (a.rfind("--serial=", 0) != 0) return false;
        serial = a.substr(std::strlen("--serial="));
        return true;
    }

    int fd() const override { return sock_; }
    std::string announce(bool) const override { return "plugged " + std::to_string(port_); }

    bool plug(std::string& why) override {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
            why = std::string("socketpair: ") + std::strerror(errno);
            return false;
        }
        const int port = freePort();
        if (port < 0) {
            why = std::string("no free full-speed port in ") + kVhci + "/status (is vhci-hcd loaded?)";
            close(sv[0]);
            close(sv[1]);
            return false;
        }
        const std::string line = std::to_string(port) + " " + std::to_string(sv[1]) + " " +
                                 std::to_string(kDevId) + " " + std::to_string(kSpeedFull);
        if (!writeFile(std::string(kVhci) + "/attach", line, why)) {
            close(sv[0]);
            close(sv[1]);
            return false;
        }
        close(sv[1]);  // the kernel holds its own reference
        sock_ = sv[0];
        port_ = port;
        resetChip();
        configured_ = 0;
        latencyMs_ = 16;
        inbox_.clear();
        pendingIn_.clear();
        return true;
    }

    // A pulled cable: the kernel sees the device go, its URBs fail.
    void unplug() override {
        if (sock_ < 0) return;
        std::string why;
        writeFile(std::string(kVhci) + "/detach", std::to_string(port_), why);
        close(sock_);
        sock_ = -1;
        module.reset();
        pendingIn_.clear();
        fifo_.clear();
    }

    void onReady(short revents) override {
        if (sock_ >= 0 && (revents & (POLLIN | POLLHUP | POLLERR)) && !onReadable()) {
            // The kernel dropped the link (its own error handling): as pulled.
            std::fprintf(stderr, "usbip-module: the kernel closed the USB/IP link\n");
            unplug();
        }
    }

    // Reads what the kernel sent and answers it. False when the link is gone.
    bool onReadable() {
        unsigned char buf[4096];
        const ssize_t n = read(sock_, buf, sizeof buf);
        if (n <= 0) return n < 0 && (errno == EINTR || errno == EAGAIN);
        inbox_.insert(inbox_.end(), buf, buf + n);
        for (;;) {
            if (inbox_.size() < kHeader) break;
            const unsigned char* h = inbox_.data();
            const std::uint32_t command = get32(h);
            std::size_t need = kHeader;
            if (command == kCmdSubmit) {
                const std::uint32_t dirIn = get32(h + 12);
                const std::uint32_t length = get32(h + 24);
                const std::int32_t packets = static_cast<std::int32_t>(get32(h + 32));
                if (!dirIn) need += length;
                if (packets > 0) need += 16u * static_cast<std::uint32_t>(packets);
            } else if (command != kCmdUnlink) {
                std::fprintf(stderr, "usbip-module: unknown USB/IP command %u\n", command);
                return false;
            }
            if (inbox_.size() < need) break;
            const Bytes msg(inbox_.begin(), inbox_.begin() + static_cast<long>(need));
            inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<long>(need));
            if (command == kCmdSubmit)
                submit(msg);
            else
                unlink(msg);
        }
        return true;
    }

    std::chrono::nanoseconds untilDue() const override {
        const int ms = msUntilDue();
        return ms < 0 ? std::chrono::nanoseconds(-1) : std::chrono::milliseconds(ms);
    }

    // Milliseconds until the chip or the module has something to do; -1: nothing.
    int msUntilDue() const {
        int ms = module.msUntilDue();
        if (!pendingIn_.empty()) {
            const int flush =
                fifo_.size() >= kPacket - 2 ? 0 : msUntil(lastIn_ + std::chrono::milliseconds(latencyMs_));
            ms = ms < 0 ? flush : std::min(ms, flush);
        }
        return ms;
    }

    void runDue() override {
        module.sendDue();
        if (sock_ < 0) return;
        while (!pendingIn_.empty() && (fifo_.size() >= kPacket - 2 ||
                                       Clock::now() >= lastIn_ + std::chrono::milliseconds(latencyMs_)))
            completeIn();
    }

private:
    struct In {
        std::uint32_t seqnum;
        std::uint32_t length;
    };

    static int msUntil(Clock::time_point t) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(t - Clock::now()).count();
        return left > 0 ? static_cast<int>((left + 999) / 1000) : 0;
    }

    static bool writeFile(const std::string& path, const std::string& text, std::string& why) {
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            why = path + ": " + std::strerror(errno);
            return false;
        }
        const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (!ok) why = path + " refused \"" + text + "\": " + std::strerror(errno);
        close(fd);
        return ok;
    }

    // The first full-speed (high-speed hub) port whose status says free.
    static int freePort() {
        std::ifstream in(std::string(kVhci) + "/status");
        std::string line;
        std::getline(in, line);  // column names
        while (std::getline(in, line)) {
            std::istringstream l(line);
            std::string hub;
            int port = -1, status = -1;
            l >> hub >> port >> status;
            if (hub == "hs" && status == 4) return port;  // VDEV_ST_NULL
        }
        return -1;
    }

    void resetChip() {
        fifo_.clear();
        lastIn_ = Clock::now();
    }

    void toHost(const Bytes& bytes) {
        if (sock_ < 0) return;
        for (unsigned char c : bytes)
            if (fifo_.size() < kChipBuffer) fifo_.push_back(c);  // beyond: overrun, lost as on the chip
    }

    // `data` goes back on an IN transfer; an OUT transfer reports `outLength` taken.
    void reply(std::uint32_t seqnum, int status, const Bytes& data, std::uint32_t outLength = 0) {
        Bytes m;
        put32(m, kRetSubmit);
        put32(m, seqnum);
        put32(m, 0);
        put32(m, 0);
        put32(m, 0);
        put32(m, static_cast<std::uint32_t>(status));
        put32(m, data.empty() ? outLength : static_cast<std::uint32_t>(data.size()));
        put32(m, 0);
        put32(m, 0);
        put32(m, 0);
        m.resize(kHeader, 0);
        m.insert(m.end(), data.begin(), data.end());
        sendAll(m);
    }

    void sendAll(const Bytes& m) {
        std::size_t done = 0;
        while (done < m.size() && sock_ >= 0) {
            const ssize_t n = write(sock_, m.data() + done, m.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    void submit(const Bytes& msg) {
        const unsigned char* h = msg.data();
        const std::uint32_t seqnum = get32(h + 4);
        const bool in = get32(h + 12) != 0;
        const std::uint32_t ep = get32(h + 16);
        const std::uint32_t length = get32(h + 24);
        if (ep == 0) return control(seqnum, h + 40, length, in ? nullptr : h + kHeader);
        if (ep == 1 && in) {
            pendingIn_.push_back({seqnum, length});
            return runDue();
        }
        if (ep == 2 && !in) {
            reply(seqnum, 0, {}, length);  // the chip takes every byte at once
            module.feed(h + kHeader, length);
            return runDue();
        }
        reply(seqnum, -EPIPE, {});
    }

    void unlink(const Bytes& msg) {
        const std::uint32_t seqnum = get32(msg.data() + 4);
        const std::uint32_t victim = get32(msg.data() + 20);
        int status = 0;  // already answered
        const auto it = std::find_if(pendingIn_.begin(), pendingIn_.end(),
                                     [&](const In& i) { return i.seqnum == victim; });
        if (it != pendingIn_.end()) {
            pendingIn_.erase(it);
            status = -ECONNRESET;
        }
        Bytes m;
        put32(m, kRetUnlink);
        put32(m, seqnum);
        put32(m, 0);
        put32(m, 0);
        put32(m, 0);
        put32(m, static_cast<std::uint32_t>(status));
        m.resize(kHeader, 0);
        sendAll(m);
    }

    // One bulk-in transfer: 64-byte packets, each the two status bytes and up
    // to 62 of data, until the data or the transfer's room runs out.
    void completeIn() {
        const In urb = pendingIn_.front();
        pendingIn_.pop_front();
        Bytes data;
        do {
            if (data.size() + 2 > urb.length) break;
            data.push_back(kModemStatus);
            data.push_back(kLineStatus);
            const std::size_t room = std::min<std::size_t>(kPacket - 2, urb.length - data.size());
            const std::size_t take = std::min(room, fifo_.size());
            data.insert(data.end(), fifo_.begin(), fifo_.begin() + static_cast<long>(take));
            fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<long>(take));
            if (take < kPacket - 2) break;
        } while (!fifo_.empty());
        lastIn_ = Clock::now();
        reply(urb.seqnum, 0, data);
    }

    void control(std::uint32_t seqnum, const unsigned char* setup, std::uint32_t length,
                 const unsigned char*) {
        const std::uint8_t type = setup[0], request = setup[1];
        const std::uint16_t value = static_cast<std::uint16_t>(setup[2] | (setup[3] << 8));
        const std::uint16_t index = static_cast<std::uint16_t>(setup[4] | (setup[5] << 8));
        Bytes data;
        bool ok = true;
        if ((type & 0x60) == 0x00) {
            ok = standard(type, request, value, data);
        } else if ((type & 0x60) == 0x40) {
            ok = vendor(request, value, index, data);
        } else {
            ok = false;
        }
        if (!ok) return reply(seqnum, -EPIPE, {});
        if (data.size() > length) data.resize(length);
        reply(seqnum, 0, (type & 0x80) ? data : Bytes{}, (type & 0x80) ? 0 : length);
    }

    bool standard(std::uint8_t type, std::uint8_t request, std::uint16_t value, Bytes& data) {
        switch (request) {
            case 0x00:  // GET_STATUS
                data = {0, 0};
                return true;
            case 0x01:  // CLEAR_FEATURE (endpoint halt)
            case 0x03:  // SET_FEATURE
            case 0x05:  // SET_ADDRESS
                return true;
            case 0x06:  // GET_DESCRIPTOR
                return descriptor(static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value),
                                  data);
            case 0x08:  // GET_CONFIGURATION
                data = {configured_};
                return true;
            case 0x09:  // SET_CONFIGURATION
                if (value > 1) return false;
                configured_ = static_cast<std::uint8_t>(value);
                return true;
            case 0x0A:  // GET_INTERFACE
                data = {0};
                return (type & 0x1F) == 1;
            case 0x0B:  // SET_INTERFACE: one alternate setting only
                return value == 0;
            default: return false;
        }
    }

    bool descriptor(std::uint8_t kind, std::uint8_t index, Bytes& data) {
        switch (kind) {
            case 1:
                data = {18,   1,    0x00, 0x02, 0, 0, 0, 8,  // USB 2.0, control packets of 8
                        0x03, 0x04, 0x01, 0x60,              // 0403:6001
                        0x00, 0x06,                          // bcdDevice 6.00: FT232R
                        1,    2,    3,    1};
                return true;
            case 2:
                data = {9, 2, 32,   0, 1,       1,    0,    0xA0, 45,  // bus powered, remote wakeup, 90 mA
                        9, 4, 0,    0, 2,       0xFF, 0xFF, 0xFF, 2,   // vendor-specific interface
                        7, 5, 0x81, 2, kPacket, 0,    0,               // bulk in 1
                        7, 5, 0x02, 2, kPacket, 0,    0};              // bulk out 2
                return true;
            case 3:
                switch (index) {
                    case 0: data = {4, 3, 0x09, 0x04}; return true;  // US English
                    case 1: data = stringDescriptor("FTDI"); return true;
                    case 2: data = stringDescriptor("QYR-ZTK"); return true;
                    case 3: data = stringDescriptor(serial); return true;
                    default: return false;
                }
            default: return false;  // a full-speed device has no qualifier, no BOS
        }
    }

    bool vendor(std::uint8_t request, std::uint16_t value, std::uint16_t index, Bytes& data) {
        (void)index;
        switch (request) {
            case kReset:
                // 0 resets the chip; 2 empties the buffer towards the host (TCIFLUSH);
                // 1 the one towards the module, which here never holds anything.
                if (value == 0 || value == 2) resetChip();
                return true;
            case kModemCtrl:
            case kFlowCtrl:
            case kBaudRate:
            case kData:
            case kEventChar:
            case kErrorChar:
            case kBitMode: return true;
            case kGetModemStatus: data = {kModemStatus, kLineStatus}; return true;
            case kSetLatency:
                // The chip counts at least one millisecond.
                latencyMs_ = std::max<int>(1, value & 0xFF);
                return true;
            case kGetLatency: data = {static_cast<unsigned char>(latencyMs_)}; return true;
            case kReadPins: data = {0xFF}; return true;
            case kReadEeprom:
                data = {0, 0};  // a blank configuration area: no CBUS pin is a GPIO
                return true;
            default: return false;
        }
    }

    int sock_ = -1;
    int port_ = -1;
    std::uint8_t configured_ = 0;
    int latencyMs_ = 16;
    Clock::time_point lastIn_ = Clock::now();
    Bytes inbox_;
    std::deque<In> pendingIn_;
    std::deque<unsigned char> fifo_;
};

constexpr module_emu::Tool kTool{
    "usbip-module",
    "The eight-channel module as a USB device through the kernel's USB/IP host (as root, with\n"
    "vhci-hcd loaded); prints \"plugged PORT\" first.",
    "[--serial=TEXT]",
    "  --serial=TEXT        the chip's serial number (default QYR00001)\n",
    "cannot plug the module in: ",
};

}  // namespace

int main(int argc, char** argv) {
    Chip chip;
    return module_emu::run(kTool, chip.module, chip, argc, argv);
}
