// module-emulator: the eight-channel input module on a pseudo-terminal, for
// running the real tty driver without the hardware.
//
//   module-emulator [--values=V1,..,V8 | --file=FILE] [--fault=KIND] [--late-ms=MS]
//                   [--link=PATH] [--log=FILE] [--chip-latency-ms=MS]
//
// Prints the path of the pseudo-terminal's slave end on its first line, then
// answers as the module does: "Q" to the presence query 0x27, and to the
// nine-byte read command the eight channel values, big-endian, 16 bytes.
// Values come from --values (decimal, 0..65535) or from FILE, eight
// whitespace-separated numbers re-read at every request (no reply while it
// cannot be read). Faults of real hardware, KIND one of:
//   none, wrong-presence (answers "X"), two-presence ("QQ"), no-presence,
//   late-presence, silent (no reply), late (after --late-ms, default 100),
//   short (15 bytes), long (17 bytes)
// Commands on standard input, one a line, each acknowledged with "ok ...":
//   values V1 .. V8 | fault KIND | unplug | replug
// unplug hangs the terminal up as a pulled USB cable does; replug makes a
// new one (announced as "replugged PATH") and moves --link to it. --log
// writes "reply NANOSECONDS" (CLOCK_MONOTONIC) for every reply it sends.
// --link only ever replaces a symbolic link to a pseudo-terminal, as this
// emulator makes (one killed before it could remove its link leaves one);
// anything else at PATH is left alone and the emulator does not start.
// --chip-latency-ms puts an FT232's timing between the module and the
// terminal: each byte takes its time on the 115200 baud line into the chip's
// buffer, which goes out as a packet of at most 62 bytes when it is full or
// when MS have passed since the last byte came in (the chip's latency timer:
// 16 by default, 1 at its minimum); --log then also writes "delivered
// NANOSECONDS" for each packet that reaches the terminal. Without it replies
// reach the terminal at once.
#include "tools/EmulatorLoop.h"
#include "tools/ModuleAnswerer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace {

using module_emu::Clock;

// The FTDI chip between the module's serial line and USB.
class Chip {
public:
    int latencyMs = 0;  // 0: no chip, bytes go straight through
    std::function<void(const module_emu::Bytes&)> send;

    void fromModule(const module_emu::Bytes& bytes) {
        if (latencyMs <= 0) return send(bytes);
        // One start bit, eight data bits, one stop bit at 115200 baud.
        constexpr auto kByteTime = std::chrono::nanoseconds(10 * 1000000000LL / 115200);
        auto at = std::max(Clock::now(), line_.empty() ? Clock::time_point{} : line_.back().first);
        for (unsigned char b : bytes) line_.emplace_back(at += kByteTime, b);
    }

    // Time until the next thing happens; negative when nothing is waiting.
    std::chrono::nanoseconds untilDue() const {
        std::optional<Clock::time_point> next;
        if (!line_.empty()) next = line_.front().first;
        if (!buffer_.empty()) {
            const auto flush = lastIn_ + std::chrono::milliseconds(latencyMs);
            if (!next || flush < *next) next = flush;
        }
        if (!next) return std::chrono::nanoseconds(-1);
        return std::max(std::chrono::nanoseconds(0), *next - Clock::now());
    }

    void run() {
        const auto now = Clock::now();
        while (!line_.empty() && line_.front().first <= now) {
            buffer_.push_back(line_.front().second);
            lastIn_ = line_.front().first;
            line_.pop_front();
            if (buffer_.size() == kPacketData) flush();
        }
        if (!buffer_.empty() && now >= lastIn_ + std::chrono::milliseconds(latencyMs)) flush();
    }

    void reset() {
        line_.clear();
        buffer_.clear();
    }

private:
    static constexpr std::size_t kPacketData = 62;  // 64-byte packets less two status bytes

    void flush() {
        send(buffer_);
        buffer_.clear();
    }

    std::deque<std::pair<Clock::time_point, unsigned char>> line_;
    module_emu::Bytes buffer_;
    Clock::time_point lastIn_;
};

class Emulator : public module_emu::Link {
public:
    module_emu::Answerer module;
    Chip chip;
    std::string link;

