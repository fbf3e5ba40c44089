#include "platform/sim/Clocks.h"

#include "platform/Report.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#endif
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace sim {

#ifndef _WIN32
namespace {

// The kernel's sched_attr (sched_setattr(2)); glibc declares neither.
struct SchedAttr {
    std::uint32_t size, policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime, deadline, period;
};

// A thread that sleeps most of the time and wants to run the moment its
// sleep ends asks the scheduler for short slices (Linux 6.12 on, where a
// normal thread may): a busy process on the same core then gives way at the
// wake-up instead of finishing its own slice first. Nothing changes where
// the kernel does not know the hint, and no privilege is needed or asked.
void AskForShortSlices() {
#ifdef SYS_sched_setattr
    if (sched_getscheduler(0) != SCHED_OTHER) return;  // the user chose another policy
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (errno != 0) return;
    SchedAttr attr{};
    attr.size = sizeof attr;
    attr.policy = SCHED_OTHER;
    attr.nice = nice;        // kept as it is
    attr.runtime = 100'000;  // ns: the shortest slice the kernel grants
    syscall(SYS_sched_setattr, 0, &attr, 0U);
#endif
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace
#endif

void VirtualClock::Sleep(DWORD milliseconds) {
    if (trace_) trace_->line("Sleep " + std::to_string(milliseconds));
    now_ += std::chrono::milliseconds(milliseconds);
}

void VirtualClock::waitUntil(duration deadline) {
    if (deadline > now_) now_ = deadline;
}

#ifndef _WIN32
RealClock::RealClock(Trace* trace) : trace_(trace) {
    if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
        // Without the pipe no signal could end a wait; that is a broken
        // process (out of descriptors), not something to run on with.
        platform::report(std::string("cannot create the clock's wake pipe: ") + std::strerror(errno));
        std::abort();
    }
    // The kernel may otherwise let every timed wait run up to 50 us late, and
    // much more on a virtual machine; the poll period and the key pauses want
    // the wake-up they asked for.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    AskForShortSlices();
}

RealClock::~RealClock() {
    close(pipe_[0]);
    close(pipe_[1]);
}

void RealClock::Sleep(DWORD milliseconds) {
    if (trace_) trace_->line("Sleep " + std::to_string(milliseconds));
    const duration deadline = now() + std::chrono::milliseconds(milliseconds);
    // A virtual machine's kernel wakes a sleep 0.1-0.3 ms late, which four
    // pauses a tick turn into a visible share of it. Wake early by what has
    // been seen lately (capped) and wait out the last stretch on the CPU:
    // yielding it would let a busy process on this core run a whole slice.
    constexpr double kMaxEarlyNs = 2e6;
    const auto early = std::chrono::nanoseconds(
        static_cast<long long>(std::min(kMaxEarlyNs, lateMean_ + 4 * lateDeviation_)));
    const duration wakeAt = deadline - early;
    if (wakeAt > now()) {
        // A wake (a signal asking the program to end) cuts the pause short.
        if (waitFor(wakeAt)) return;
        const double late = static_cast<double>((now() - wakeAt).count());
        lateDeviation_ += (std::abs(late - lateMean_) - lateDeviation_) / 8;
        lateMean_ += (late - lateMean_) / 8;
    }
    while (now() < deadline) CpuRelax();
}

RealClock::duration RealClock::now() {
    return std::chrono::duration_cast<duration>(std::chrono::steady_clock::now().time_since_epoch());
}

void RealClock::waitUntil(duration deadline) { waitFor(deadline); }

bool RealClock::waitFor(duration deadline) {
    for (;;) {
        duration left = deadline - now();
        if (left <= duration::zero()) return false;
        timespec timeout{};
        timeout.tv_sec = static_cast<time_t>(left.count() / 1000000000);
        timeout.tv_nsec = static_cast<long>(left.count() % 1000000000);
        pollfd fd{pipe_[0], POLLIN, 0};
        int ready = ppoll(&fd, 1, &timeout, nullptr);
        if (ready > 0) {
            char drain[64];
            while (read(pipe_[0], drain, sizeof drain) > 0) {
            }
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            std::this_thread::sleep_for(left);
            return false;
        }
        // EINTR: a handler that meant to wake us has written its byte; the
        // next poll sees it.
    }
}

void RealClock::wake() {
    // A full pipe already holds a wake; errno is kept for the interrupted code.
    int saved = errno;
    char byte = 1;
    ssize_t written = write(pipe_[1], &byte, 1);
    (void)written;
    errno = saved;
}
#endif

}  // namespace sim
