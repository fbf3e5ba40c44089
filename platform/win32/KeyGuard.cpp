// The key guard. It is handed four handles, inherited by it alone: our
// process (SYNCHRONIZE: signalled however we end), the page (read-only, and
// unnamed, so no other process can open it, let alone write it), an event
// we set at a clean end and one it sets once it stands. We wait for that
// before the first key: a guard still starting when we are ended would send
// its key-ups late. No console (Ctrl+C and the console's close are for
// the program, which releases its keys itself) and no standard handles (a
// reader of our output must not wait for the guard).
#include "platform/win32/KeyGuard.h"

#include "platform/Report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace win32 {

namespace {

constexpr char kOption[] = "--telvanor-key-guard=";

bool IsModifier(int vk) {
    switch (vk) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_LWIN:
        case VK_RWIN:
        case VK_LSHIFT:
        case VK_RSHIFT:
        case VK_LCONTROL:
        case VK_RCONTROL:
        case VK_LMENU:
        case VK_RMENU: return true;
        default: return false;
    }
}

[[noreturn]] void RunGuard(HANDLE parent, const GuardPage* page, HANDLE done, HANDLE ready) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    // Idle all its life; once woken, its key-ups should not wait behind a busy machine.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    SetEvent(ready);
    CloseHandle(ready);
    const HANDLE ends[2] = {parent, done};
    // Both set means the parent ended cleanly, which `finished` tells.
    if (WaitForMultipleObjects(2, ends, FALSE, INFINITE) == WAIT_OBJECT_0 && !page->finished.load())
        ReleaseHeld(*page, kGuardExtraInfo);
    ExitProcess(0);
}

// A guard is this program started again with kOption as its one argument.
// It is taken here, before main, so that every program that can start a
// guard is one, and none of the program's own start-up runs in it. Handles
// that are not what the parent gave are no guard's: main goes on as usual.
struct GuardEntry {
    GuardEntry() {
        const char* line = GetCommandLineA();
        const char* at = std::strstr(line, kOption);
        if (!at || at == line || at[-1] != ' ') return;
        unsigned long long p = 0, m = 0, d = 0, r = 0;
        int used = 0;
        if (std::sscanf(at + sizeof kOption - 1, "%llx,%llx,%llx,%llx%n", &p, &m, &d, &r, &used) != 4 ||
            at[sizeof kOption - 1 + used] != '\0')
            return;
        const auto parent = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(p));
        const auto mapping = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(m));
        const auto done = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(d));
        const auto ready = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(r));
        if (!GetProcessId(parent)) return;
        const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(GuardPage));
        if (!view) return;
        RunGuard(parent, static_cast<const GuardPage*>(view), done, ready);
    }
} g_guardEntry;

}  // namespace

void ReleaseHeld(const GuardPage& page, ULONG_PTR extraInfo, bool buttons) {
    INPUT ups[256 + 3] = {};
    UINT n = 0;
    // Modifiers last, so no released key or button is read with a modifier it never had.
    for (bool modifiers : {false, true}) {
        if (modifiers && buttons)
            for (int b = 0; b < 3; ++b) {
                if (!page.buttons[b].load()) continue;
                MOUSEINPUT& m = ups[n++].mi;
                ups[n - 1].type = INPUT_MOUSE;
                m.dwFlags = kButtonUps[b];
                m.dwExtraInfo = extraInfo;
            }
        for (int vk = 1; vk < 256; ++vk) {
            if (!page.down[vk].load() || IsModifier(vk) != modifiers) continue;
            KEYBDINPUT& k = ups[n++].ki;
            ups[n - 1].type = INPUT_KEYBOARD;
            k.wVk = static_cast<WORD>(vk);
            k.wScan = page.scan[vk].load();
            k.dwFlags = KEYEVENTF_KEYUP | (page.extended[vk].load() ? KEYEVENTF_EXTENDEDKEY : 0);
            k.dwExtraInfo = extraInfo;
        }
    }
    if (n) SendInput(n, ups, sizeof(INPUT));
}

std::shared_ptr<KeyGuard> KeyGuard::shared() {
    static std::weak_ptr<KeyGuard> current;
    static bool failed = false;
    if (auto guard = current.lock()) return guard;
    if (failed) return nullptr;
    std::shared_ptr<KeyGuard> guard = start();
    failed = !guard;
    current = guard;
    return guard;
}

