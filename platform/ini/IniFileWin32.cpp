// File operations of the profile service on Windows.
//
// A save holds a lock file beside the target (".NAME.lock", opened without
// sharing and deleted when closed), which orders the writers. The new text
// goes to a temporary file beside the target, flushed, then moved over it
// with MoveFileEx (replace, write-through), so readers see the old file or
// the new one. A read-only file is left alone. The configuration folder is
// %APPDATA%\Telvanor, written with '/', which every file call accepts.
#include "platform/ini/IniFile.h"

#include "platform/Win32Types.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace ini::file {
namespace {

// NTFS keeps 100 ns stamps but may write a file's time a little after the
// change; FAT keeps two seconds.
constexpr std::int64_t kSettleNs = 3'000'000'000;
// TakeLock retries every 5 ms until this runs out, so a writer that keeps the lock file open makes
// the save fail rather than hang.
constexpr DWORD kLockWaitMs = 10'000;

// Trailing CR, LF, spaces and full stops are cut so the message can end a sentence; when the
// system has no text for the code, "error N" is returned instead.
std::string SystemText(DWORD code) {
    char buffer[512] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                             buffer, sizeof buffer, nullptr);
    while (n > 0 &&
           (buffer[n - 1] == '\r' || buffer[n - 1] == '\n' || buffer[n - 1] == ' ' || buffer[n - 1] == '.'))
        --n;
    return n ? std::string(buffer, n) : "error " + std::to_string(code);
}

// The default reads the last error when the call is made, so it must come before any other call
// that could overwrite it; callers that already read the code pass it in.
std::string ErrorText(const std::string& what, const std::string& path, DWORD code = GetLastError()) {
    return what + " " + path + ": " + SystemText(code);
}

// Owns one HANDLE and closes it on reset or destruction; it cannot be copied, so each handle is
// closed exactly once.
class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = h;
    }
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

// FILETIME counts 100 ns ticks in two 32-bit halves; they are joined and scaled by 100 so stamps
// and NowNs share one nanosecond scale.
std::int64_t Ns(const FILETIME& t) {
    const std::uint64_t ticks = (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return static_cast<std::int64_t>(ticks) * 100;
}

// Uses the same FILETIME clock as the file stamps, so lookedAt minus a stamp is the file's age.
std::int64_t NowNs() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return Ns(now);
}

// Opens `path` for reading when it is a regular file.
Status OpenRegular(const std::string& path, Handle& file, BY_HANDLE_FILE_INFORMATION& info,
                   std::string& why) {
    // All three share modes are granted, so a read does not shut out other readers, writers or the
    // move that replaces the file; OPEN_EXISTING makes a missing file fail instead of being
    // created.
    file.reset(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        const DWORD code = GetLastError();
        // A missing folder on the way counts as a missing file too.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Status::Missing;
        why = ErrorText("cannot read", path, code);
        return Status::Failed;
    }
    // GetFileType turns away pipes and character devices; the attribute check turns away folders.
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        why = path + " is not a regular file";
        return Status::Failed;
    }
    // The size is checked before reading, and ReadAll checks again as the data arrives in case the
    // file grew.
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > kMaxSize) {
        why = path + " is too large for a settings file";
        return Status::Failed;
    }
    return Status::Ok;
}

// Volume serial and file index together identify the file the way device and inode do; when the
// ChangeTime query fails, changedNs stays 0 and only the write time decides settling.
Stamp StampOf(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info) {
    Stamp s;
    s.device = info.dwVolumeSerialNumber;
    s.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    s.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    s.modifiedNs = Ns(info.ftLastWriteTime);
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
        s.changedNs = basic.ChangeTime.QuadPart * 100;
    return s;
}

// Reads 64 KiB chunks until a zero-byte read; the limit is checked after each append, so at most
// kMaxSize plus one chunk is held before refusing.
bool ReadAll(HANDLE file, const std::string& path, std::string& text, std::string& why) {
    text.clear();
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            why = ErrorText("cannot read", path);
            return false;
        }
        if (got == 0) return true;
        text.append(buffer, got);
        if (text.size() > kMaxSize) {
            why = path + " is too large for a settings file";
            return false;
        }
    }
}

// Accepts either separator; "C:\cfg\a.ini" gives "C:\cfg", and "C:a.ini", with no separator, gives
// the drive "C:".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
    return path.substr(0, slash);
}

