// File operations of the profile service on POSIX systems.
//
// A save holds two advisory locks: a lock file beside the target
// (".NAME.lock", removed on release; the lock is re-taken when the file it
// got was removed meanwhile) orders the writers that replace the file, and a
// lock on the target itself keeps out a writer that must rewrite it in place.
// The new text normally goes to a temporary file beside the target
// (".NAME.new~XXXXXX"), flushed, then renamed over it. Temporaries of ours
// found while holding the lock are left from a writer that died mid-save and
// are removed. Where the folder takes no new file, or a new file could not
// be given the old one's owner and group, the file is rewritten in place:
// room is reserved first and only the bytes from the first change on are
// written, so a failure leaves the old text or at worst that tail torn.
// umask is never changed (it is process-wide): a new file's mode comes from
// open(), an old file's from fchmod().
#include "platform/ini/IniFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

namespace ini::file {
namespace {

// A file changed less than this long ago may change again within the same
// tick of its time stamps. Nanosecond stamps tick with the kernel's coarse
// clock (a few ms); whole-second stamps (FAT keeps two) need more.
constexpr std::int64_t kFineSettleNs = 100'000'000;
constexpr std::int64_t kCoarseSettleNs = 3'000'000'000;

// How long a save waits for the locks. Our own writers hold them for
// milliseconds; a program that keeps them (another user's, on a lock file in
// a shared folder) must not stop saving for ever.
constexpr std::chrono::seconds kLockWait{10};

std::string ErrnoText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

std::int64_t Ns(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

Stamp StampOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size), Ns(st.st_mtim), Ns(st.st_ctim)};
}

std::int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return Ns(t);
}

bool Settled(const struct stat& st, std::int64_t lookedAt) {
    const bool coarse = st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0;
    const std::int64_t last = std::max(Ns(st.st_mtim), Ns(st.st_ctim));
    return last + (coarse ? kCoarseSettleNs : kFineSettleNs) < lookedAt;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string NotRegular(const std::string& path, const struct stat& st) {
    const char* kind = S_ISFIFO(st.st_mode)   ? "a FIFO"
                       : S_ISDIR(st.st_mode)  ? "a folder"
                       : S_ISCHR(st.st_mode)  ? "a character device"
                       : S_ISBLK(st.st_mode)  ? "a block device"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "not a regular file";
    return path + " is " + kind + ", not a regular file";
}

std::string TooLarge(const std::string& path) {
    return path + " is larger than " + std::to_string(kMaxSize >> 20) + " MiB, too large for a settings file";
}

// The status of the regular file at `path`; anything else is refused.
Status StatRegular(const std::string& path, struct stat& st, std::string& why) {
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return Status::Missing;
        why = ErrnoText("cannot read", path);
        return Status::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        why = NotRegular(path, st);
        return Status::Failed;
    }
    return Status::Ok;
}

// Opens the regular file at `path` for reading without blocking on
// anything else: a FIFO or a device is turned away before it is opened.
Status OpenRegular(const std::string& path, Fd& fd, struct stat& st, std::string& why) {
    if (const Status status = StatRegular(path, st, why); status != Status::Ok) return status;
    fd.reset(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return Status::Missing;
        why = ErrnoText("cannot read", path);
        return Status::Failed;
    }
    // It may have been swapped since the look.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = NotRegular(path, st);
        return Status::Failed;
    }
    return Status::Ok;
}