    Emulator() {
        module.send = [this](const module_emu::Bytes& bytes) { chip.fromModule(bytes); };
        chip.send = [this](const module_emu::Bytes& bytes) {
            toTerminal(bytes);
            if (chip.latencyMs > 0 && module.log) {
                std::fprintf(module.log, "delivered %lld\n", module_emu::monotonicNs());
                std::fflush(module.log);
            }
        };
    }

    std::chrono::nanoseconds untilDue() const override {
        auto wait = chip.untilDue();
        const int moduleMs = module.msUntilDue();
        if (moduleMs >= 0 && (wait.count() < 0 || std::chrono::milliseconds(moduleMs) < wait))
            wait = std::chrono::milliseconds(moduleMs);
        return wait;
    }

    void runDue() override {
        module.sendDue();
        chip.run();
    }

    bool takeOption(const std::string& a, std::string& error) override {
        if (a.rfind("--chip-latency-ms=", 0) == 0) {
            chip.latencyMs = std::atoi(a.c_str() + std::strlen("--chip-latency-ms="));
            if (chip.latencyMs < 1 || chip.latencyMs > 255) error = "--chip-latency-ms needs 1..255";
        } else if (a.rfind("--link=", 0) == 0) {
            link = a.substr(std::strlen("--link="));
        } else {
            return false;
        }
        return true;
    }

    std::string announce(bool again) const override { return again ? "replugged " + path_ : path_; }

    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    bool plug(std::string& why) override {
        if (!link.empty() && !mayTakeLink(link, why)) return false;
        int slave;
        char name[256] = {};
        if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
            why = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
            return false;
        }
        // Raw from the start, whoever opens the slave and however.
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        // Holding the slave open keeps the master from hanging up while no
        // driver has the port open.
        slave_ = slave;
        path_ = name;
        if (!link.empty()) {
            // Made aside and renamed over, so a driver never finds the link missing.
            const std::string tmp = link + ".emulator-" + std::to_string(getpid());
            if (symlink(path_.c_str(), tmp.c_str()) != 0 &&
                !(errno == EEXIST && isOurLink(tmp) && unlink(tmp.c_str()) == 0 &&
                  symlink(path_.c_str(), tmp.c_str()) == 0)) {
                why = "cannot make the link " + tmp + ": " + std::strerror(errno);
                return false;
            }
            if (rename(tmp.c_str(), link.c_str()) != 0) {
                why = "cannot make the link " + link + ": " + std::strerror(errno);
                unlink(tmp.c_str());
                return false;
            }
        }
        return true;
    }

    static bool isOurLink(const std::string& path) {
        char target[256];
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        return n > 0 && std::string(target, static_cast<std::size_t>(n)).rfind("/dev/pts/", 0) == 0;
    }

    static bool mayTakeLink(const std::string& path, std::string& why) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) return true;
        if (S_ISLNK(st.st_mode) && isOurLink(path)) return true;
        why = "--link=" + path +
              ": something that is not this emulator's link to a pseudo-terminal is there; it is left alone: "
              "remove it yourself or choose another path";
        return false;
    }

    void unplug() override {
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
        master_ = slave_ = -1;
        module.reset();
        chip.reset();
        // Only the link to our own terminal: anything put there since stays.
        char target[256];
        const ssize_t n = link.empty() ? -1 : readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path_) unlink(link.c_str());
    }

    int fd() const override { return master_; }

    void onReady(short revents) override {
        if (!(revents & POLLIN)) return;
        unsigned char buf[256];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return;
        module.feed(buf, static_cast<std::size_t>(n));
    }

private:
    void toTerminal(const module_emu::Bytes& bytes) {
        if (master_ < 0) return;
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }

    int master_ = -1, slave_ = -1;
    std::string path_;
};

constexpr module_emu::Tool kTool{
    "module-emulator",
    "The eight-channel module on a pseudo-terminal; prints the terminal's path first.",
    "[--link=PATH] [--chip-latency-ms=MS]",
    "  --link=PATH          a symbolic link to the terminal, moved on replug\n"
    "  --chip-latency-ms=MS an FT232's timing between module and terminal, 1..255\n",
};

}  // namespace

int main(int argc, char** argv) {
    Emulator emu;
    return module_emu::run(kTool, emu.module, emu, argc, argv);
}
