// The settings file as a test writes and reads it: a real file, through the
// same stream modes the suites used before they shared this (text mode for
// lines a person would write, binary for bytes exactly as given).
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

inline constexpr const char* kSection = "MyQYRZTKEmuAp";

// `lines` ("KEY=VALUE\n" each) under the program's section, replacing the file.
inline void WriteSettings(const std::string& file, const std::string& lines) {
    std::ofstream(file) << "[" << kSection << "]\n" << lines;
}

// `bytes` as the whole file, unchanged on every system.
inline void WriteBytes(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// The file's bytes; "" when it is not there.
inline std::string ReadBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file read in text mode (line ends as the system's C library gives them).
inline std::string ReadText(const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace testsupport
