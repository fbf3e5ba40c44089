// The launcher's choice of backends. Each service has one table of
// {name, create} records; "auto" tries the automatic ones in table order and
// takes the first that creates (as SDL's video bootstrap does). A create
// returns nothing where its platform is missing, and says why in `why`.
//
// To add a backend: write its factory in its own folder (platform/<name>/),
// then add one record to the service's table in Backends.cpp, inside
// #ifdef TELVANOR_HAVE_<NAME> (cli/telvanor.cmake defines it when the target
// telvanor_<name> exists).
#pragma once

#include "platform/Desktop.h"
#include "platform/DeviceDriver.h"
#include "platform/DialogHost.h"
#include "platform/Keyboard.h"

#include <functional>
#include <memory>
#include <span>
#include <string>

class CDialog;

namespace sim {
class Trace;
}

namespace cli {

// What a create is given.
struct BackendArgs {
    std::string argument;    // after "name:" (the PATH of tty:PATH, the FILE of sim:FILE); empty when none
    bool chosen = false;     // named on the command line rather than tried for "auto"
    bool batchKeys = false;  // the caller calls FlushKeys() before every pause and at its end
    int* argc = nullptr;     // the process's arguments, for toolkits that want them
    char** argv = nullptr;
};

// A dialog host together with what the launcher needs from it.
class Ui {
public:
    virtual ~Ui() = default;
    virtual platform::DialogHost& host() = 0;
    // `f` runs once, when the first dialog (the main one) is up: created,
    // initialised and about to take input.
    virtual void onDialogUp(std::function<void(CDialog&)> f) = 0;
    // Ends the running dialog the way its close box does, after the message
    // under way has finished. Called from a signal handler, so it must be
    // async-signal-safe.
    virtual void requestClose() = 0;
    // Clicks a button of the running dialog (Run, Stop) between two messages;
    // async-signal-safe. Hosts that take real clicks ignore it.
    virtual void postClick(int) {}
};

enum class Argument { None, Optional, Required };

template <class Service>
struct Backend {
    const char* name;
    Argument argument;
    const char* argumentName;  // how --help and errors call it ("FILE", "PATH"); null without one
    bool automatic;            // tried, in table order, for "auto"
    const char* autoNote;      // said once on stderr when "auto" picks this one; may be null
    std::unique_ptr<Service> (*create)(const BackendArgs& args, std::string& why);
};

std::span<const Backend<platform::Keyboard>> KeyboardBackends();
std::span<const Backend<platform::DeviceDriver>> DeviceBackends();
std::span<const Backend<Ui>> UiBackends();
std::span<const Backend<platform::Desktop>> DesktopBackends();

// Sends the strokes that a keyboard made with batchKeys holds back.
void FlushKeys();

// For --device=auto when no automatic driver found the module: says once on
// standard error what was looked for (`reasons`, as Create gave them) and
// gives the driver that Run will look through again; null where none is built.
std::unique_ptr<platform::DeviceDriver> NoModuleFound(const std::string& reasons);

// Where the print keyboard and the traced clock write: standard output, a
// line at a time.
sim::Trace& StdoutTrace();
// Sends the lines of StdoutTrace to `to` instead (the console's live view
// owns the terminal); null sends them to standard output again.
void DivertStdoutTrace(std::function<void(const std::string&)> to);

// A choice made on the command line ("auto", "name" or "name:argument").
// Checks it against the table; false with a message naming the values that
// are accepted.
template <class Service>
bool IsValidChoice(std::span<const Backend<Service>> table, const std::string& choice, std::string& error);

// Creates the chosen backend, or for "auto" the first automatic one that
// creates. Null with the reason in `error` when none could be made.
template <class Service>
std::unique_ptr<Service> Create(std::span<const Backend<Service>> table, const std::string& choice,
                                BackendArgs args, std::string& error);

}  // namespace cli
