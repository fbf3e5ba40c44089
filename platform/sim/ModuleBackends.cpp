// The records of the simulated module ("sim", "sim:FILE") and of the replay
// of a recorded run ("replay:FILE").
#include "platform/Services.h"
#include "platform/sim/ModuleSources.h"
#include "platform/sim/SimBackends.h"
#include "platform/sim/SimulatedModule.h"

namespace sim {

namespace {

std::unique_ptr<platform::DeviceDriver> CreateSimModule(const platform::BackendArgs& args, std::string& why) {
    auto module = std::make_unique<SimulatedModule>();
    if (args.argument.empty()) {
        module->setSource(Waveform(platform::clock()));
        return module;
    }
    FileSource source(args.argument);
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
std::unique_ptr<platform::DeviceDriver> CreateReplayModule(const platform::BackendArgs& args,
                                                           std::string& why) {
    auto source = ReplaySource::Load(args.argument, why);
    if (!source) return nullptr;
    auto module = std::make_unique<SimulatedModule>();
    module->setSource(*source);
    module->setRecordedAt([times = *source] { return times.lastTime(); });
    return module;
}

}  // namespace

const platform::Backend<platform::DeviceDriver> kSimModuleBackend = {.name = "sim",
                                                                     .argument = platform::Argument::Optional,
                                                                     .argumentName = "FILE",
                                                                     .create = &CreateSimModule};
const platform::Backend<platform::DeviceDriver> kReplayModuleBackend = {
    .name = "replay",
    .argument = platform::Argument::Required,
    .argumentName = "FILE",
    .create = &CreateReplayModule};

}  // namespace sim
