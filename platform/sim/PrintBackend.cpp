// The print keyboard's record and the trace it writes to. Apart from the
// modules' records, so that a keys-only program links no module.
#include "platform/sim/SimBackends.h"
#include "platform/sim/TraceKeyboard.h"
#include "platform/sim/TracePointer.h"

#include <cstdio>

namespace sim {

namespace {

// Sends each line to to_ when a function is set, otherwise to standard output through a
// StreamTrace.
class DivertibleTrace : public Trace {
public:
    void line(const std::string& text) override {
        if (to_)
            to_(text);
        else
            stdout_.line(text);
    }
    std::function<void(const std::string&)> to_;

private:
    StreamTrace stdout_{stdout};
};

// A function-local static, so the print keyboard, pointer and joystick and every StdoutTrace
// caller share one trace and one diversion.
DivertibleTrace& TheStdoutTrace() {
    static DivertibleTrace trace;
    return trace;
}

// The arguments and the error string are unused, so creating this backend cannot fail.
std::unique_ptr<platform::Keyboard> CreatePrintKeyboard(const platform::BackendArgs&, std::string&) {
    return std::make_unique<TraceKeyboard>(StdoutTrace());
}

std::unique_ptr<platform::Pointer> CreatePrintPointer(const platform::BackendArgs&, std::string&) {
    return std::make_unique<TracePointer>(StdoutTrace());
}

std::unique_ptr<platform::Joystick> CreatePrintJoystick(const platform::BackendArgs&, std::string&) {
    return std::make_unique<TraceJoystick>(StdoutTrace());
}

}  // namespace

Trace& StdoutTrace() { return TheStdoutTrace(); }

// The devices hold this same trace by reference, so a diversion also reaches devices created
// before it, starting with their next line.
void DivertStdoutTrace(std::function<void(const std::string&)> to) { TheStdoutTrace().to_ = std::move(to); }

// The same name, "print", serves all three device kinds, with one record for each.
const platform::Backend<platform::Keyboard> kPrintKeyboardBackend = {.name = "print",
                                                                     .create = &CreatePrintKeyboard};
const platform::Backend<platform::Pointer> kPrintPointerBackend = {.name = "print",
                                                                   .create = &CreatePrintPointer};
const platform::Backend<platform::Joystick> kPrintJoystickBackend = {.name = "print",
                                                                     .create = &CreatePrintJoystick};

}  // namespace sim
