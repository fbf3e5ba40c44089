#include "platform/ini/ReportingProfile.h"

namespace ini {

BOOL ReportingProfile::WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                                  const char* fileName) {
    const BOOL ok = IniProfile::WritePrivateProfileStringA(section, key, value, fileName);
    if (report_)
        report_(ok ? std::string()
                   : "Settings cannot be saved to " + resolveProfilePath(fileName ? fileName : "") + ": " +
                         lastError() + "; changes are not kept");
    return ok;
}

}  // namespace ini
