// Cost of the target gate: every gated key searches all top-level windows
// again. On the fake desktop that is the finder's own work; on X it is mostly
// round trips to the server, which is what limits typing into a target.
#include "keys/WindowFinder.h"
#include "platform/Services.h"
#include "platform/sim/FakeDesktop.h"

#include <benchmark/benchmark.h>

#include <string>

#ifdef TELVANOR_HAVE_X11
#include "platform/x11/X11Desktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#endif

namespace {

// A search as the gate makes it: a title that only the last window has.
void FakeDesktopSearch(benchmark::State& state) {
    sim::FakeDesktop desk;
    platform::ScopedService<platform::Desktop> installed(desk);
    desk.AddWindow("target - Editor", "EditWnd");
    for (int i = 1; i < state.range(0); ++i) desk.AddWindow("Window " + std::to_string(i), "Other");
    CWindowFinder finder("editor", nullptr, nullptr, false, true, false);
    for (auto _ : state) {
        finder.Search();
        benchmark::DoNotOptimize(finder.m_listFound.size());
    }
    state.SetLabel(std::to_string(state.range(0)) + " windows");
}
BENCHMARK(FakeDesktopSearch)->Arg(10)->Arg(100)->Arg(1000);

#ifdef TELVANOR_HAVE_X11

// A private server with a window manager, started once for the X figures.
class Server {
public:
    Server() {
        int out[2];
        if (pipe(out) != 0) return;
        xvfb_ = fork();
        if (xvfb_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            execlp("Xvfb", "Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        char buf[16] = {};
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf - 1)) < 0 && errno == EINTR) {
        }
        close(out[0]);
        if (n <= 0 || buf[0] < '0' || buf[0] > '9') return;
        std::string number(buf);
        number.resize(number.find_first_not_of("0123456789") == std::string::npos
                          ? number.size()
                          : number.find_first_not_of("0123456789"));
        // Appended, not assigned: GCC 12 at -O3 warns falsely (-Wrestrict) on the assignment.
        name_.append(":").append(number);
        wm_ = fork();
        if (wm_ == 0) {
            setenv("DISPLAY", name_.c_str(), 1);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ~Server() {
        for (pid_t p : {wm_, xvfb_})
            if (p > 0) {
                kill(p, SIGTERM);
                waitpid(p, nullptr, 0);
            }
    }
    const std::string& name() const { return name_; }

private:
    pid_t xvfb_ = -1, wm_ = -1;
    std::string name_;
};

void X11DesktopSearch(benchmark::State& state) {
    static Server server;
    if (server.name().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    Display* apps = XOpenDisplay(server.name().c_str());
    Display* ours = XOpenDisplay(server.name().c_str());
    if (!apps || !ours) {
        state.SkipWithError("cannot open the benchmark's X server");
        return;
    }
    for (int i = 0; i < state.range(0); ++i) {
        const Window w = XCreateSimpleWindow(apps, DefaultRootWindow(apps), 0, 0, 100, 50, 0, 0, 0);
        const std::string title = i == 0 ? "target - Editor" : "Window " + std::to_string(i);
        XStoreName(apps, w, title.c_str());
        XMapWindow(apps, w);
    }
    XSync(apps, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the window manager frame them
    auto desktop = platform::x11::createDesktop(ours);
    {
        platform::ScopedService<platform::Desktop> installed(*desktop);
        CWindowFinder finder("editor", nullptr, nullptr, false, true, false);
        for (auto _ : state) {
            finder.Search();
            benchmark::DoNotOptimize(finder.m_listFound.size());
        }
        state.SetLabel(std::to_string(state.range(0)) + " windows, openbox");
    }
    desktop.reset();
    XCloseDisplay(ours);
    XCloseDisplay(apps);
}
BENCHMARK(X11DesktopSearch)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

#endif

}  // namespace

BENCHMARK_MAIN();
