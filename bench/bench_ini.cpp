// Reads from a settings file of 25 keys, as the poll cycle does: the file is
// looked at afresh on every call.
#include "platform/ini/IniProfile.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct SettingsFile {
    std::filesystem::path dir;
    std::string path;

    SettingsFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "telvanor-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        path = (dir / "Telvanor.INI").string();
        std::ofstream out(path, std::ios::binary);
        out << "[MyQYRZTKEmuAp]\r\nQYRZTKEmuRate=10\r\n";
        for (const char* kind : {"HiLo", "Volts", "Key"}) {
            for (int ch = 1; ch <= 8; ++ch) out << "QYRZTKEmu" << kind << ch << "=" << ch << "\r\n";
        }
    }
    ~SettingsFile() { std::filesystem::remove_all(dir); }
};

SettingsFile& File() {
    static SettingsFile file;
    return file;
}

void BM_GetPrivateProfileIntA_FirstKey(benchmark::State& state) {
    ini::IniProfile profile;
    const char* path = File().path.c_str();
    for (auto _ : state) {
        benchmark::DoNotOptimize(profile.GetPrivateProfileIntA("MyQYRZTKEmuAp", "QYRZTKEmuRate", 1, path));
    }
}
BENCHMARK(BM_GetPrivateProfileIntA_FirstKey);

void BM_GetPrivateProfileIntA_LastKey(benchmark::State& state) {
    ini::IniProfile profile;
    const char* path = File().path.c_str();
    for (auto _ : state) {
        benchmark::DoNotOptimize(profile.GetPrivateProfileIntA("MyQYRZTKEmuAp", "QYRZTKEmuKey8", 65, path));
    }
}
BENCHMARK(BM_GetPrivateProfileIntA_LastKey);

void BM_GetPrivateProfileIntA_MissingKey(benchmark::State& state) {
    ini::IniProfile profile;
    const char* path = File().path.c_str();
    for (auto _ : state) {
        benchmark::DoNotOptimize(profile.GetPrivateProfileIntA("MyQYRZTKEmuAp", "NoSuchKey", 3, path));
    }
}
BENCHMARK(BM_GetPrivateProfileIntA_MissingKey);

// The name as the application passes it: no folder, so it is looked up in
// the configuration folder on every call.
void BM_GetPrivateProfileIntA_BareName(benchmark::State& state) {
    setenv("XDG_CONFIG_HOME", File().dir.c_str(), 1);
    ini::IniProfile profile;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            profile.GetPrivateProfileIntA("MyQYRZTKEmuAp", "QYRZTKEmuKey8", 65, "Telvanor.INI"));
    }
}
BENCHMARK(BM_GetPrivateProfileIntA_BareName);

// The 24 rule reads of one poll tick.
void BM_TickRuleReads(benchmark::State& state) {
    ini::IniProfile profile;
    const char* path = File().path.c_str();
    std::string keys[24];
    int i = 0;
    for (int ch = 1; ch <= 8; ++ch) {
        for (const char* kind : {"HiLo", "Volts", "Key"})
            keys[i++] = "QYRZTKEmu" + std::string(kind) + std::to_string(ch);
    }
    for (auto _ : state) {
        for (const std::string& key : keys) {
            benchmark::DoNotOptimize(profile.GetPrivateProfileIntA("MyQYRZTKEmuAp", key.c_str(), 0, path));
        }
    }
}
BENCHMARK(BM_TickRuleReads);

// One editor change: a whole atomic replace of the file, fsync included.
void BM_WritePrivateProfileStringA(benchmark::State& state) {
    ini::IniProfile profile;
    const char* path = File().path.c_str();
    int value = 0;
    for (auto _ : state) {
        std::string text = std::to_string(value++ % 10 + 1);
        benchmark::DoNotOptimize(
            profile.WritePrivateProfileStringA("MyQYRZTKEmuAp", "QYRZTKEmuRate", text.c_str(), path));
    }
}
BENCHMARK(BM_WritePrivateProfileStringA)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
