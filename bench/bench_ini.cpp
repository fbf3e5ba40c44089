// Reads from a settings file of 25 keys, as the poll cycle does: every call
// looks at the file's stamp, and the text is read again only when it moved.
// Then the same reads from a legitimate 50 MB file, settled and just changed.
#include "platform/ini/IniProfile.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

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

// 50 MB of other sections, with the application's section last, so a key
// looked up for the first time is searched for through all of it.
struct LargeFile {
    std::filesystem::path dir;
    std::string path;

    LargeFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "telvanor-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        path = (dir / "Large.INI").string();
        std::ofstream out(path, std::ios::binary);
        std::string block;
        for (int section = 0; block.size() < 50'000'000; ++section) {
            block += "[Other" + std::to_string(section) + "]\r\n";
            for (int key = 0; key < 1000; ++key) block += "Padding" + std::to_string(key) + "=12345678\r\n";
        }
        out << block << "[MyQYRZTKEmuAp]\r\nQYRZTKEmuRate=10\r\n";
        for (const char* kind : {"HiLo", "Volts", "Key"}) {
            for (int ch = 1; ch <= 8; ++ch) out << "QYRZTKEmu" << kind << ch << "=" << ch << "\r\n";
        }
        out.close();
        // A file changed within the last 100 ms is read afresh at every call (a
        // change in the same tick of the file clock could not be told apart).
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ~LargeFile() { std::filesystem::remove_all(dir); }
};

LargeFile& Large() {
    static LargeFile file;
    return file;
}

void TickReads(ini::IniProfile& profile, const char* path) {
    for (int ch = 1; ch <= 8; ++ch) {
        for (const char* kind : {"HiLo", "Volts", "Key"}) {
            const std::string key = "QYRZTKEmu" + std::string(kind) + std::to_string(ch);
            benchmark::DoNotOptimize(profile.GetPrivateProfileIntA("MyQYRZTKEmuAp", key.c_str(), 0, path));
        }
    }
}

// The 24 reads of a tick on the settled 50 MB file: the usual case.
void BM_LargeFile_TickRuleReads(benchmark::State& state) {
    ini::IniProfile profile;
    const char* path = Large().path.c_str();
    TickReads(profile, path);
    for (auto _ : state) TickReads(profile, path);
    state.counters["per_read"] =
        benchmark::Counter(24 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LargeFile_TickRuleReads)->Unit(benchmark::kMicrosecond);

// The first tick after the file changed: it is read and searched again.
void BM_LargeFile_TickAfterAChange(benchmark::State& state) {
    ini::IniProfile profile;
    const char* path = Large().path.c_str();
    for (auto _ : state) {
        state.PauseTiming();
        utimensat(AT_FDCWD, path, nullptr, 0);  // a change, as far as the stamp goes
        state.ResumeTiming();
        TickReads(profile, path);
    }
}
BENCHMARK(BM_LargeFile_TickAfterAChange)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
