// Profile files (INI) on platforms without the Windows profile service: our
// own reader and writer. Section and key names match without regard to case;
// a read looks at the file afresh every time; a write changes one line and
// keeps every other line byte for byte, and replaces the file atomically, so
// a crash or a full disk leaves the old file or the new one, never half of one.
// What it does not do: the Windows directory (a bare name lives in the user's
// configuration folder), registry mapping, or UTF-16 files.
#pragma once

#include "platform/Profile.h"

#include <string>

namespace ini {

// A name with no directory part lives in $XDG_CONFIG_HOME (else ~/.config);
// one with a directory is used as it is.
std::string resolveProfilePath(const std::string& fileName);

class IniProfile : public platform::Profile {
public:
    UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                               const char* fileName) override;
    // A null value deletes the key, a null key the whole section.
    BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                    const char* fileName) override;

    // Why the last write failed (empty after a good one), for a launcher
    // that wants to tell the user once.
    const std::string& lastError() const { return lastError_; }

private:
    std::string lastError_;
};

}  // namespace ini
