// The settings files of a fuzz target, kept in memory: the reader and writer
// of profile files run over these instead of the disk, so a run costs no
// file system call. Linked in place of the platform's file operations.
#pragma once

#include <optional>
#include <string>

namespace fuzzini {

// The file at `path`: its text, or nothing to have none there.
void SetFile(const std::string& path, std::optional<std::string> text);
std::optional<std::string> FileText(const std::string& path);

}  // namespace fuzzini
