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
    // Profiles: the one to turn on (tells a running program, else starts
    // with it); the commands that end at once: a profile written to a file,
    // one read from a file (--replace lets it overwrite one of its name).
    std::optional<std::string> profile;
    std::optional<std::string> exportProfile, exportFile;
    std::optional<std::string> importProfile;
    bool replace = false;
};

// False with a one-line message naming the offending argument. Values of
// --device, --keys and --ui are checked against the backend tables later.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

extern const char* const kUsage;

// The --settings file as an absolute path, taken from the current folder;
// false with a message when that folder is gone.
bool AbsoluteSettingsPath(const std::string& given, std::string& path, std::string& error);

}  // namespace cli
