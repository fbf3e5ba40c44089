#include "cli/Backends.h"

#include "acquisition/DeviceLink.h"
#include "cli/HeadlessUi.h"
#ifdef TELVANOR_HAVE_LIVE_VIEW
#include "cli/ConsoleView.h"
#endif
#include "cli/NoDesktop.h"
#include "cli/UiModule.h"
#include "cli/Utf8.h"
#include "platform/Report.h"
#include "platform/Services.h"
#include "platform/sim/ModuleSources.h"
#include "platform/sim/SimulatedModule.h"
#include "platform/sim/Trace.h"
#include "platform/sim/TraceKeyboard.h"

#include <cstdio>
#include <cstdlib>

#ifdef TELVANOR_HAVE_X11
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11Keyboard.h"
#endif
#ifdef TELVANOR_HAVE_FTDI
#include "platform/ftdi/FtdiDriver.h"
#endif
#ifdef TELVANOR_HAVE_WIN32
#include "cli/Win32Ui.h"
#include "platform/win32/ComDriver.h"
#include "platform/win32/D2xxDriver.h"
#include "platform/win32/Win32Desktop.h"
#include "platform/win32/Win32Keyboard.h"
#endif
#ifdef TELVANOR_HAVE_UINPUT
#include "cli/WaylandDesktop.h"
#include "platform/uinput/SessionGate.h"
#include "platform/uinput/UinputKeyboard.h"
#endif
#ifdef TELVANOR_HAVE_TTY
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include "platform/tty/TtyDriver.h"
#endif

