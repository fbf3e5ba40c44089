#include "platform/Report.h"

#include <cstdio>
#include <utility>

namespace platform {

namespace {
std::string& name() {
    static std::string n = "telvanor";
    return n;
}
}  // namespace

void setProgramName(std::string n) { name() = std::move(n); }

const std::string& programName() { return name(); }

void report(const std::string& message) {
    const std::string line = name() + ": " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace platform
