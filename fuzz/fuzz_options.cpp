// The launcher's option parser on any argument list (the input split at NUL
// bytes): it never crashes, a refusal says why, and what it accepts parses
// again, written out plainly, to the same options.
#include "cli/Options.h"
#include "fuzz/Arguments.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_options: %s\n", what);
    std::abort();
}

// args is taken by value, so the char pointers into it stay valid during the call; "telvanor"
// fills argv[0] and argc leaves out the trailing nullptr.
bool Parse(std::vector<std::string> args, cli::Options& options, std::string& error) {
    args.insert(args.begin(), "telvanor");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return cli::ParseOptions(static_cast<int>(args.size()), argv.data(), options, error);
}

bool Same(const cli::Options& a, const cli::Options& b) {
    // Compares every field that the rebuilt argument list below writes back.
    return a.device == b.device && a.keys == b.keys && a.ui == b.ui && a.settings == b.settings &&
           a.run == b.run && a.signalClicks == b.signalClicks && a.help == b.help && a.version == b.version;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> args = ArgumentsOf(data, size);
    cli::Options options;
    std::string error;
    if (!Parse(args, options, error)) {
        if (error.empty()) Fail("refused without a reason");
        return 0;
    }
    // An accepted list must leave the error empty.
    if (!error.empty()) Fail("accepted with an error");
    if (options.device.empty() || options.keys.empty() || options.ui.empty()) Fail("an empty choice");
    if (options.settings && options.settings->empty()) Fail("an empty settings name");

    // Values are written back in --name=value form and flags only when set; the second parse must
    // reproduce every field compared by Same.
    std::vector<std::string> plain = {"--device=" + options.device, "--keys=" + options.keys,
                                      "--ui=" + options.ui};
    if (options.settings) plain.push_back("--settings=" + *options.settings);
    if (options.run) plain.push_back("--run");
    if (options.signalClicks) plain.push_back("--signal-clicks");
    if (options.help) plain.push_back("--help");
    if (options.version) plain.push_back("--version");
    cli::Options again;
    if (!Parse(plain, again, error) || !Same(options, again)) Fail("accepted options do not parse back");
    return 0;
}
