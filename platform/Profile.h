// Profile service: the two private-profile calls behind the settings file.
#pragma once

#include "platform/Win32Types.h"

namespace platform {

class Profile {
public:
    virtual ~Profile() = default;
    virtual UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                                       const char* fileName) = 0;
    virtual BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                            const char* fileName) = 0;
};

Profile& profile();

}  // namespace platform