bool ReadAll(int fd, const std::string& path, std::string& text, std::string& why) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        why = ErrnoText("cannot read", path);
        return false;
    }
    if (static_cast<std::uint64_t>(st.st_size) > kMaxSize) {
        why = TooLarge(path);
        return false;
    }
    // One byte more than the size, so a single short read already says end of file.
    text.resize(static_cast<size_t>(st.st_size) + 1);
    size_t used = 0;
    for (;;) {
        if (used == text.size()) {
            // Grown since the look: go on, but never beyond the limit.
            if (text.size() > kMaxSize) {
                why = TooLarge(path);
                return false;
            }
            text.resize(std::min<size_t>(text.size() * 2, kMaxSize + 1));
        }
        const ssize_t n = read(fd, text.data() + used, text.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = ErrnoText("cannot read", path);
            return false;
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    if (used > kMaxSize) {
        why = TooLarge(path);
        return false;
    }
    text.resize(used);
    return true;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The kernel's rule for links in sticky world-writable folders
// (fs.protected_symlinks), which following a link ourselves would bypass: one
// there is followed only when it is ours or the folder owner's, so a link
// planted in /tmp cannot redirect the save.
bool MayFollow(const std::string& link, const struct stat& st) {
    struct stat folder {};
    if (stat(FolderOf(link).c_str(), &folder) != 0) return false;
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || st.st_uid == geteuid() || st.st_uid == folder.st_uid;
}

// Where writing `path` lands: the end of its chain of symbolic links, even
// when that end does not exist yet.
bool FollowLinks(std::string& path, std::string& why) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        if (!MayFollow(path, st)) {
            why = path + " is a symbolic link of another user in a shared folder, which is not followed";
            return false;
        }
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) return true;
        std::string next(target.data(), static_cast<size_t>(n));
        path = next[0] == '/' ? next : FolderOf(path) + "/" + next;
    }
    return true;
}

// The part of our helper files' names that stands for the file: its name,
// or for a long one a short form that keeps every helper name within the
// file system's name limit.
std::string Tag(const std::string& base) {
    if (base.size() <= 100) return base;
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : base) hash = (hash ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return base.substr(0, 64) + "~" + hex;
}

constexpr std::string_view kTempMark = ".new~";
constexpr size_t kTempRandom = 6;

std::string RandomChars() {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kTempRandom];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        const auto seed =
            static_cast<unsigned long long>(NowNs()) ^ (static_cast<unsigned long long>(getpid()) << 32);
        for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> (i * 8));
    }
    std::string out;
    for (unsigned char b : bytes) out += kChars[b % (sizeof kChars - 1)];
    return out;
}

// Removes the temporaries a writer of this file left when it died mid-save.
// Only writers holding the lock make them, so while we hold it, every one
// there is stale.
void RemoveStaleTemps(const std::string& folder, const std::string& tag) {
    const std::string prefix = "." + tag + std::string(kTempMark);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    const uid_t me = geteuid();
    while (const dirent* e = readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name.size() != prefix.size() + kTempRandom || name.substr(0, prefix.size()) != prefix) continue;
        struct stat st {};
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (me != 0 && st.st_uid != me) continue;
        unlinkat(dirfd(dir), e->d_name, 0);
    }
    closedir(dir);
}

// An exclusive lock on `fd`, waited for until `deadline`; false with errno
// set (EWOULDBLOCK when the wait ran out).
bool LockBy(int fd, std::chrono::steady_clock::time_point deadline) {
    auto nap = std::chrono::milliseconds(1);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(nap);
        nap = std::min(nap * 2, std::chrono::milliseconds(20));
    }
}

std::string HeldTooLong(const std::string& path) {
    return path + " has been locked by another program for " + std::to_string(kLockWait.count()) +
           " s; close that program, then try again";
}

