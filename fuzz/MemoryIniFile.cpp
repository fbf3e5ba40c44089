/*
 * Keeps settings files in one process-wide map from path to text and version, so the profile
 * reader and writer run without the disk. SetFile and FileText are how a fuzz target sets up and
 * inspects a file. Look, Read and Update stand in for the ini::file operations and read and change
 * the same map.
 */
#include "fuzz/MemoryIniFile.h"

#include "platform/ini/IniFile.h"

#include <cstdint>
#include <map>

namespace {

struct File {
    std::string text;
    std::uint64_t inode = 0;
};

std::map<std::string, File>& Files() {
    static auto* files = new std::map<std::string, File>;  // never destroyed: targets may end anywhere
    return *files;
}

// Every version of every file gets a stamp of its own, so no change can hide.
std::uint64_t g_versions = 0;

// The stamp's inode is the file's version number, so a rewrite of the same size still gives a
// different stamp.
ini::file::Stamp StampOf(const File& f) {
    ini::file::Stamp s;
    s.inode = f.inode;
    s.size = f.text.size();
    return s;
}

}  // namespace

namespace fuzzini {

void SetFile(const std::string& path, std::optional<std::string> text) {
    if (text)
        Files()[path] = File{std::move(*text), ++g_versions};
    else
        Files().erase(path);
}

std::optional<std::string> FileText(const std::string& path) {
    const auto it = Files().find(path);
    if (it == Files().end()) return std::nullopt;
    return it->second.text;
}

}  // namespace fuzzini

namespace ini::file {

// A file that is present is always reported as settled, and the error is never filled in.
Status Look(const std::string& path, Stamp& stamp, bool& settled, std::string&) {
    const auto it = Files().find(path);
    if (it == Files().end()) return Status::Missing;
    stamp = StampOf(it->second);
    settled = true;
    return Status::Ok;
}

Status Read(const std::string& path, std::string& text, Stamp& stamp, bool& settled, std::string& error) {
    const Status status = Look(path, stamp, settled, error);
    if (status == Status::Ok) text = Files()[path].text;
    return status;
}

// The edit gets null when no file exists. When it returns nothing, the file is left as it was
// rather than removed. The call always reports success.
bool Update(const std::string& path, const Edit& edit, std::string&) {
    const std::optional<std::string> current = fuzzini::FileText(path);
    if (std::optional<std::string> next = edit(current ? &*current : nullptr))
        fuzzini::SetFile(path, std::move(next));
    return true;
}

std::string ConfigFolder() { return "/fuzz-config"; }

bool MakeFolders(const std::string&, std::string&) { return true; }

}  // namespace ini::file
