// What a test can learn of a program it started from the kernel, so that it
// waits for evidence instead of sleeping: handlers in place, the system call
// it is blocked in, its key guard and the guard's end.
#pragma once

#include "tests/support/WaitFor.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testing_x11 {

inline std::string describeStatus(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// An exit of its own with `code`; a death by a signal is never one.
inline bool exitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

// Polls `done` every millisecond for up to `limit`.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return testsupport::WaitFor(done, limit, std::chrono::milliseconds(1));
}

// Whether `pid` has a handler for every one of `signals`.
inline bool catches(pid_t pid, std::initializer_list<int> signals) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0) {
            const unsigned long long caught = std::strtoull(line.c_str() + 7, nullptr, 16);
            for (int sig : signals)
                if (!(caught >> (sig - 1) & 1)) return false;
            return true;
        }
    return false;
}

// The system call `pid`'s main thread is blocked in; -1 while it runs or is gone.
inline long blockedIn(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    std::string first;
    if (!(in >> first) || first == "running") return -1;
    return std::strtol(first.c_str(), nullptr, 10);
}

// A pidfd for the one process `parent` forked (the key guard); -1 when it has
// none or more than one.
inline int guardOf(pid_t parent) {
    std::vector<pid_t> children;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* e = readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
            if (pid <= 0) continue;
            std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
            std::string text;
            // A process that ends while it is read fails the read (ESRCH), which
            // libstdc++ throws whatever the stream's exception mask: not ours.
            try {
                text.assign(std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>());
            } catch (const std::ios_base::failure&) {
                continue;
            }
            // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
            const auto close = text.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(text.substr(close + 1));
            std::string state;
            pid_t ppid = 0;
            if (rest >> state >> ppid && ppid == parent) children.push_back(pid);
        }
        closedir(proc);
    }
    if (children.size() != 1) return -1;
    return static_cast<int>(syscall(SYS_pidfd_open, children[0], 0));
}

// Whether the process of `pidfd` has ended within `limit`.
inline bool endsWithin(int pidfd, std::chrono::milliseconds limit) {
    pollfd p{pidfd, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(limit.count())) == 1;
}

}  // namespace testing_x11
