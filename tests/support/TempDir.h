// A fresh, empty folder of the test's own under the system's temporary
// folder, on every system the tests run on.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

inline std::string MakeTempDir(const std::string& prefix) {
    std::random_device entropy;
    std::mt19937_64 random(entropy());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path dir = base / (prefix + "-" + std::to_string(random() % 1000000000));
        if (std::filesystem::create_directory(dir)) return dir.string();
    }
    throw std::runtime_error("cannot make a temporary folder in " + base.string());
}

namespace testsupport {

// The folder for the life of this object, removed with all it holds after.
class TempDir {
public:
    explicit TempDir(const std::string& prefix) : path_(MakeTempDir(prefix)) {}
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string string() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace testsupport
