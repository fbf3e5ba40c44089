#include "tests/x11/Xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace testing_x11 {

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool pipeStdin,
             bool quiet) {
    int out[2], in[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0) return;
    if (pipeStdin && pipe2(in, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        // Nothing of a test outlives it, even when it crashes.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // As a user's shell starts it: no signal ignored or blocked by the test's runner.
        for (int sig = 1; sig < NSIG; ++sig)
            if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(out[1], 1);
        if (pipeStdin) dup2(in[0], 0);
        if (quiet) {
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, 2);
        }
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    outFd_ = out[0];
    if (pipeStdin) {
        close(in[0]);
        inFd_ = in[1];
    }
}

Child::~Child() {
    terminate();
    if (outFd_ >= 0) close(outFd_);
    if (inFd_ >= 0) close(inFd_);
}

Child::Child(Child&& o) noexcept { *this = std::move(o); }

Child& Child::operator=(Child&& o) noexcept {
    std::swap(pid_, o.pid_);
    std::swap(outFd_, o.outFd_);
    std::swap(inFd_, o.inFd_);
    std::swap(out_, o.out_);
    std::swap(lineCursor_, o.lineCursor_);
    return *this;
}

bool Child::readSome(std::chrono::milliseconds timeout) {
    if (outFd_ < 0) return false;
    pollfd p{outFd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(outFd_, buf, sizeof buf);
    if (n <= 0) {
        close(outFd_);
        outFd_ = -1;
        return false;
    }
    out_.append(buf, static_cast<std::size_t>(n));
    return true;
}

std::string Child::readLine(const std::string& prefix, std::chrono::milliseconds timeout) {
    // Lines already returned are never matched again, so a second "ok fault
    // none" waits for the second acknowledgement, not the first.
    std::string line;
    readUntil(
        [&](const std::string& out) {
            for (std::size_t start = lineCursor_; start < out.size();) {
                const std::size_t end = out.find('\n', start);
                if (end == std::string::npos) return false;
                if (out.compare(start, prefix.size(), prefix) == 0) {
                    line = out.substr(start, end - start);
                    lineCursor_ = end + 1;
                    return true;
                }
                start = end + 1;
            }
            return false;
        },
        timeout);
    return line;
}

void Child::write(const std::string& text) {
    if (inFd_ >= 0 && ::write(inFd_, text.data(), text.size()) < 0) closeStdin();
}

void Child::closeStdin() {
    if (inFd_ >= 0) close(inFd_);
    inFd_ = -1;
}

int Child::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        // Keep the pipe drained so the child never blocks on a full one.
        if (!readSome(std::chrono::milliseconds(10)))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pid_ = -1;
    readUntil([](const std::string&) { return false; }, std::chrono::milliseconds(0));
    return status;
}

void Child::terminate() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

bool Xvfb::installed() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start);
        candidate.append("/Xvfb");
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

Xvfb& Xvfb::shared() {
    static Xvfb server;
    return server;
}

Xvfb::Xvfb() {
    if (!installed()) return;
    // -displayfd picks a free display and writes its number once it accepts clients.
    server_ =
        Child({"Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", "1024x768x24"}, {},
              false, true);  // it tries displays in use before a free one, and says so
    const bool ready = server_.readUntil(
        [](const std::string& out) { return out.find('\n') != std::string::npos; }, std::chrono::seconds(20));
    // Built up by appending: GCC 12 at -O3 warns falsely on "literal" + string.
    if (ready) display_.append(":").append(server_.output(), 0, server_.output().find('\n'));
    if (running()) setenv("DISPLAY", display_.c_str(), 1);
    // Run from a Wayland desktop, the programs under test would take its
    // session (and type through uinput) instead of this server.
    unsetenv("WAYLAND_DISPLAY");
}

Xvfb::~Xvfb() {
    wm_.terminate();
    server_.terminate();
}

bool Xvfb::setLayout(const std::string& layout) {
    Child c({"setxkbmap", "-display", display_, layout});
    const int status = c.wait(std::chrono::seconds(20));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Xvfb::startWindowManager() {
    std::string env = "DISPLAY=";
    env.append(display_);
    wm_ = Child({"openbox", "--sm-disable"}, {env});
    // The manager announces itself on the root window once it runs.
    for (int i = 0; i < 200; ++i) {
        Child probe({"xprop", "-display", display_, "-root", "_NET_SUPPORTING_WM_CHECK"});
        probe.wait(std::chrono::seconds(5));
        if (probe.output().find("window id") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string program(const std::string& name) {
    std::string path = TELVANOR_BIN_DIR;
    path.append("/").append(name);
    return path;
}

}  // namespace testing_x11
