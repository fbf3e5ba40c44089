// One window timer on the Qt event loop. On Linux it is a timerfd watched by
// the loop: the kernel keeps the period to the microsecond, where a QTimer
// rounds every wait up to a whole millisecond. Elsewhere (or if no timerfd
// can be made) it is a QTimer with Qt::PreciseTimer. Expirations missed
// during a long handler come as one tick, as WM_TIMER does.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QSocketNotifier;

namespace qt {

class WindowTimer : public QObject {
public:
    explicit WindowTimer(std::function<void()> tick);
    ~WindowTimer() override;
    WindowTimer(const WindowTimer&) = delete;
    WindowTimer& operator=(const WindowTimer&) = delete;

    // (Re)starts with this period: the first tick one period from now.
    void start(int periodMs);
    void stop();
    bool isActive() const { return active_; }
    int interval() const { return periodMs_; }

private:
    std::function<void()> tick_;
    int periodMs_ = 0;
    bool active_ = false;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer fallback_;
};

}  // namespace qt
