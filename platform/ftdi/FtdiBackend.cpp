#include "platform/ftdi/FtdiBackend.h"

#include "platform/Report.h"
#include "platform/ftdi/FtdiDriver.h"

namespace platform::ftdi {

namespace {

std::unique_ptr<DeviceDriver> Create(const BackendArgs& args, std::string& why) {
    std::string missing;
    // Only a user who names this backend lets it take the device from the kernel's serial driver.
    if (moduleReachable(args.module, missing)) return createDriver(args.chosen);
    if (!args.chosen) {
        why = missing;
        return nullptr;
    }
    report("--device=ftdi: " + missing);
    return createDriver(true);
}

}  // namespace

const Backend<DeviceDriver> kDeviceBackend = {.name = "ftdi", .automatic = true, .create = &Create};

}  // namespace platform::ftdi