// The writers' lock file; -1 with errno set when the folder takes no new
// file and none is there to open, or EWOULDBLOCK when it stayed locked.
int LockLockFile(const std::string& lockPath, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        Fd fd(
            open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
        if (fd.get() < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
            fd.reset(open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (fd.get() < 0) return -1;
        struct stat held {
        }, now{};
        if (fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) {
            errno = EINVAL;
            return -1;
        }
        if (!LockBy(fd.get(), deadline)) return -1;
        // The holder before us removes the file as it lets go: ours must still be the one there.
        if (lstat(lockPath.c_str(), &now) == 0 && SameFile(held, now)) return fd.release();
    }
}

bool WriteAt(int fd, std::string_view data, off_t at) {
    while (!data.empty()) {
        const ssize_t n = pwrite(fd, data.data(), data.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
        at += n;
    }
    return true;
}

// The file's own write permission; root, whom the kernel lets write any
// file, still leaves alone one that nobody may write.
bool MayWrite(const std::string& path, const struct stat& st) {
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;
    return geteuid() != 0 || (st.st_mode & 0222) != 0;
}

enum class Outcome { Done, Failed, InPlace };

// A temporary beside the target, flushed, then renamed over it: readers see
// the old file or the new one, never a mix.
Outcome Replace(const std::string& path, const std::string& tag, std::string_view content,
                const struct stat* old, std::string& why) {
    const std::string folder = FolderOf(path);
    std::string temp;
    Fd fd;
    for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
        temp = folder + "/." + tag + std::string(kTempMark) + RandomChars();
        // A new file gets 0666 less the umask from open() itself; an old one's mode follows below.
        fd.reset(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, old ? 0600 : 0666));
        if (fd.get() < 0 && errno != EEXIST) break;
    }
    if (fd.get() < 0) {
        if (old && (errno == EACCES || errno == EPERM)) return Outcome::InPlace;
        why = ErrnoText("cannot create a file in", folder);
        return Outcome::Failed;
    }
    bool ok = true;
    if (old) {
        struct stat made {};
        fstat(fd.get(), &made);
        if ((made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
            fchown(fd.get(), old->st_uid, old->st_gid) != 0) {
            // Not ours to give: a new file would take the owner or the group away.
            unlink(temp.c_str());
            return Outcome::InPlace;
        }
        ok = fchmod(fd.get(), old->st_mode & 07777) == 0;
    }
    ok = ok && WriteAt(fd.get(), content, 0) && fsync(fd.get()) == 0;
    if (!ok) why = ErrnoText("cannot write", temp);
    const int closed = close(fd.release());
    if (ok && closed != 0) {
        ok = false;
        why = ErrnoText("cannot write", temp);
    }
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        why = ErrnoText("cannot replace", path);
    }
    if (!ok) {
        unlink(temp.c_str());
        return Outcome::Failed;
    }
    // The rename itself must reach the disk too.
    Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) fsync(dir.get());
    return Outcome::Done;
}

// Rewrites the file where it is: the same file keeps its owner, group, mode
// and links. Room is reserved before anything changes, then only the bytes
// from the first difference on are written; the file is shortened last.
bool RewriteInPlace(const std::string& path, const struct stat& locked, std::string_view old,
                    std::string_view content, std::string& why) {
    Fd fd(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0) {
        why = ErrnoText("cannot write", path);
        return false;
    }
    if (!SameFile(st, locked)) {
        why = path + " was replaced by another program while saving";
        return false;
    }
    size_t same = 0;
    while (same < old.size() && same < content.size() && old[same] == content[same]) ++same;
    if (content.size() > old.size()) {
        if (const int e = posix_fallocate(fd.get(), 0, static_cast<off_t>(content.size())); e != 0) {
            errno = e;
            why = ErrnoText("cannot write", path);
            if (ftruncate(fd.get(), static_cast<off_t>(old.size())) != 0) {
                // Left longer by zero bytes at its end, which read as nothing.
            }
            return false;
        }
    }
    if (!WriteAt(fd.get(), content.substr(same), static_cast<off_t>(same))) {
        why = ErrnoText("cannot write", path);
        // Put back what may have been overwritten, as far as that goes.
        if (WriteAt(fd.get(), old.substr(same), static_cast<off_t>(same))) {
            if (ftruncate(fd.get(), static_cast<off_t>(old.size())) != 0) {
            }
        }
        return false;
    }
    if (fdatasync(fd.get()) != 0 ||
        (content.size() < old.size() &&
         (ftruncate(fd.get(), static_cast<off_t>(content.size())) != 0 || fsync(fd.get()) != 0))) {
        why = ErrnoText("cannot write", path);
        return false;
    }
    return true;
}

}  // namespace

