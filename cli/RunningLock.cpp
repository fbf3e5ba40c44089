/*
 * Marks a settings file as in use by a running program through a hidden lock file beside it. Hold
 * opens the file in a shared mode and keeps the handle or descriptor until the RunningLock is
 * destroyed, so any number of running programs can hold it at once. Held asks for the file alone,
 * which fails only while some holder has it open or locked, and then lets it go at once. Because
 * that probe also shuts out holders for a moment, Hold retries briefly on both systems.
 */
#include "cli/RunningLock.h"

#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace cli {
namespace {

// Puts "." before the file's name and ".running" after it: "/home/u/.config/telvanor.INI" gives
// "/home/u/.config/.telvanor.INI.running".
std::string LockPath(const std::string& settingsPath) {
    const std::filesystem::path p(settingsPath);
    // Built up in place: GCC 12 at -O2 takes "." + std::string&& for an overlapping copy.
    std::string name(".");
    name += p.filename().string();
    name += ".running";
    return (p.parent_path() / name).string();
}

}  // namespace

#ifdef _WIN32

RunningLock::~RunningLock() {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

bool RunningLock::Hold(const std::string& settingsPath, std::string& why) {
    // Every running program shares it; a look asks for it alone.
    for (int attempt = 0; attempt < 50; ++attempt) {
        HANDLE h =
            CreateFileA(LockPath(settingsPath).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            handle_ = h;
            return true;
        }
        if (GetLastError() != ERROR_SHARING_VIOLATION) break;
        Sleep(10);  // a look holds it for a moment only
    }
    why = "cannot make " + LockPath(settingsPath) + " (error " + std::to_string(GetLastError()) + ")";
    return false;
}

bool RunningLock::Held(const std::string& settingsPath) {
    // A share mode of 0 fails with a sharing violation while any other handle has the file open. A
    // missing file fails with another error, so Held is false.
    HANDLE h = CreateFileA(LockPath(settingsPath).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

#else

RunningLock::~RunningLock() {
    if (fd_ >= 0) close(fd_);
}

bool RunningLock::Hold(const std::string& settingsPath, std::string& why) {
    const std::string path = LockPath(settingsPath);
    for (int attempt = 0; attempt < 50; ++attempt) {
        // O_CREAT makes the file on first use, and O_NOFOLLOW refuses a symbolic link at the lock
        // path. Failing to open is not retried.
        const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
        if (fd < 0) {
            why = "cannot make " + path + ": " + std::strerror(errno);
            return false;
        }
        if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
            fd_ = fd;
            return true;
        }
        close(fd);
        usleep(10000);  // a look holds it alone for a moment only
    }
    why = path + " stays locked by another program";
    return false;
}

bool RunningLock::Held(const std::string& settingsPath) {
    const int fd = open(LockPath(settingsPath).c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    // An exclusive lock fails with EWOULDBLOCK while any shared holder exists; when it succeeds,
    // close releases it. A missing file means no holder.
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

#endif

}  // namespace cli
