// telvanor-send's command line, apart from its main so that it can be driven
// with any argument list.
#pragma once

#include <optional>
#include <string>

namespace cli {

// What was given; an option not given stays unset, so the engine's default
// stands. The script and the target texts are Windows-1252 (cli/Utf8.h).
struct SendOptions {
    std::string keys = "auto";
    std::optional<int> keyDelay, activate;
    std::optional<std::string> title, className, script;
    bool exact = false, caseSensitive = false, strict = false, dump = false;
};

enum class SendRequest { Run, Help, Version, Refused };

// Refused comes with a one-line message for the usage text. Help and Version
// end the reading where they stand, as an error later on would not be seen.
// The --keys value is checked against the keyboards later.
SendRequest ParseSendOptions(int argc, const char* const* argv, SendOptions& options, std::string& error);

}  // namespace cli
