#include "app/ModuleStatus.h"

#include "acquisition/DeviceLink.h"
#include "acquisition/FastLink.h"
#include "app/StatusLine.h"

#include <algorithm>

namespace app {

std::string ModuleStatus::PollingText(int rate, int maxRate) {
    // The rate the timer runs at: a stored rate out of range is clamped there too.
    const int shown = std::clamp(rate, 1, maxRate);
    return "Polling " + std::to_string(shown) + (shown == 1 ? " reading" : " readings") + " a second";
}

std::string ModuleStatus::NotFoundText(const std::string& problem) {
    // The driver says more only when a module is there but cannot be used.
    if (problem.empty()) return std::string("No ") + kModuleDescription + " module found: plug it in";
    return problem;
}

void ModuleStatus::Opened(int openResult, bool polling, int rate) {
    rate_ = rate;
    problem_.clear();
    if (openResult != kOpenOk && openResult != kOpenNoAnswer && link_.IsOpen()) {
        // Refused because the start-up open still holds the module: that handle
        // goes on as it was.
        if (state_ == State::Ready && polling) state_ = State::Polling;
    } else if (openResult == kOpenOk) {
        state_ = polling ? State::Polling : State::Ready;
    } else if (openResult == kOpenNoAnswer) {
        state_ = State::NoAnswer;
    } else {
        state_ = State::NotFound;
        problem_ = platform::deviceDriver().ModuleProblem(kModuleDescription);
    }
    Say();
}

void ModuleStatus::Read(bool ok) {
    // Without an open module a tick reads nothing: "not found" says more.
    if (state_ == State::NotFound || state_ == State::Quiet) return;
    state_ = ok ? State::Polling : State::NoAnswer;
    Say();
}

void ModuleStatus::RateChanged(int rate) {
    rate_ = rate;
    if (state_ == State::Polling) Say();
}

void ModuleStatus::Stopped() {
    state_ = State::Quiet;
    Say();
}

void ModuleStatus::Say() {
    std::string text;
    switch (state_) {
        case State::Quiet: break;
        case State::Ready:
            text = std::string(kModuleDescription) + " module found: Run starts polling";
            break;
        case State::Polling: text = PollingText(rate_, fastLink_.MaxPollRate()); break;
        case State::NoAnswer: text = "The module does not answer"; break;
        case State::NotFound: text = NotFoundText(problem_); break;
    }
    // Not found or not answering is a fault: no recording or pause may hide it.
    const bool fault = state_ == State::NoAnswer || state_ == State::NotFound;
    if (fault)
        line_.Fault(StatusLine::Topic::Module, text);
    else
        line_.Set(StatusLine::Topic::Module, text);
}

}  // namespace app
