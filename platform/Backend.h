// A backend's record, as each backend folder defines its own (SDL's video
// bootstrap shape): the name the command line gives it, the argument it
// takes, whether "auto" tries it, and its factory. The launcher keeps only
// the ordered lists of records.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

namespace platform {

// What a factory is given.
struct BackendArgs {
    std::string argument;  // after "name:" (the PATH of tty:PATH, the FILE of sim:FILE); empty when none
    std::string printableArgument;  // the same, fit to quote in a message
    bool chosen = false;            // named on the command line rather than tried for "auto"
    bool batchKeys = false;         // the caller flushes the keyboard before every pause and at its end
    const char* module = "";        // the USB product string of the module the device backends look for
    int* argc = nullptr;            // the process's arguments, for toolkits that want them
    char** argv = nullptr;
};

enum class Argument { None, Optional, Required };

template <class Service>
struct Backend {
    // Null in a record whose backend was not built: the lists leave it out.
    const char* name = nullptr;
    Argument argument = Argument::None;
    const char* argumentName = nullptr;  // how --help and errors call it ("FILE", "PATH"); null without one
    bool automatic = false;              // tried, in list order, for "auto"
    const char* autoNote = nullptr;      // said once on stderr when "auto" picks this one; may be null
    // Checks that the backend can work here and makes it; null where it
    // cannot, saying why in `why` (or saying nothing, for "auto" to move on).
    std::unique_ptr<Service> (*create)(const BackendArgs& args, std::string& why) = nullptr;
    // A keyboard that holds strokes back for batchKeys: sends them.
    void (*flush)() = nullptr;
    // A device driver that can wait for its module: the one Run looks through
    // again when "auto" found none.
    std::unique_ptr<Service> (*waiting)() = nullptr;
};

// Whether an environment variable is set to something: what a factory looks
// at to tell which session it runs in (DISPLAY, WAYLAND_DISPLAY).
inline bool environmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace platform
