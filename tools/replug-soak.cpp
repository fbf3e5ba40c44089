// replug-soak: the module emulator's port unplugged and plugged in again,
// CYCLES times, under the real device link, poll cycle and tty driver on
// the headless host. Each cycle: unplug, polls that fail, new values, replug,
// Stop, Run, and polls until the dialog shows the new values. Prints how
// many cycles recovered and how long it took, and the process's open file
// descriptors and memory after the first cycle and after the last.
//
//   replug-soak EMULATOR [CYCLES]
#include "app/EmulatorApp.h"
#include "app/MainDialog.h"
#include "app/Resource.h"
#include "app/Resources.h"
#include "platform/Services.h"
#include "platform/headless/HeadlessHost.h"
#include "platform/ini/IniProfile.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/FakeDesktop.h"
#include "platform/sim/Trace.h"
#include "platform/sim/TraceKeyboard.h"
#include "platform/tty/TtyDriver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class NoTrace : public sim::Trace {
public:
    void line(const std::string&) override {}
};

// The emulator with a pipe to its commands and one from its answers.
class Emulator {
public:
    bool start(const std::string& program, const std::string& link) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            execl(program.c_str(), program.c_str(), ("--link=" + link).c_str(), "--values=0,0,0,0,0,0,0,0",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        return pid_ > 0 && answer("/dev/");
    }
    ~Emulator() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (to_ >= 0) close(to_);
        if (from_ >= 0) close(from_);
    }
    // Sends a command and waits for its acknowledgement.
    bool tell(const std::string& command) {
        const std::string line = command + "\n";
        return write(to_, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
               answer("ok " + command);
    }

private:
    bool answer(const std::string& prefix) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            for (size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
                const std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (line.rfind(prefix, 0) == 0) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{from_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char chunk[512];
            const ssize_t n = read(from_, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string buffer_;
};

int OpenFds() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) (void)e, ++n;
    return n - 1;  // the listing's own
}

long RssKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

std::string Values(unsigned raw) {
    std::string s = "values";
    for (int i = 0; i < 8; ++i) {
        s += ' ';
        s += std::to_string(raw);
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: replug-soak EMULATOR [CYCLES]\n", stderr);
        return 2;
    }
    const int cycles = argc > 2 ? std::atoi(argv[2]) : 100;
    std::string pattern = (fs::temp_directory_path() / "telvanor-replug-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const fs::path dir = pattern;
    const std::string link = (dir / "port").string();
    {
        // Rate 10; no rule fires (nothing is above 5 V), so nothing is typed.
        std::ofstream settings(dir / "Telvanor.INI");
        settings << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\n";
        for (int ch = 1; ch <= 8; ++ch) settings << "QYRZTKEmuVolts" << ch << "=5\n";
    }

    Emulator emulator;
    if (!emulator.start(argv[1], link)) {
        std::fprintf(stderr, "replug-soak: the emulator %s did not start\n", argv[1]);
        return 1;
    }
    NoTrace trace;
    sim::TraceKeyboard keyboard(trace);
    sim::RealClock clock;
    sim::FakeDesktop desktop;
    ini::IniProfile profile;
    headless::HeadlessHost host;
    auto driver = platform::tty::createDriverFor(link);
    platform::install<platform::Keyboard>(keyboard);
    platform::install<platform::Clock>(clock);
    platform::install<platform::Desktop>(desktop);
    platform::install<platform::Profile>(profile);
    platform::install<platform::DialogHost>(host);
    platform::install<platform::DeviceDriver>(*driver);
    theApp.m_pszProfileName = (dir / "Telvanor.INI").string();
    UseAppResources();

    CMainDialog dlg;
    host.Create(dlg);
    auto shown = [&] { return dlg.GetControl(IDC_CHANNEL1)->text; };
    // Polls until channel 1 shows `text`; the time it took, or -1.
    auto pollUntil = [&](const std::string& text) -> long {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < 3s) {
            host.RunFor(20ms);
            if (shown() == text) {
                return std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                    .count();
            }
        }
        return -1;
    };

    emulator.tell(Values(205));
    dlg.ClickRadio(IDC_RUN);
    if (pollUntil("1: 1.0") < 0) {
        std::fprintf(stderr, "replug-soak: no reading before the first unplug\n");
        return 1;
    }
    int recovered = 0, stale = 0, fdsFirst = 0;
    long rssFirst = 0;
    std::vector<long> times;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        // 205 and 410 show as 1.0 and 2.0: each cycle's readings differ from the last one's.
        const unsigned raw = cycle % 2 ? 410 : 205;
        const std::string before = shown();
        emulator.tell("unplug");
        host.RunFor(250ms);  // polls that fail
        if (shown() != before) ++stale;
        emulator.tell(Values(raw));
        emulator.tell("replug");
        dlg.ClickRadio(IDC_STOP);
        dlg.ClickRadio(IDC_RUN);
        const long ms = pollUntil(raw == 410 ? "1: 2.0" : "1: 1.0");
        if (ms >= 0) {
            ++recovered;
            times.push_back(ms);
        }
        if (cycle == 1) {
            fdsFirst = OpenFds();
            rssFirst = RssKb();
        }
    }
    const int fdsLast = OpenFds();
    const long rssLast = RssKb();
    dlg.ClickRadio(IDC_STOP);
    host.Destroy(dlg);
    fs::remove_all(dir);

    std::sort(times.begin(), times.end());
    std::printf("replug: %d unplug and replug cycles with Stop and Run, %d recovered (goal %d)\n", cycles,
                recovered, cycles);
    if (!times.empty())
        std::printf("  first new reading after Run: median %ld ms, slowest %ld ms\n", times[times.size() / 2],
                    times.back());
    std::printf("  readings changed while unplugged: %d (goal 0)\n", stale);
    std::printf("  open file descriptors: %d after the first cycle, %d after the last\n", fdsFirst, fdsLast);
    std::printf("  memory (VmRSS): %ld KiB after the first cycle, %ld KiB after the last\n", rssFirst,
                rssLast);
    return recovered == cycles && stale == 0 && fdsLast <= fdsFirst ? 0 : 1;
}
