// A whole-program run of the launcher as a user starts it, in a temporary
// folder of its own with standard output and error kept in files.
#pragma once

#include "tests/support/Output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

inline std::string Read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteAtomically(const fs::path& p, const std::string& text) {
    const fs::path tmp = p.string() + ".new";
    std::ofstream(tmp) << text;
    fs::rename(tmp, p);
}

using testsupport::Lines;

// In a forked child: the program with `args`, its output to `out` and `err`,
// working in `cwd` (removed first when `removeCwd`), with `home` as its home,
// so that no run reads or writes the user's settings, and no display; never
// returns.
[[noreturn]] inline void ExecTelvanor(const fs::path& home, const fs::path& cwd, const fs::path& out,
                                      const fs::path& err, const std::vector<std::string>& args,
                                      bool removeCwd = false) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (removeCwd && rmdir(cwd.c_str()) != 0) _exit(126);
    dup2(o, 1);
    dup2(e, 2);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::vector<char*> argv{const_cast<char*>(TELVANOR_EXE)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TELVANOR_EXE, argv.data());
    _exit(127);
}

class Launcher : public ::testing::Test {
protected:
    Launcher() {
        char pattern[] = "/tmp/telvanor-e2e-XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~Launcher() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(dir);
    }

    void Start(const std::vector<std::string>& args) {
        // Gone before the child starts, so that no wait reads the last run's output.
        fs::remove(dir / "stdout");
        fs::remove(dir / "stderr");
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ExecTelvanor(dir, workdir.empty() ? dir : fs::path(workdir), dir / "stdout", dir / "stderr", args,
                         removeWorkdir);
        }
    }

    // The exit code; 1000 + N for a death by signal N, which no exit code can
    // be mistaken for; -1 when it did not end in time (then it is killed).
    int Wait(std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    int Run(const std::vector<std::string>& args) {
        Start(args);
        return Wait();
    }

    // Waits until standard output holds `count` lines equal to `line`.
    bool WaitForLines(const std::string& line, int count, std::chrono::milliseconds limit = 20s) {
        return testsupport::WaitForLines([&] { return Out(); }, line, count, limit);
    }

    std::string Out() const { return Read(dir / "stdout"); }
    std::string Err() const { return Read(dir / "stderr"); }

    fs::path dir;
    fs::path workdir;            // where it starts; dir when empty
    bool removeWorkdir = false;  // removed once it is there
    pid_t pid = -1;
};

}  // namespace e2e
