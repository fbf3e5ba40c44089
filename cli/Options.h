// The launcher's command line. The system itself reads no arguments; these
// only pick the backends and the settings file.
#pragma once

#include <optional>
#include <string>

namespace cli {

struct Options {
    std::string device = "auto";
    std::string keys = "auto";
    std::string ui = "auto";
    std::optional<std::string> settings;
    std::optional<std::string> record;
    bool run = false;
    bool fastLink = false;
    bool waitForModule = false;
    bool tray = false;
    bool signalClicks = false;
    bool help = false;
    bool version = false;
};

// False with a one-line message naming the offending argument. Values of
// --device, --keys and --ui are checked against the backend tables later.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

extern const char* const kUsage;

// The --settings file as an absolute path, taken from the current folder;
// false with a message when that folder is gone.
bool AbsoluteSettingsPath(const std::string& given, std::string& path, std::string& error);

}  // namespace cli
