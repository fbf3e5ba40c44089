// The profile as the program uses it: the system never looks at a write's
// result, so a write that fails is told in one sentence a user can act on,
// and the next good write takes it back (an empty sentence).
#pragma once

#include "platform/ini/IniProfile.h"

#include <functional>
#include <string>

namespace ini {

class ReportingProfile : public IniProfile {
public:
    explicit ReportingProfile(std::function<void(const std::string& problem)> report)
        : report_(std::move(report)) {}

    BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                    const char* fileName) override;

private:
    std::function<void(const std::string&)> report_;
};

}  // namespace ini
