#include "cli/UiModule.h"

#include "platform/Report.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace cli {

namespace {

// ---- the platform's loader ------------------------------------------------

#ifdef _WIN32
constexpr const char* kModuleSuffix = ".dll";

std::filesystem::path ProgramDirectory() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::filesystem::path(path).parent_path() : std::filesystem::path();
}

void* Open(const std::filesystem::path& path, std::string& error) {
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) error = "error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(module);
}

void* Entry(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(module), name));
}
#else
constexpr const char* kModuleSuffix = ".so";

std::filesystem::path ProgramDirectory() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

void* Open(const std::filesystem::path& path, std::string& error) {
    // Bound now, so a module that does not fit this program says so here
    // rather than failing at its first call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) error = dlerror();
    return module;
}

void* Entry(void* module, const char* name) { return dlsym(module, name); }
#endif

// Beside the program (the build tree, and Windows), then where an
// installation keeps its private libraries: bin/telvanor finds
// lib/telvanor/telvanor-qt.so.
std::vector<std::filesystem::path> ModuleCandidates(const std::string& file) {
    const auto dir = ProgramDirectory();
    if (dir.empty()) return {file};  // the loader's own search, as a last resort
    return {dir / file, (dir / ".." / "lib" / "telvanor" / file).lexically_normal()};
}

// The write end of the pipe that closes the failure box (-1 while none is
// up), and whether a signal asked for that, which may come before the box.
[[maybe_unused]] std::atomic<int> g_boxCloser{-1};
[[maybe_unused]] std::atomic<bool> g_closeBox{false};

[[maybe_unused]]  // Windows has no Qt module
bool DisplayNamed() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace

std::unique_ptr<platform::DialogHost> LoadUiModule(const char* name, const platform::BackendArgs& args,
                                                   std::string& why) {
    const std::string file = std::string(name) + kModuleSuffix;
    void* module = nullptr;
    std::string looked;
    for (const auto& path : ModuleCandidates(file)) {
        looked += (looked.empty() ? "" : " or ") + path.string();
        std::error_code ec;
        if (path.has_parent_path() && !std::filesystem::exists(path, ec)) continue;
        std::string error;
        // Never unloaded: its objects live as long as the process.
        module = Open(path, error);
        if (!module) {
            why = "cannot load " + path.string() + ": " + error +
                  "; reinstall telvanor, or use --ui=console or --ui=none";
            platform::report(why);
            return nullptr;
        }
        break;
    }
    if (!module) {
        why = "the window needs " + file + ", which is not in " + looked +
              "; reinstall telvanor, or use --ui=console or --ui=none";
        platform::report(why);
        return nullptr;
    }
    auto create = reinterpret_cast<TelvanorCreateHost>(Entry(module, TELVANOR_UI_MODULE_ENTRY));
    if (!create) {
        why = file + " is not a telvanor window module (it has no " TELVANOR_UI_MODULE_ENTRY ")";
        platform::report(why);
        return nullptr;
    }
    char reason[512] = {};
    std::unique_ptr<platform::DialogHost> host(
        create(TELVANOR_UI_MODULE_ABI, args.chosen ? 1 : 0, reason, sizeof reason));
    if (!host) why = reason;
    return host;
}

bool ShowFailureBox(const std::string& text) {
#ifdef _WIN32
    MessageBoxA(nullptr, text.c_str(), "Telvanor", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return true;
#else
    if (!DisplayNamed() || g_closeBox.load()) return false;
    for (const auto& path : ModuleCandidates(std::string("telvanor-qt") + kModuleSuffix)) {
        std::error_code ec;
        if (path.has_parent_path() && !std::filesystem::exists(path, ec)) continue;
        std::string error;
        void* module = Open(path, error);
        if (!module) return false;
        auto show = reinterpret_cast<TelvanorShowMessage>(Entry(module, TELVANOR_UI_MODULE_MESSAGE_ENTRY));
        if (!show) return false;
        int closer[2];
        if (pipe2(closer, O_CLOEXEC | O_NONBLOCK) != 0) closer[0] = closer[1] = -1;
        // Left open: the program ends after the box, and a handler may still hold the descriptor.
        g_boxCloser.store(closer[1]);
        if (g_closeBox.load()) return false;  // the signal came while the box was being readied
        return show(TELVANOR_UI_MODULE_ABI, text.c_str(), closer[0]) != 0;
    }
    return false;
#endif
}

void CloseFailureBox() {
#ifndef _WIN32
    g_closeBox.store(true);
    const int fd = g_boxCloser.load();
    const char byte = 0;
    if (fd >= 0) (void)!write(fd, &byte, 1);
#endif
}

#ifndef _WIN32
bool TerminalAttached() { return isatty(STDERR_FILENO) || isatty(STDIN_FILENO); }
#endif

#ifdef TELVANOR_HAVE_QT
namespace {

std::unique_ptr<platform::DialogHost> CreateQtHost(const platform::BackendArgs& args, std::string& why) {
    // No display at all: not worth loading a toolkit to learn that.
    if (!DisplayNamed()) {
        why = "no display: DISPLAY is not set";
        if (args.chosen) why += "; run it inside a desktop session, or use --ui=console or --ui=none";
        return nullptr;
    }
    return LoadUiModule("telvanor-qt", args, why);
}

}  // namespace

const platform::Backend<platform::DialogHost> kQtHostBackend = {
    .name = "qt", .automatic = true, .create = &CreateQtHost};
#endif

}  // namespace cli

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds: D-Bus (reached by Qt's X11 platform, in the window module)
// keeps a buffer for the life of the process, which LeakSanitizer would count
// as a leak of ours. Only the program's own definition is seen by the runtime.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
