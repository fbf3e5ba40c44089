// The file operations under the profile service, apart from its text
// handling, so that each platform gives its own (IniFilePosix.cpp here).
// Only regular files are read or written; anything else (a FIFO, a device,
// a folder) is refused with a reason, never opened for reading.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ini::file {

// Larger files are refused: a settings file is a few hundred bytes, and
// this keeps room for any hand-kept file while a huge or endless one cannot
// exhaust memory.
constexpr std::uint64_t kMaxSize = std::uint64_t{64} << 20;

// One version of a file, as far as it can be told without reading it.
struct Stamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modifiedNs = 0, changedNs = 0;
    bool operator==(const Stamp&) const = default;
};

enum class Status { Ok, Missing, Failed };

// The stamp of the regular file at `path`. `settled` is true when the file
// was last changed long enough ago that any later change must give another
// stamp (a change within one tick of the file system's clock may not).
Status Look(const std::string& path, Stamp& stamp, bool& settled, std::string& why);

// The whole regular file at `path` (at most kMaxSize bytes) and its stamp.
Status Read(const std::string& path, std::string& text, Stamp& stamp, bool& settled, std::string& why);

// Gives the file's current text (null when there is none) and returns the
// new text, or nothing to leave the file as it is.
using Edit = std::function<std::optional<std::string>(const std::string* current)>;

// Reads, edits and saves `path` as one step that other writers using this
// call wait for (for a bounded time). A symbolic link is written through,
// even one whose target does not exist yet, but not another user's link in a
// sticky world-writable folder. The file's own write permission is respected, and its
// mode, owner and group are kept. False with the reason in `why` when the
// file was left as it was (as far as the platform allows).
bool Update(const std::string& path, const Edit& edit, std::string& why);

// The user's configuration folder.
std::string ConfigFolder();

// Creates `folder` and its parents as needed.
bool MakeFolders(const std::string& folder, std::string& why);

}  // namespace ini::file
