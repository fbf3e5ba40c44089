#include "platform/tty/TtyBackend.h"

#include "platform/Report.h"
#include "platform/tty/TtyDriver.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::tty {

namespace {

std::unique_ptr<DeviceDriver> Create(const BackendArgs& args, std::string& why) {
    if (!args.argument.empty()) {
        // Not there yet is an unplugged module: Run looks for it again.
        if (access(args.argument.c_str(), F_OK) != 0 && errno == ENOENT) {
            const std::string& path = args.printableArgument;
            report("--device=tty:" + path + ": " + path + ": " + std::strerror(errno));
            return createDriverFor(args.argument);
        }
        if (!isTerminalDevice(args.argument, why)) return nullptr;
        if (access(args.argument.c_str(), R_OK | W_OK) != 0) {
            why = args.argument + ": " + std::strerror(errno);
            return nullptr;
        }
        return createDriverFor(args.argument);
    }
    std::string missing;
    if (moduleReachable(args.module, missing)) return createDriver();
    if (!args.chosen) {
        why = missing;
        return nullptr;
    }
    // Asked for by name: run without the module, so that Run finds it once it is plugged in.
    report("--device=tty: " + missing);
    return createDriver();
}

std::unique_ptr<DeviceDriver> CreateWaiting() { return createDriver(); }

}  // namespace

const Backend<DeviceDriver> kDeviceBackend = {.name = "tty",
                                              .argument = Argument::Optional,
                                              .argumentName = "PATH",
                                              .automatic = true,
                                              .create = &Create,
                                              .waiting = &CreateWaiting};

}  // namespace platform::tty
