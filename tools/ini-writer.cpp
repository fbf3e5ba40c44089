// ini-writer: writes and reads a settings file through the program's own
// ini code, so that scripts can put it under load (tools/soak/settings.sh).
//
//   ini-writer FILE SECTION KEY VALUE           one write
//   ini-writer FILE SECTION --get=KEY           prints the key's value (-1 when missing)
//   ini-writer FILE SECTION --keys=PREFIX --count=N
//                                               writes PREFIX1=1 .. PREFIXN=N
//   ini-writer FILE SECTION --loop=KEY --from=V --count=N
//                                               writes KEY=V, V+1, ...; prints each
//                                               value once its write has returned
// Exit status 1 when a write fails (the reason on standard error), 2 on bad usage.
#include "platform/ini/IniProfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Usage() {
    std::fputs(
        "usage: ini-writer FILE SECTION (KEY VALUE | --get=KEY | --keys=PREFIX --count=N |\n"
        "                   --loop=KEY --from=V --count=N)\n",
        stderr);
    return 2;
}

const char* Value(const char* arg, const char* name) {
    const size_t n = std::strlen(name);
    return std::strncmp(arg, name, n) == 0 ? arg + n : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return Usage();
    const char* file = argv[1];
    const char* section = argv[2];
    ini::IniProfile profile;
    auto write = [&](const std::string& key, long value) {
        if (profile.WritePrivateProfileStringA(section, key.c_str(), std::to_string(value).c_str(), file))
            return true;
        std::fprintf(stderr, "ini-writer: %s=%ld: %s\n", key.c_str(), value, profile.lastError().c_str());
        return false;
    };
    if (argc == 5 && std::strncmp(argv[3], "--", 2) != 0) {
        if (profile.WritePrivateProfileStringA(section, argv[3], argv[4], file)) return 0;
        std::fprintf(stderr, "ini-writer: %s\n", profile.lastError().c_str());
        return 1;
    }
    std::string keys, loop;
    long from = 1, count = -1;
    for (int i = 3; i < argc; ++i) {
        if (const char* v = Value(argv[i], "--get=")) {
            std::printf("%d\n", static_cast<int>(profile.GetPrivateProfileIntA(section, v, -1, file)));
            return 0;
        } else if (const char* k = Value(argv[i], "--keys=")) {
            keys = k;
        } else if (const char* l = Value(argv[i], "--loop=")) {
            loop = l;
        } else if (const char* f = Value(argv[i], "--from=")) {
            from = std::atol(f);
        } else if (const char* c = Value(argv[i], "--count=")) {
            count = std::atol(c);
        } else {
            return Usage();
        }
    }
    if (count < 0 || keys.empty() == loop.empty()) return Usage();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    for (long i = 0; i < count; ++i) {
        if (!keys.empty()) {
            if (!write(keys + std::to_string(i + 1), i + 1)) return 1;
        } else {
            if (!write(loop, from + i)) return 1;
            std::printf("%ld\n", from + i);
        }
    }
    return 0;
}
