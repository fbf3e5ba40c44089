// The records of the simulated backends: the print keyboard, which writes its
// strokes to standard output as a trace and types nothing, and the simulated
// module (a waveform, or readings from a file) with the replay of a recorded
// run. They never fail for want of a platform, only for a file that is wrong.
#pragma once

#include "platform/Backend.h"
#include "platform/DeviceDriver.h"
#include "platform/Keyboard.h"
#include "platform/Pointer.h"
#include "platform/sim/Trace.h"

#include <functional>
#include <string>

namespace sim {

extern const platform::Backend<platform::Keyboard> kPrintKeyboardBackend;
// What the print keys bring: a pointer and a joystick printing beside them.
extern const platform::Backend<platform::Pointer> kPrintPointerBackend;
extern const platform::Backend<platform::Joystick> kPrintJoystickBackend;
extern const platform::Backend<platform::DeviceDriver> kSimModuleBackend;
extern const platform::Backend<platform::DeviceDriver> kReplayModuleBackend;

// Where the print keyboard and the traced clock write: standard output, a
// line at a time.
Trace& StdoutTrace();
// Sends the lines of StdoutTrace to `to` instead (the console's live view
// owns the terminal); null sends them to standard output again.
void DivertStdoutTrace(std::function<void(const std::string&)> to);

}  // namespace sim
