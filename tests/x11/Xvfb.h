// Test helpers for whole-program runs: a private Xvfb server and child
// processes whose output a test reads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testing_x11 {

// A child process with its standard output (and optionally input) on pipes.
class Child {
public:
    Child() = default;
    // argv[0] is looked up in PATH; extra environment entries are "NAME=value".
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
          bool pipeStdin = false, bool quiet = false);  // quiet: standard error to /dev/null
    ~Child();
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Reads standard output until `done(output)` holds or the timeout passes.
    template <class Pred>
    bool readUntil(Pred done, std::chrono::milliseconds timeout);
    // Waits for a line of output beginning with `prefix`, after the last line
    // readLine returned; returns it, or "" on timeout.
    std::string readLine(const std::string& prefix, std::chrono::milliseconds timeout);
    const std::string& output() const { return out_; }
    void write(const std::string& text);
    void closeStdin();
    // Exit status (as from waitpid), waiting at most `timeout`; kills the child on timeout.
    int wait(std::chrono::milliseconds timeout);
    void terminate();

private:
    bool readSome(std::chrono::milliseconds timeout);
    pid_t pid_ = -1;
    int outFd_ = -1;
    int inFd_ = -1;
    std::string out_;
    std::size_t lineCursor_ = 0;  // output before it has been read by readLine
};

template <class Pred>
bool Child::readUntil(Pred done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(out_)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readSome(left)) return done(out_);
    }
    return true;
}

// A private X server for one test program, started with -noreset so that it
// outlives its clients. Tests skip only when Xvfb is not installed.
class Xvfb {
public:
    static bool installed();
    // The program's one server, started on first use and stopped at exit:
    // the x11 backends keep one connection for the whole process.
    static Xvfb& shared();
    Xvfb();
    ~Xvfb();
    bool running() const { return display_.size() > 0; }
    // ":N"
    const std::string& display() const { return display_; }
    // Sets the layout of the server's keyboard (setxkbmap), true on success.
    bool setLayout(const std::string& layout);
    // Starts a light window manager on the server, for tests where focus needs one.
    bool startWindowManager();

private:
    Child server_;
    Child wm_;
    std::string display_;
};

// A program of ours, from the build's top directory.
std::string program(const std::string& name);

}  // namespace testing_x11
