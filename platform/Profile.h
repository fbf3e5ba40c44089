// Profile service: the two private-profile calls behind the settings file.
#pragma once

#include "platform/Win32Types.h"

namespace platform {

class Profile {
public:
    virtual ~Profile() = default;
    virtual UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                                       const char* fileName) = 0;
    // As Windows does: the value without surrounding blanks and quotes, cut
    // to size - 1 characters and always ended; the number copied. A missing
    // key gives the default (null: empty).
    virtual DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                           char* returned, DWORD size, const char* fileName) = 0;
    virtual BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                            const char* fileName) = 0;
    // The listings, as Windows gives them: each item ended by a null and the
    // list by one more, cut to fit `size`; the number copied before the last
    // null. The section names in file order; a section's "key=value" lines.
    // A backend without them lists nothing.
    virtual DWORD GetPrivateProfileSectionNamesA(char* returned, DWORD size, const char* fileName) {
        (void)fileName;
        if (returned && size >= 2) returned[0] = returned[1] = '\0';
        return 0;
    }
    virtual DWORD GetPrivateProfileSectionA(const char* section, char* returned, DWORD size,
                                            const char* fileName) {
        (void)section;
        (void)fileName;
        if (returned && size >= 2) returned[0] = returned[1] = '\0';
        return 0;
    }

    // A reading's bracket (ProfileReading.h): between BeginReading and
    // EndReading one look at the file may serve every read until LookAgain
    // (or a write), after which the next read looks at the file again. Pairs
    // may nest. Outside them every read looks at the file.
    virtual void BeginReading() {}
    virtual void LookAgain() {}
    virtual void EndReading() {}
};

Profile& profile();

}  // namespace platform