std::unique_ptr<KeyGuard> KeyGuard::start() {
    if (const char* off = std::getenv("TELVANOR_KEYGUARD"); off && std::strcmp(off, "0") == 0) return nullptr;
    HANDLE mapping = nullptr, done = nullptr, ready = nullptr, forGuard[4] = {};
    void* view = nullptr;
    std::vector<char> attributeBuffer;
    LPPROC_THREAD_ATTRIBUTE_LIST attributes = nullptr;
    auto cleanUp = [&] {
        for (HANDLE h : forGuard)
            if (h) CloseHandle(h);
        if (attributes) DeleteProcThreadAttributeList(attributes);
        if (ready) CloseHandle(ready);
    };
    auto fail = [&](const char* what) -> std::unique_ptr<KeyGuard> {
        const DWORD error = GetLastError();
        cleanUp();
        if (view) UnmapViewOfFile(view);
        if (mapping) CloseHandle(mapping);
        if (done) CloseHandle(done);
        platform::report(std::string("cannot start the key guard (") + what + ": error " +
                         std::to_string(error) +
                         "); keys could stay down if the program is ended from outside");
        return nullptr;
    };
    mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(GuardPage), nullptr);
    if (!mapping) return fail("shared memory");
    view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(GuardPage));
    if (!view) return fail("shared memory");
    auto* page = new (view) GuardPage{};
    done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!done || !ready) return fail("event");
    // Inheritable copies with only the access the guard needs, closed once it has them.
    const HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, self, self, &forGuard[0], SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION,
                         TRUE, 0) ||
        !DuplicateHandle(self, mapping, self, &forGuard[1], FILE_MAP_READ, TRUE, 0) ||
        !DuplicateHandle(self, done, self, &forGuard[2], SYNCHRONIZE, TRUE, 0) ||
        !DuplicateHandle(self, ready, self, &forGuard[3], EVENT_MODIFY_STATE, TRUE, 0))
        return fail("handles");
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributeBuffer.resize(size);
    attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        attributes = nullptr;
        return fail("attributes");
    }
    // Only these four: not our standard handles, nor anything else inheritable we hold.
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, forGuard,
                                   sizeof forGuard, nullptr, nullptr))
        return fail("attributes");

    std::wstring exe(32768, L'\0');
    exe.resize(GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size())));
    std::wstring command = L"\"" + exe + L"\" ";
    for (const char* c = kOption; *c; ++c) command += static_cast<wchar_t>(*c);
    for (HANDLE h : forGuard) {
        wchar_t hex[24];
        std::swprintf(hex, 24, L"%llx,", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(h)));
        command += hex;
    }
    command.pop_back();

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_FORCEOFFFEEDBACK;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION process{};
    const DWORD flags = DETACHED_PROCESS | EXTENDED_STARTUPINFO_PRESENT;
    // Not in our current folder: a guard that outlives us by a moment must not
    // keep that folder in use (it could not be removed, nor its drive ejected).
    std::wstring folder(MAX_PATH, L'\0');
    folder.resize(GetSystemDirectoryW(folder.data(), MAX_PATH));
    const wchar_t* const where = folder.empty() ? nullptr : folder.c_str();
    // Out of our job where it allows that, so a job that ends us does not end the guard with us.
    BOOL started =
        CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, flags | CREATE_BREAKAWAY_FROM_JOB,
                       nullptr, where, &startup.StartupInfo, &process);
    if (!started && GetLastError() == ERROR_ACCESS_DENIED)
        started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, flags, nullptr, where,
                                 &startup.StartupInfo, &process);
    if (!started) return fail("process");
    CloseHandle(process.hThread);
    const HANDLE startedOrGone[2] = {ready, process.hProcess};
    if (WaitForMultipleObjects(2, startedOrGone, FALSE, 10000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hProcess);
        SetLastError(ERROR_TIMEOUT);
        return fail("the guard did not start");
    }
    cleanUp();
    return std::unique_ptr<KeyGuard>(new KeyGuard(page, mapping, done, process.hProcess));
}

KeyGuard::~KeyGuard() {
    page_->finished.store(1);
    SetEvent(done_);
    // Bounded: a guard stopped in a debugger must not hold up our end; it
    // ends by itself when we do.
    WaitForSingleObject(process_, 5000);
    CloseHandle(process_);
    CloseHandle(done_);
    UnmapViewOfFile(page_);
    CloseHandle(mapping_);
}

bool KeyGuard::gone() const { return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }

}  // namespace win32
