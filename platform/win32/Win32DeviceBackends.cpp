#include "platform/Report.h"
#include "platform/win32/ComDriver.h"
#include "platform/win32/D2xxDriver.h"
#include "platform/win32/Win32Backends.h"

namespace win32 {

namespace {

std::unique_ptr<platform::DeviceDriver> CreateD2xx(const platform::BackendArgs& args, std::string& why) {
    auto driver = std::make_unique<D2xxDriver>();
    if (driver->Load(why)) return driver;
    if (!args.chosen) return nullptr;
    // Asked for by name: run without the library, so that Run finds the module once the driver is installed.
    platform::report("--device=d2xx: " + why);
    return driver;
}

std::unique_ptr<platform::DeviceDriver> CreateWaitingD2xx() { return std::make_unique<D2xxDriver>(); }

std::unique_ptr<platform::DeviceDriver> CreateCom(const platform::BackendArgs& args, std::string& why) {
    std::string port = args.argument;
    if (port.empty()) port = FindComPortByDescription(args.module);
    if (port.empty()) {
        why = std::string("no COM port of a ") + args.module + " module; name one with --device=com:COMn";
        return nullptr;
    }
    return createComDriver(port);
}

}  // namespace

const platform::Backend<platform::DeviceDriver> kD2xxBackend = {
    .name = "d2xx", .automatic = true, .create = &CreateD2xx, .waiting = &CreateWaitingD2xx};
const platform::Backend<platform::DeviceDriver> kComBackend = {.name = "com",
                                                               .argument = platform::Argument::Optional,
                                                               .argumentName = "COMn",
                                                               .automatic = true,
                                                               .create = &CreateCom};

}  // namespace win32
