// What the status line says about the module: not found (and why), found and
// waiting for Run, polling at what rate, not answering. The dialog tells it at
// one point each: after an open, after each reading while polling, when the
// rate changes and on Stop.
#pragma once

#include <string>

class DeviceLink;
class FastLink;

namespace app {

class StatusLine;

class ModuleStatus {
public:
    // Says it on `line`; the dialog's link, and the fast link that sets its highest rate.
    ModuleStatus(StatusLine& line, const DeviceLink& link, const FastLink& fastLink)
        : line_(line), link_(link), fastLink_(fastLink) {}
    ModuleStatus(const ModuleStatus&) = delete;
    ModuleStatus& operator=(const ModuleStatus&) = delete;

    // After an open at start-up (Stop is selected: nothing polls yet) or on Run.
    void Opened(int openResult, bool polling, int rate);
    // A tick while Run is selected: whether it got a reading.
    void Read(bool ok);
    void RateChanged(int rate);
    void Stopped();
    // Says the state again, after someone else had the line (the waiting for the module).
    void Refresh() { Say(); }

    // The texts, for a given state.
    static std::string PollingText(int rate, int maxRate);
    static std::string NotFoundText(const std::string& problem);

private:
    enum class State { Quiet, Ready, Polling, NoAnswer, NotFound };
    void Say();
    StatusLine& line_;
    const DeviceLink& link_;
    const FastLink& fastLink_;
    State state_ = State::Quiet;
    int rate_ = 1;
    std::string problem_;
};

}  // namespace app
