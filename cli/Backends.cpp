/*
 * Keeps an ordered table of this build's backends for each kind of service, and turns a user's
 * choice (name, name:argument, or auto) into a created service. Each table is a function-local
 * static built once by Built from backend records. The Ui table wraps the window host through
 * CreateWindowUi. IsValidChoice checks a choice against a table without creating anything. Create
 * either builds the named backend or, for auto, tries the automatic backends in table order, so
 * record order is also the order of preference. In a keys-only build, the device, ui, pointer and
 * joystick span functions return empty spans.
 */
#include "cli/Backends.h"

#include "acquisition/DeviceLink.h"
#include "cli/HeadlessUi.h"
#include "cli/UiModule.h"
#include "cli/Utf8.h"
#include "platform/NoDesktop.h"
#include "platform/Report.h"
#include "platform/sim/SimBackends.h"

#ifdef _WIN32
#include "platform/win32/Win32Backends.h"
#else
#include "platform/ftdi/FtdiBackend.h"
#include "platform/tty/TtyBackend.h"
#include "platform/uinput/UinputBackends.h"
#include "platform/x11/X11Backends.h"
#endif

#include <cstdio>
#include <vector>

namespace cli {

namespace {

// ---- the ordered lists -----------------------------------------------------

template <class Service>
using Records = std::initializer_list<const Backend<Service>*>;

// The records of the backends this build has, in their order; a record left
// empty by a backend that was not built drops out.
template <class Service>
std::vector<Backend<Service>> Built(Records<Service> records) {
    // Records are copied by value, so each list holds its own entries once the initializer list is
    // gone.
    std::vector<Backend<Service>> list;
    for (const Backend<Service>* r : records)
        if (r->name) list.push_back(*r);
    return list;
}

// A window host is run through the launcher's one piece of host glue.
template <const Backend<platform::DialogHost>& host>
std::unique_ptr<Ui> CreateWindowUi(const BackendArgs& args, std::string& why) {
    // The dialog host is created first, and the Ui is built around it. A failed host gives null,
    // with why as the host set it.
    auto made = host.create(args, why);
    return made ? std::make_unique<Ui>(std::move(made)) : nullptr;
}

// One static record per host. It copies the host's name, argument rule and auto settings but
// creates through CreateWindowUi, so choosing the window ui works exactly like choosing the host.
template <const Backend<platform::DialogHost>& host>
const Backend<Ui>* WindowUi() {
    static const Backend<Ui> record = {host.name,      host.argument, host.argumentName,
                                       host.automatic, host.autoNote, &CreateWindowUi<host>};
    return &record;
}

#ifdef _WIN32

// Order matters only for auto: the real keyboard is tried before the printing one.
const std::vector<Backend<platform::Keyboard>>& Keyboards() {
    static const auto list =
        Built<platform::Keyboard>({&win32::kKeyboardBackend, &sim::kPrintKeyboardBackend});
    return list;
}
const std::vector<Backend<platform::Desktop>>& Desktops() {
    static const auto list =
        Built<platform::Desktop>({&win32::kDesktopBackend, &platform::kNoDesktopBackend});
    return list;
}
// By the name of the keys they come with.
const std::vector<Backend<platform::Pointer>>& Pointers() {
    // PointerFor and JoystickFor look these up by exact name, never through auto.
    static const auto list = Built<platform::Pointer>({&win32::kPointerBackend, &sim::kPrintPointerBackend});
    return list;
}
const std::vector<Backend<platform::Joystick>>& Joysticks() {
    static const auto list =
        Built<platform::Joystick>({&win32::kJoystickBackend, &sim::kPrintJoystickBackend});
    return list;
}
#ifndef TELVANOR_KEYS_ONLY
// Under auto, Create tries these in this order and skips those not marked automatic.
const std::vector<Backend<platform::DeviceDriver>>& Devices() {
    static const auto list = Built<platform::DeviceDriver>(
        {&sim::kSimModuleBackend, &sim::kReplayModuleBackend, &win32::kD2xxBackend, &win32::kComBackend});
    return list;
}
const std::vector<Backend<Ui>>& Uis() {
    static const auto list =
        Built<Ui>({WindowUi<win32::kDialogHostBackend>(), &kConsoleUiBackend, &kSilentUiBackend});
    return list;
}
#endif

#else

const std::vector<Backend<platform::Keyboard>>& Keyboards() {
    static const auto list = Built<platform::Keyboard>(
        {&platform::x11::kKeyboardBackend, &platform::uinput::kKeyboardBackend, &sim::kPrintKeyboardBackend});
    return list;
}
const std::vector<Backend<platform::Desktop>>& Desktops() {
    static const auto list = Built<platform::Desktop>(
        {&platform::x11::kDesktopBackend, &platform::uinput::kDesktopBackend, &platform::kNoDesktopBackend});
    return list;
}
// By the name of the keys they come with.
const std::vector<Backend<platform::Pointer>>& Pointers() {
    static const auto list = Built<platform::Pointer>(
        {&platform::x11::kPointerBackend, &platform::uinput::kPointerBackend, &sim::kPrintPointerBackend});
    return list;
}
const std::vector<Backend<platform::Joystick>>& Joysticks() {
    static const auto list =
        Built<platform::Joystick>({&platform::uinput::kJoystickBackend, &sim::kPrintJoystickBackend});
    return list;
}
#ifndef TELVANOR_KEYS_ONLY
// Under auto, Create tries these in this order and skips those not marked automatic. The first one
// that creates a driver wins.
const std::vector<Backend<platform::DeviceDriver>>& Devices() {
    static const auto list =
        Built<platform::DeviceDriver>({&sim::kSimModuleBackend, &sim::kReplayModuleBackend,
                                       &platform::tty::kDeviceBackend, &platform::ftdi::kDeviceBackend});
    return list;
}
const std::vector<Backend<Ui>>& Uis() {
    static const auto list = Built<Ui>({WindowUi<kQtHostBackend>(), &kConsoleUiBackend, &kSilentUiBackend});
    return list;
}
#endif

#endif

// ---- choosing ------------------------------------------------------------

struct Choice {
    // hasArgument tells "name:" (given but empty) from a bare "name", which the argument rules in
    // IsValidChoice treat differently.
    std::string name;
    std::string argument;
    bool hasArgument = false;
};

// Splits at the first colon only. "tty:/dev/ttyUSB0" gives tty and /dev/ttyUSB0, and "a:b:c" gives
// a and b:c.
Choice Split(const std::string& choice) {
    const auto colon = choice.find(':');
    if (colon == std::string::npos) return {choice, {}, false};
    return {choice.substr(0, colon), choice.substr(colon + 1), true};
}

// Builds the list for error messages, starting with auto. For a backend x whose argument name is
// N, Required adds x:N, Optional adds x, x:N, and None adds just x.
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

// Returns the first backend whose name matches exactly. "auto" is handled by the callers and never
// looked up here.
template <class Service>
const Backend<Service>* Find(std::span<const Backend<Service>> table, const std::string& name) {
    for (const auto& b : table)
        if (name == b.name) return &b;
    return nullptr;
}

}  // namespace

// The spans view function-local statics, so they stay valid for the life of the program.
std::span<const Backend<platform::Keyboard>> KeyboardBackends() { return Keyboards(); }
std::span<const Backend<platform::Desktop>> DesktopBackends() { return Desktops(); }
// A keys-only program (telvanor-send) has neither modules nor windows, and
// leaves out the simulated module's waveform and libm with them.
#ifdef TELVANOR_KEYS_ONLY
std::span<const Backend<platform::DeviceDriver>> DeviceBackends() { return {}; }
std::span<const Backend<Ui>> UiBackends() { return {}; }
std::span<const Backend<platform::Pointer>> PointerBackends() { return {}; }
std::span<const Backend<platform::Joystick>> JoystickBackends() { return {}; }
#else
std::span<const Backend<platform::DeviceDriver>> DeviceBackends() { return Devices(); }
std::span<const Backend<Ui>> UiBackends() { return Uis(); }
std::span<const Backend<platform::Pointer>> PointerBackends() { return Pointers(); }
std::span<const Backend<platform::Joystick>> JoystickBackends() { return Joysticks(); }
#endif

// Matches the exact name only, with no auto and no splitting at a colon. An unknown name returns
// null and leaves why untouched.
template <class Service>
std::unique_ptr<Service> MadeFor(const std::vector<Backend<Service>>& list, const std::string& keys,
                                 const BackendArgs& args, std::string& why) {
    for (const auto& b : list)
        if (keys == b.name) return b.create(args, why);
    return nullptr;
}

std::unique_ptr<platform::Pointer> PointerFor(const std::string& keys, const BackendArgs& args,
                                              std::string& why) {
    return MadeFor(Pointers(), keys, args, why);
}

std::unique_ptr<platform::Joystick> JoystickFor(const std::string& keys, const BackendArgs& args,
                                                std::string& why) {
    return MadeFor(Joysticks(), keys, args, why);
}

// Calls flush on every built keyboard backend that has one, not only on the one in use.
void FlushKeys() {
    for (const auto& b : KeyboardBackends())
        if (b.flush) b.flush();
}

// The first automatic device backend that offers a waiting driver supplies it, after a report that
// quotes the reasons. If there is none, the result is null.
std::unique_ptr<platform::DeviceDriver> NoModuleFound(const std::string& reasons) {
    for (const auto& b : DeviceBackends()) {
        if (!b.automatic || !b.waiting) continue;
        platform::report(std::string("no ") + kModuleDescription + " module found (" + reasons +
                         "); Run looks for it again");
        return b.waiting();
    }
    return nullptr;
}

template <class Service>
bool IsValidChoice(std::span<const Backend<Service>> table, const std::string& choice, std::string& error) {
    // auto is accepted even for an empty table.
    if (choice == "auto") return true;
    const Choice c = Split(choice);
    const Backend<Service>* b = Find(table, c.name);
    bool ok = b != nullptr;
    // None rejects any colon. Required needs a non-empty argument. Optional takes the bare name or
    // a non-empty argument, so "x:" fails for Optional and Required alike.
    if (ok && b->argument == Argument::None) ok = !c.hasArgument;
    if (ok && b->argument == Argument::Required) ok = c.hasArgument && !c.argument.empty();
    if (ok && b->argument == Argument::Optional) ok = !c.hasArgument || !c.argument.empty();
    if (!ok) error = "unknown value; use one of: " + Accepted(table);
    return ok;
}

template <class Service>
std::unique_ptr<Service> Create(std::span<const Backend<Service>> table, const std::string& choice,
                                BackendArgs args, std::string& error, std::string* taken) {
    // A named backend gets its argument, the argument as printable text, and chosen = true. The
    // argument rules are checked by IsValidChoice, not here.
    if (choice != "auto") {
        const Choice c = Split(choice);
        const Backend<Service>* b = Find(table, c.name);
        if (!b) {
            error = "unknown value; use one of: " + Accepted(table);
            return nullptr;
        }
        args.argument = c.argument;
        args.printableArgument = PrintableText(c.argument);
        args.chosen = true;
        std::string why;
        auto made = b->create(args, why);
        // A backend that fails without saying why is reported as "not available here".
        if (!made) error = why.empty() ? std::string("not available here") : why;
        if (made && taken) *taken = b->name;
        return made;
    }
    std::string reasons;
    // auto: the first automatic backend that creates wins, and its autoNote, if any, is reported.
    for (const auto& b : table) {
        if (!b.automatic) continue;
        std::string why;
        if (auto made = b.create(args, why)) {
            if (b.autoNote) platform::report(b.autoNote);
            if (taken) *taken = b.name;
            return made;
        }
        // Reasons accumulate as "x: why; y: why". A backend that fails with an empty why adds
        // nothing.
        if (!why.empty()) reasons += (reasons.empty() ? "" : "; ") + std::string(b.name) + ": " + why;
    }
    // If no automatic backend gave a reason, the error tells the user to name one instead.
    error = reasons.empty() ? "none is available on this system; name one (see telvanor --help)" : reasons;
    return nullptr;
}

// Explicit instantiations let other files call these templates. Pointer and Joystick get Create
// but not IsValidChoice.
template bool IsValidChoice(std::span<const Backend<platform::Keyboard>>, const std::string&, std::string&);
template bool IsValidChoice(std::span<const Backend<platform::DeviceDriver>>, const std::string&,
                            std::string&);
template bool IsValidChoice(std::span<const Backend<Ui>>, const std::string&, std::string&);
template bool IsValidChoice(std::span<const Backend<platform::Desktop>>, const std::string&, std::string&);
template std::unique_ptr<platform::Keyboard> Create(std::span<const Backend<platform::Keyboard>>,
                                                    const std::string&, BackendArgs, std::string&,
                                                    std::string*);
template std::unique_ptr<platform::DeviceDriver> Create(std::span<const Backend<platform::DeviceDriver>>,
                                                        const std::string&, BackendArgs, std::string&,
                                                        std::string*);
template std::unique_ptr<Ui> Create(std::span<const Backend<Ui>>, const std::string&, BackendArgs,
                                    std::string&, std::string*);
template std::unique_ptr<platform::Desktop> Create(std::span<const Backend<platform::Desktop>>,
                                                   const std::string&, BackendArgs, std::string&,
                                                   std::string*);
template std::unique_ptr<platform::Pointer> Create(std::span<const Backend<platform::Pointer>>,
                                                   const std::string&, BackendArgs, std::string&,
                                                   std::string*);
template std::unique_ptr<platform::Joystick> Create(std::span<const Backend<platform::Joystick>>,
                                                    const std::string&, BackendArgs, std::string&,
                                                    std::string*);

}  // namespace cli
