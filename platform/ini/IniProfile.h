// Profile files (INI) on platforms without the Windows profile service: our
// own reader and writer. Section and key names match without regard to case;
// a read sees every change to the file (it looks at the file's stamp every
// time, and reads the text again when that moved; within a reading's bracket
// one look serves until the bracket says to look again); a write changes one line
// and keeps every other line byte for byte, and replaces the file
// atomically, so a crash or a full disk leaves the old file or the new one,
// never half of one. Writers in several processes wait for each other.
// What it does not do: the Windows directory (a bare name lives in the user's
// configuration folder), registry mapping, or UTF-16 files.
#pragma once

#include "platform/Profile.h"

#include <memory>
#include <string>

namespace ini {

// A name with no directory part lives in $XDG_CONFIG_HOME (else ~/.config);
// one with a directory is used as it is.
std::string resolveProfilePath(const std::string& fileName);

// For a launcher at start: false, with the reason, when the file at `path`
// is there but cannot serve as a profile (not a regular file, unreadable,
// too large). A missing file is fine: it is made at the first change.
bool checkProfileFile(const std::string& path, std::string& why);

// Whether anything is at `path` yet (a file that cannot be read counts).
bool profileFileExists(const std::string& path);

class IniProfile : public platform::Profile {
public:
    IniProfile();
    ~IniProfile() override;

    UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                               const char* fileName) override;
    // Only one key's value: a null section or key (the Windows listings) gives the default.
    DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                   char* returned, DWORD size, const char* fileName) override;
    // A null value deletes the key, a null key the whole section.
    BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                    const char* fileName) override;
    // Each name once, as its first header spells it.
    DWORD GetPrivateProfileSectionNamesA(char* returned, DWORD size, const char* fileName) override;
    // The first section of the name; each key once, its value as the file has it (quotes kept).
    DWORD GetPrivateProfileSectionA(const char* section, char* returned, DWORD size,
                                    const char* fileName) override;
    void BeginReading() override;
    void LookAgain() override;
    void EndReading() override;

    // Why the last write failed (empty after a good one), for a launcher
    // that wants to tell the user once.
    const std::string& lastError() const { return lastError_; }

private:
    struct Cache;
    bool Refresh(const char* fileName);
    bool LookAndRead(const char* fileName);
    void CacheName(const char* section, const char* key);
    std::unique_ptr<Cache> cache_;
    std::string lastError_;
};

}  // namespace ini