namespace cli {

namespace {

class DivertibleTrace : public sim::Trace {
public:
    void line(const std::string& text) override {
        if (to_)
            to_(text);
        else
            stdout_.line(text);
    }
    std::function<void(const std::string&)> to_;

private:
    sim::StreamTrace stdout_{stdout};
};

DivertibleTrace& TheStdoutTrace() {
    static DivertibleTrace trace;
    return trace;
}

}  // namespace

sim::Trace& StdoutTrace() { return TheStdoutTrace(); }

void DivertStdoutTrace(std::function<void(const std::string&)> to) { TheStdoutTrace().to_ = std::move(to); }

namespace {

// ---- keyboards -----------------------------------------------------------

std::unique_ptr<platform::Keyboard> CreatePrintKeyboard(const BackendArgs&, std::string&) {
    return std::make_unique<sim::TraceKeyboard>(StdoutTrace());
}

[[maybe_unused]] bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

#ifdef TELVANOR_HAVE_X11
std::unique_ptr<platform::Keyboard> CreateX11Keyboard(const BackendArgs& args, std::string& why) {
    // On Wayland, XTest reaches only the XWayland windows: "auto" leaves it to uinput.
    if (!args.chosen && IsSet("WAYLAND_DISPLAY")) return nullptr;
    if (!IsSet("DISPLAY")) {
        why = args.chosen
                  ? "keys need an X display, and DISPLAY is not set: run it inside the desktop session, or "
                    "set DISPLAY (for example DISPLAY=:0); --keys=uinput types through the kernel instead "
                    "of X; --keys=print shows the keys instead"
                  : "DISPLAY is not set";
        return nullptr;
    }
    auto keyboard = platform::x11::createKeyboard(args.batchKeys);
    // The connection has said what is wrong with the display.
    if (!keyboard) why = "no X display to type into";
    return keyboard;
}
#endif

#ifdef TELVANOR_HAVE_WIN32
std::unique_ptr<platform::Keyboard> CreateWin32Keyboard(const BackendArgs&, std::string&) {
    return win32::createKeyboard();
}
#endif

// "auto" takes it on a Wayland session; named, it types wherever the device can be made.
[[maybe_unused]]  // not offered on Windows
std::unique_ptr<platform::Keyboard>
CreateUinputKeyboard(const BackendArgs& args, std::string& why) {
#ifdef TELVANOR_HAVE_UINPUT
    if (!args.chosen && !IsSet("WAYLAND_DISPLAY")) {
        // With DISPLAY set, x11 was tried first and said what is wrong.
        if (!IsSet("DISPLAY"))
            why =
                "WAYLAND_DISPLAY is not set either: run it inside a desktop session; --keys=uinput types "
                "through the kernel's virtual keyboard without one, --keys=print shows the keys instead";
        return nullptr;
    }
    // Its keys reach whichever session is in front: typing waits while that is
    // not ours, and the window's status line says so (app/TypingPause.cpp).
    static const std::unique_ptr<platform::SessionActivity> session = platform::uinput::logindSession();
    auto keyboard = platform::uinput::createKeyboard(why, "/dev/uinput", session.get());
    if (keyboard) platform::install<platform::SessionActivity>(*session);
    // Not x11 in its place: XTest under XWayland reaches only X programs, and
    // while a Wayland window is in front the keys are lost or go to an X
    // window behind it, which the program cannot tell. The user may choose that.
    if (!keyboard && !args.chosen && IsSet("DISPLAY"))
        why += "; or, to type only into the session's X programs (XWayland), name --keys=x11";
    return keyboard;
#else
    if (args.chosen)
        why =
            "this build has no uinput keyboard (it needs Linux, xkbcommon and libwayland-client when built)";
    return nullptr;
#endif
}

const Backend<platform::Keyboard> kKeyboards[] = {
#ifdef TELVANOR_HAVE_X11
    {"x11", Argument::None, nullptr, true, nullptr, &CreateX11Keyboard},
#endif
#ifdef TELVANOR_HAVE_WIN32
    {"win32", Argument::None, nullptr, true, nullptr, &CreateWin32Keyboard},
#else
    {"uinput", Argument::None, nullptr, true, nullptr, &CreateUinputKeyboard},
#endif
    {"print", Argument::None, nullptr, false, nullptr, &CreatePrintKeyboard},
};

// ---- device drivers ------------------------------------------------------

// A keys-only program (telvanor-send) leaves the modules out, and with them
// the simulated module's waveform and libm.
#ifndef TELVANOR_KEYS_ONLY
std::unique_ptr<platform::DeviceDriver> CreateSimModule(const BackendArgs& args, std::string& why) {
    auto module = std::make_unique<sim::SimulatedModule>();
    if (args.argument.empty()) {
        module->setSource(sim::Waveform(platform::clock()));
        return module;
    }
    sim::FileSource source(args.argument);
    // A file that is wrong from the start is a mistake to tell about now; one
    // that goes wrong later only leaves the module without a reply, as a
    // module that stops answering does.
    if (!source()) {
        why = source.lastError() + "; give a file of eight whole numbers 0..65535";
        return nullptr;
    }
    module->setSource(source);
    return module;
}

// Refused whole before polling starts, so a replay never stops half-way on a bad row.
std::unique_ptr<platform::DeviceDriver> CreateReplayModule(const BackendArgs& args, std::string& why) {
    auto source = sim::ReplaySource::Load(args.argument, why);
    if (!source) return nullptr;
    auto module = std::make_unique<sim::SimulatedModule>();
    module->setSource(*source);
    return module;
}

#ifdef TELVANOR_HAVE_TTY
std::unique_ptr<platform::DeviceDriver> CreateTty(const BackendArgs& args, std::string& why) {
    if (!args.argument.empty()) {
        // Not there yet is an unplugged module: Run looks for it again.
        if (access(args.argument.c_str(), F_OK) != 0 && errno == ENOENT) {
            const std::string path = PrintableText(args.argument);
            platform::report("--device=tty:" + path + ": " + path + ": " + std::strerror(errno));
            return platform::tty::createDriverFor(args.argument);
        }
        if (!platform::tty::isTerminalDevice(args.argument, why)) return nullptr;
        if (access(args.argument.c_str(), R_OK | W_OK) != 0) {
            why = args.argument + ": " + std::strerror(errno);
            return nullptr;
        }
        return platform::tty::createDriverFor(args.argument);
    }
    std::string missing;
    if (platform::tty::moduleReachable(kModuleDescription, missing)) return platform::tty::createDriver();
    if (!args.chosen) {
        why = missing;
        return nullptr;
    }
    // Asked for by name: run without the module, so that Run finds it once it is plugged in.
    platform::report("--device=tty: " + missing);
    return platform::tty::createDriver();
}
#endif

#ifdef TELVANOR_HAVE_FTDI
std::unique_ptr<platform::DeviceDriver> CreateFtdi(const BackendArgs& args, std::string& why) {
    std::string missing;
    // Only a user who names this backend lets it take the device from the kernel's serial driver.
    if (platform::ftdi::moduleReachable(kModuleDescription, missing))
        return platform::ftdi::createDriver(args.chosen);
    if (!args.chosen) {
        why = missing;
        return nullptr;
    }
    platform::report("--device=ftdi: " + missing);
    return platform::ftdi::createDriver(true);
}
#endif

#ifdef TELVANOR_HAVE_WIN32
std::unique_ptr<platform::DeviceDriver> CreateD2xx(const BackendArgs& args, std::string& why) {
    auto driver = std::make_unique<win32::D2xxDriver>();
    if (driver->Load(why)) return driver;
    if (!args.chosen) return nullptr;
    // Asked for by name: run without the library, so that Run finds the module once the driver is installed.
    platform::report("--device=d2xx: " + why);
    return driver;
}

std::unique_ptr<platform::DeviceDriver> CreateCom(const BackendArgs& args, std::string& why) {
    std::string port = args.argument;
    if (port.empty()) port = win32::FindComPortByDescription(kModuleDescription);
    if (port.empty()) {
        why = std::string("no COM port of a ") + kModuleDescription +
              " module; name one with --device=com:COMn";
        return nullptr;
    }
    return win32::createComDriver(port);
}
#endif

const Backend<platform::DeviceDriver> kDevices[] = {
    {"sim", Argument::Optional, "FILE", false, nullptr, &CreateSimModule},
    {"replay", Argument::Required, "FILE", false, nullptr, &CreateReplayModule},
#ifdef TELVANOR_HAVE_WIN32
    {"d2xx", Argument::None, nullptr, true, nullptr, &CreateD2xx},
    {"com", Argument::Optional, "COMn", true, nullptr, &CreateCom},
#endif
#ifdef TELVANOR_HAVE_TTY
    {"tty", Argument::Optional, "PATH", true, nullptr, &CreateTty},
#endif
#ifdef TELVANOR_HAVE_FTDI
    {"ftdi", Argument::None, nullptr, true, nullptr, &CreateFtdi},
#endif
};

#endif  // TELVANOR_KEYS_ONLY

// ---- dialog hosts --------------------------------------------------------

std::unique_ptr<Ui> CreateConsoleUi(const BackendArgs&, std::string&) {
#ifdef TELVANOR_HAVE_LIVE_VIEW
    return std::make_unique<HeadlessUi>(HeadlessUi::Mode::Console, stdout, &MakeLiveView);
#else
    return std::make_unique<HeadlessUi>(HeadlessUi::Mode::Console);
#endif
}

std::unique_ptr<Ui> CreateSilentUi(const BackendArgs&, std::string&) {
    return std::make_unique<HeadlessUi>(HeadlessUi::Mode::Silent);
}

const Backend<Ui> kUis[] = {
#ifdef TELVANOR_HAVE_WIN32
    {"win32", Argument::None, nullptr, true, nullptr, &Win32Ui::Create},
#endif
#ifdef TELVANOR_HAVE_QT
    {"qt", Argument::None, nullptr, true, nullptr, &CreateQtUi},
#endif
    {"console", Argument::None, nullptr, true, nullptr, &CreateConsoleUi},
    {"none", Argument::None, nullptr, false, nullptr, &CreateSilentUi},
};

// ---- desktops ------------------------------------------------------------

std::unique_ptr<platform::Desktop> CreateNoDesktop(const BackendArgs&, std::string&) {
    return std::make_unique<NoDesktop>();
}

#ifdef TELVANOR_HAVE_X11
std::unique_ptr<platform::Desktop> CreateX11Desktop(const BackendArgs&, std::string& why) {
    // Without DISPLAY "auto" quietly takes no desktop; a display that is set
    // but cannot be opened has been explained on stderr by the connection.
    // On Wayland X lists only the XWayland windows, so that is left to wayland.
    const char* display = std::getenv("DISPLAY");
    if (IsSet("WAYLAND_DISPLAY")) return nullptr;
    if (!display || !*display) {
        why = "DISPLAY is not set";
        return nullptr;
    }
    auto desktop = platform::x11::createDesktop();
    if (!desktop) why = "cannot open the X display";
    return desktop;
}
#endif

#ifdef TELVANOR_HAVE_WIN32
std::unique_ptr<platform::Desktop> CreateWin32Desktop(const BackendArgs&, std::string&) {
    return win32::createDesktop();
}
#endif

#ifdef TELVANOR_HAVE_UINPUT
std::unique_ptr<platform::Desktop> CreateWaylandDesktop(const BackendArgs&, std::string&) {
    if (!IsSet("WAYLAND_DISPLAY")) return nullptr;
    return std::make_unique<WaylandDesktop>();
}
#endif

const Backend<platform::Desktop> kDesktops[] = {
#ifdef TELVANOR_HAVE_WIN32
    {"win32", Argument::None, nullptr, true, nullptr, &CreateWin32Desktop},
#endif
#ifdef TELVANOR_HAVE_X11
    {"x11", Argument::None, nullptr, true, nullptr, &CreateX11Desktop},
#endif
#ifdef TELVANOR_HAVE_UINPUT
    {"wayland", Argument::None, nullptr, true, nullptr, &CreateWaylandDesktop},
#endif
    {"none", Argument::None, nullptr, true, nullptr, &CreateNoDesktop},
};

// ---- choosing ------------------------------------------------------------

struct Choice {
    std::string name;
    std::string argument;
    bool hasArgument = false;
};

Choice Split(const std::string& choice) {
    const auto colon = choice.find(':');
    if (colon == std::string::npos) return {choice, {}, false};
    return {choice.substr(0, colon), choice.substr(colon + 1), true};
}

template <class Service>
std::string Accepted(std::span<const Backend<Service>> table) {
    std::string names = "auto";
    for (const auto& b : table) {
        names += ", ";
        names += b.name;
        if (b.argument == Argument::Required) names += std::string(":") + b.argumentName;
        if (b.argument == Argument::Optional) names += std::string(", ") + b.name + ":" + b.argumentName;
    }
    return names;
}

template <class Service>
const Backend<Service>* Find(std::span<const Backend<Service>> table, const std::string& name) {
    for (const auto& b : table)
        if (name == b.name) return &b;
    return nullptr;
}

}  // namespace

void FlushKeys() {
#ifdef TELVANOR_HAVE_X11
    platform::x11::flushKeys();
#endif
}

std::unique_ptr<platform::DeviceDriver> NoModuleFound(const std::string& reasons) {
#ifdef TELVANOR_HAVE_TTY
    platform::report(std::string("no ") + kModuleDescription + " module found (" + reasons +
                     "); Run looks for it again");
    return platform::tty::createDriver();
#elif defined(TELVANOR_HAVE_WIN32)
    platform::report(std::string("no ") + kModuleDescription + " module found (" + reasons +
                     "); Run looks for it again");
    return std::make_unique<win32::D2xxDriver>();
#else
    (void)reasons;
    return nullptr;
#endif
}

std::span<const Backend<platform::Keyboard>> KeyboardBackends() { return kKeyboards; }
std::span<const Backend<platform::DeviceDriver>> DeviceBackends() {
#ifdef TELVANOR_KEYS_ONLY
    return {};
#else
    return kDevices;
#endif
}
std::span<const Backend<Ui>> UiBackends() { return kUis; }
std::span<const Backend<platform::Desktop>> DesktopBackends() { return kDesktops; }

template <class Service>
bool IsValidChoice(std::span<const Backend<Service>> table, const std::string& choice, std::string& error) {
    if (choice == "auto") return true;
    const Choice c = Split(choice);
    const Backend<Service>* b = Find(table, c.name);
    bool ok = b != nullptr;
    if (ok && b->argument == Argument::None) ok = !c.hasArgument;
    if (ok && b->argument == Argument::Required) ok = c.hasArgument && !c.argument.empty();
    if (ok && b->argument == Argument::Optional) ok = !c.hasArgument || !c.argument.empty();
    if (!ok) error = "unknown value; use one of: " + Accepted(table);
    return ok;
}

template <class Service>
std::unique_ptr<Service> Create(std::span<const Backend<Service>> table, const std::string& choice,
                                BackendArgs args, std::string& error) {
    if (choice != "auto") {
        const Choice c = Split(choice);
        const Backend<Service>* b = Find(table, c.name);
        if (!b) {
            error = "unknown value; use one of: " + Accepted(table);
            return nullptr;
        }
        args.argument = c.argument;
        args.chosen = true;
        std::string why;
        auto made = b->create(args, why);
        if (!made) error = why.empty() ? std::string("not available here") : why;
        return made;
    }
    std::string reasons;
    for (const auto& b : table) {
        if (!b.automatic) continue;
        std::string why;
        if (auto made = b.create(args, why)) {
            if (b.autoNote) platform::report(b.autoNote);
            return made;
        }
        if (!why.empty()) reasons += (reasons.empty() ? "" : "; ") + std::string(b.name) + ": " + why;
    }
    error = reasons.empty() ? "none is available on this system; name one (see telvanor --help)" : reasons;
    return nullptr;
}

template bool IsValidChoice(std::span<const Backend<platform::Keyboard>>, const std::string&, std::string&);
template bool IsValidChoice(std::span<const Backend<platform::DeviceDriver>>, const std::string&,
                            std::string&);
template bool IsValidChoice(std::span<const Backend<Ui>>, const std::string&, std::string&);
template bool IsValidChoice(std::span<const Backend<platform::Desktop>>, const std::string&, std::string&);
template std::unique_ptr<platform::Keyboard> Create(std::span<const Backend<platform::Keyboard>>,
                                                    const std::string&, BackendArgs, std::string&);
template std::unique_ptr<platform::DeviceDriver> Create(std::span<const Backend<platform::DeviceDriver>>,
                                                        const std::string&, BackendArgs, std::string&);
template std::unique_ptr<Ui> Create(std::span<const Backend<Ui>>, const std::string&, BackendArgs,
                                    std::string&);
template std::unique_ptr<platform::Desktop> Create(std::span<const Backend<platform::Desktop>>,
                                                   const std::string&, BackendArgs, std::string&);

}  // namespace cli
