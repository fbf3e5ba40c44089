// Whether a Telvanor runs on a settings file: each running one holds a
// shared lock on a small file beside it (".NAME.running"), which the
// system removes with nothing else; a plain look takes no lock that a
// starting program would wait for.
#pragma once

#include <string>

namespace cli {

class RunningLock {
public:
    RunningLock() = default;
    ~RunningLock();
    RunningLock(const RunningLock&) = delete;
    RunningLock& operator=(const RunningLock&) = delete;

    // Held until the program ends; false with the reason when the folder
    // takes no file (the program then runs without it: --profile starts
    // another instead of telling this one).
    bool Hold(const std::string& settingsPath, std::string& why);

    // Whether another program holds it now.
    static bool Held(const std::string& settingsPath);

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace cli