Status Look(const std::string& path, Stamp& stamp, bool& settled, std::string& why) {
    const std::int64_t lookedAt = NowNs();
    // Every key a tick reads looks once: a stat, not an open as well, since a
    // file that cannot be read fails at the read a new stamp brings.
    struct stat st {};
    const Status status = StatRegular(path, st, why);
    if (status != Status::Ok) return status;
    stamp = StampOf(st);
    settled = Settled(st, lookedAt);
    return Status::Ok;
}

Status Read(const std::string& path, std::string& text, Stamp& stamp, bool& settled, std::string& why) {
    const std::int64_t lookedAt = NowNs();
    Fd fd;
    struct stat st {};
    const Status status = OpenRegular(path, fd, st, why);
    if (status != Status::Ok) return status;
    if (!ReadAll(fd.get(), path, text, why)) return Status::Failed;
    stamp = StampOf(st);
    settled = Settled(st, lookedAt);
    return Status::Ok;
}

bool Update(const std::string& given, const Edit& edit, std::string& why) {
    std::string path = given;
    if (!FollowLinks(path, why)) return false;
    const std::string folder = FolderOf(path);
    const std::string base = BaseOf(path);
    if (base.empty() || base == "." || base == "..") {
        why = given + " is not a file name";
        return false;
    }
    const std::string tag = Tag(base);

    // The writers' lock first, then the file itself.
    const std::string lockPath = folder + "/." + tag + ".lock";
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    Fd lock(LockLockFile(lockPath, deadline));
    const int lockErrno = errno;
    if (lock.get() < 0 && lockErrno == EWOULDBLOCK) {
        why = HeldTooLong(lockPath);
        return false;
    }
    struct Unlock {
        Fd& lock;
        const std::string& path;
        ~Unlock() {
            if (lock.get() >= 0) unlink(path.c_str());
        }
    } unlockFirst{lock, lockPath};

    Fd file;
    struct stat st {};
    bool existed = false;
    for (;;) {
        const Status status = OpenRegular(path, file, st, why);
        if (status == Status::Failed) return false;
        if (status == Status::Missing) break;
        if (!LockBy(file.get(), deadline)) {
            why = errno == EWOULDBLOCK ? HeldTooLong(path) : ErrnoText("cannot lock", path);
            return false;
        }
        struct stat now {};
        if (stat(path.c_str(), &now) == 0 && SameFile(now, st)) {
            existed = true;
            break;
        }
        // Replaced while we waited: lock the one there now.
    }
    std::string text;
    if (existed && !ReadAll(file.get(), path, text, why)) return false;
    const std::optional<std::string> updated = edit(existed ? &text : nullptr);
    if (!updated) return true;
    if (!existed && lock.get() < 0) {
        errno = lockErrno;
        why = ErrnoText("cannot create a file in", folder);
        return false;
    }
    if (existed && !MayWrite(path, st)) {
        why = path + " is read-only";
        return false;
    }
    if (lock.get() >= 0) {
        RemoveStaleTemps(folder, tag);
        const Outcome outcome = Replace(path, tag, *updated, existed ? &st : nullptr, why);
        if (outcome != Outcome::InPlace) return outcome == Outcome::Done;
    }
    return RewriteInPlace(path, st, text, *updated, why);
}

std::string ConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;  // a relative value is invalid and ignored
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) {
        if (const passwd* pw = getpwuid(getuid())) home = pw->pw_dir;
    }
    return std::string(home ? home : ".") + "/.config";
}

bool MakeFolders(const std::string& folder, std::string& why) {
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos != folder.size() && folder[pos] != '/') continue;
        const std::string part = folder.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            why = ErrnoText("cannot create the folder", part);
            return false;
        }
    }
    return true;
}

}  // namespace ini::file
