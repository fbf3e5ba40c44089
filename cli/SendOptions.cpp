#include "cli/SendOptions.h"

#include "cli/Utf8.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace cli {
namespace {

bool ParseInt(const std::string& text, int& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

SendRequest ParseSendOptions(int argc, const char* const* argv, SendOptions& options, std::string& error) {
    error.clear();
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.empty() || arg[0] != '-') {
            if (options.script) {
                error = "one script only; put it in quotes";
                return SendRequest::Refused;
            }
            options.script = arg;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") return SendRequest::Help;
        if (arg == "--version") return SendRequest::Version;
        const auto eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const bool hasValue = eq != std::string::npos;
        const std::string value = hasValue ? arg.substr(eq + 1) : "";
        auto needsValue = [&]() { return hasValue ? std::string() : "option '" + name + "' needs a value"; };
        auto takesNone = [&]() { return hasValue ? "option '" + name + "' takes no value" : std::string(); };
        int n = 0;
        if (name == "--keys") {
            if ((error = needsValue()).empty()) options.keys = value;
        } else if (name == "--key-delay") {
            if ((error = needsValue()).empty() && !ParseInt(value, n))
                error = "--key-delay=" + value + ": give whole milliseconds";
            options.keyDelay = n;
        } else if (name == "--auto-activate") {
            if ((error = needsValue()).empty() && !ParseInt(value, n))
                error = "--auto-activate=" + value + ": give whole seconds";
            options.activate = n;
        } else if (name == "--target-title") {
            if ((error = needsValue()).empty()) options.title = value;
        } else if (name == "--target-class") {
            if ((error = needsValue()).empty()) options.className = value;
        } else if (name == "--exact") {
            error = takesNone();
            options.exact = true;
        } else if (name == "--case-sensitive") {
            error = takesNone();
            options.caseSensitive = true;
        } else if (name == "--strict") {
            error = takesNone();
            options.strict = true;
        } else if (name == "--dump") {
            error = takesNone();
            options.dump = true;
        } else {
            error = "unknown option '" + name + "' (a script that begins with '-' goes after --)";
        }
        if (!error.empty()) return SendRequest::Refused;
    }
    if (!options.script) {
        error = "no script given";
        return SendRequest::Refused;
    }

    for (auto [text, what] :
         {std::pair{&options.script, "the script"}, std::pair{&options.title, "--target-title"},
          std::pair{&options.className, "--target-class"}}) {
        if (!*text) continue;
        Cp1252Text converted = Utf8ToCp1252(**text);
        if (!converted.ok) {
            error = Cp1252Error(converted, what);
            return SendRequest::Refused;
        }
        *text = std::move(converted.text);
    }
    return SendRequest::Run;
}

}  // namespace cli