// Also splits at ':', so "C:a.ini" gives "a.ini", matching FolderOf's "C:".
std::string BaseOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The writers' lock: a file no one else may open while we hold it.
HANDLE TakeLock(const std::string& lockPath) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
    for (;;) {
        HANDLE lock = CreateFileA(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (lock != INVALID_HANDLE_VALUE) return lock;
        const DWORD code = GetLastError();
        if ((code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) ||
            std::chrono::steady_clock::now() > until)
            return INVALID_HANDLE_VALUE;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool WriteAll(HANDLE file, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // Chunks are capped at 1 MiB so the count fits a DWORD; a write of zero bytes counts as
        // failure so the loop cannot spin.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1 << 20));
        DWORD written = 0;
        if (!WriteFile(file, data.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

}  // namespace

Status Look(const std::string& path, Stamp& stamp, bool& settled, std::string& why) {
    const std::int64_t lookedAt = NowNs();
    Handle file;
    BY_HANDLE_FILE_INFORMATION info{};
    const Status status = OpenRegular(path, file, info, why);
    if (status != Status::Ok) return status;
    stamp = StampOf(file.get(), info);
    // Settled once the later of write and change time is over 3 s old: looked at 2 s after a
    // write, the file is not yet settled.
    settled = lookedAt - std::max(stamp.modifiedNs, stamp.changedNs) > kSettleNs;
    return Status::Ok;
}

Status Read(const std::string& path, std::string& text, Stamp& stamp, bool& settled, std::string& why) {
    const std::int64_t lookedAt = NowNs();
    Handle file;
    BY_HANDLE_FILE_INFORMATION info{};
    const Status status = OpenRegular(path, file, info, why);
    if (status != Status::Ok) return status;
    if (!ReadAll(file.get(), path, text, why)) return Status::Failed;
    stamp = StampOf(file.get(), info);
    settled = lookedAt - std::max(stamp.modifiedNs, stamp.changedNs) > kSettleNs;
    return Status::Ok;
}

bool Update(const std::string& path, const Edit& edit, std::string& why) {
    const std::string folder = FolderOf(path);
    const std::string base = BaseOf(path);
    if (base.empty() || base == "." || base == "..") {
        why = path + " is not a file name";
        return false;
    }
    // Held until Update returns; closing the handle deletes the lock file, which lets the next
    // waiting writer open it.
    const Handle lock(TakeLock(folder + "/." + base + ".lock"));
    if (!lock.valid()) {
        why = ErrorText("cannot lock", path);
        return false;
    }
    Handle file;
    BY_HANDLE_FILE_INFORMATION info{};
    const Status status = OpenRegular(path, file, info, why);
    if (status == Status::Failed) return false;
    const bool existed = status == Status::Ok;
    std::string text;
    if (existed && !ReadAll(file.get(), path, text, why)) return false;
    // The reading handle is closed before the edit runs, so it is not held open while the file is
    // replaced.
    file.reset();
    const std::optional<std::string> updated = edit(existed ? &text : nullptr);
    if (!updated) return true;
    // Checked only when the edit gave new text; a missing file has no attributes to check.
    if (existed && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
        why = path + " is read-only";
        return false;
    }
    // Process id and tick count give the name; CREATE_NEW fails rather than overwrite a file that
    // already has it.
    const std::string temp = folder + "/." + base + ".new~" + std::to_string(GetCurrentProcessId()) + "." +
                             std::to_string(GetTickCount64());
    Handle out(
        CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.valid()) {
        why = ErrorText("cannot create a file in", folder);
        return false;
    }
    // The handle is closed before the delete because the temporary was opened without sharing.
    if (!WriteAll(out.get(), *updated) || !FlushFileBuffers(out.get())) {
        why = ErrorText("cannot write", temp);
        out.reset();
        DeleteFileA(temp.c_str());
        return false;
    }
    out.reset();
    // REPLACE_EXISTING lets the move overwrite the old file; WRITE_THROUGH makes the call return
    // only once the move has been flushed.
    if (!MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        why = ErrorText("cannot replace", path);
        DeleteFileA(temp.c_str());
        return false;
    }
    return true;
}

std::string ConfigFolder() {
    char value[MAX_PATH * 2] = {};
    // n is the length when the value fits and the needed size when it does not, so n < sizeof
    // value tells them apart.
    DWORD n = GetEnvironmentVariableA("APPDATA", value, sizeof value);
    std::string folder;
    if (n > 0 && n < sizeof value) {
        folder = value;
    } else {
        // No APPDATA (a stripped environment): where it normally points.
        n = GetEnvironmentVariableA("USERPROFILE", value, sizeof value);
        folder = (n > 0 && n < sizeof value) ? std::string(value) + "/AppData/Roaming" : ".";
    }
    for (char& c : folder)
        if (c == '\\') c = '/';
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder + "/Telvanor";
}

// Each prefix ending at a separator or at the end is created in turn: "C:/a/b" skips "C:", then
// makes "C:/a" and "C:/a/b".
bool MakeFolders(const std::string& folder, std::string& why) {
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos != folder.size() && folder[pos] != '/' && folder[pos] != '\\') continue;
        const std::string part = folder.substr(0, pos);
        if (part.size() == 2 && part[1] == ':') continue;  // the drive itself
        if (CreateDirectoryA(part.c_str(), nullptr)) continue;
        const DWORD code = GetLastError();
        if (code == ERROR_ALREADY_EXISTS) continue;
        // A share's or drive's root refuses creation; what counts is the last part.
        if (pos != folder.size() && code == ERROR_ACCESS_DENIED) continue;
        why = ErrorText("cannot create the folder", part, code);
        return false;
    }
    return true;
}

}  // namespace ini::file
