/*
 * Calls a tick callback once per period, driven by the Qt event loop. On Linux a timerfd is
 * watched by a QSocketNotifier; without one, a precise QTimer does the same. start rearms with a
 * new period and stop disarms, and both drain any expiry already pending.
 */
#include "platform/qt/WindowTimer.h"

#include <QSocketNotifier>

#include <cstdint>

#ifdef __linux__
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace qt {

WindowTimer::WindowTimer(std::function<void()> tick) : tick_(std::move(tick)) {
#ifdef __linux__
    // If creation fails, fd_ stays negative and every method falls through to the QTimer path.
    fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ >= 0) {
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] {
            std::uint64_t expirations = 0;
            // The read clears readability; several missed expirations still give one tick, and a
            // tick arriving after stop is skipped.
            if (::read(fd_, &expirations, sizeof expirations) != sizeof expirations || !active_) return;
            tick_();
        });
        return;
    }
#endif
    fallback_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&fallback_, &QTimer::timeout, this, [this] { tick_(); });
}

WindowTimer::~WindowTimer() {
    delete notifier_;
#ifdef __linux__
    if (fd_ >= 0) ::close(fd_);
#endif
}

void WindowTimer::start(int periodMs) {
    periodMs_ = periodMs;
    active_ = true;
#ifdef __linux__
    if (fd_ >= 0) {
        itimerspec spec{};
        spec.it_interval.tv_sec = periodMs / 1000;
        // For example, 1500 ms becomes 1 s plus 500,000,000 ns.
        spec.it_interval.tv_nsec = static_cast<long>(periodMs % 1000) * 1'000'000;
        spec.it_value = spec.it_interval;
        ::timerfd_settime(fd_, 0, &spec, nullptr);
        // A tick already due under the old period is dropped with it.
        std::uint64_t stale = 0;
        [[maybe_unused]] const auto n = ::read(fd_, &stale, sizeof stale);
        return;
    }
#endif
    fallback_.start(periodMs);
}

void WindowTimer::stop() {
    active_ = false;
#ifdef __linux__
    if (fd_ >= 0) {
        // A zero it_value disarms the timerfd.
        const itimerspec off{};
        ::timerfd_settime(fd_, 0, &off, nullptr);
        std::uint64_t stale = 0;
        [[maybe_unused]] const auto n = ::read(fd_, &stale, sizeof stale);
        return;
    }
#endif
    fallback_.stop();
}

}  // namespace qt
