// guard-soak: ends telvanor-send.exe (beside it) with TerminateProcess many
// times at random moments of typing with locks held, and counts through a
// low-level keyboard hook what its key guard did: keys down at the kill that
// got no key-up from the guard (goal 0), key-ups for keys that were not
// down, modifiers released before keys, guards that outlived their program,
// and how long after the kill the guard's key-ups came.
//
//   guard-soak RUNS
//
// Prints figures; the exit status is 1 when a key was left down, a guard was
// missing or outlived its program, a modifier came up before a key, or a run
// had more than one key-up for a key not down.
#include "platform/win32/KeyGuard.h"
#include "tests/win32/KeyHook.h"
#include "tests/win32/RunProgram.h"

#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using wintest::HookedKey;
using Clock = std::chrono::steady_clock;

bool FromProgram(const HookedKey& k) { return k.injected && k.extraInfo == 0; }
bool FromGuard(const HookedKey& k) { return k.extraInfo == win32::kGuardExtraInfo; }
bool IsModifier(unsigned vk) { return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU; }

std::string Beside(const char* name) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p = path;
    return p.substr(0, p.find_last_of("\\/") + 1) + name;
}

// The guard: the child of the program's own name (Wine may start a conhost.exe for it too).
HANDLE GuardOf(DWORD pid) {
    HANDLE found = nullptr;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more && !found; more = Process32Next(snapshot, &entry))
        if (entry.th32ParentProcessID == pid && _stricmp(entry.szExeFile, "telvanor-send.exe") == 0)
            found = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID);
    CloseHandle(snapshot);
    return found;
}

std::string TypingScript() {
    std::string s = "<SHIFT_LOCK>";
    for (int i = 0; i < 20; ++i) s += "abcdef";
    s += "<SHIFT_UNLOCK><ALT_LOCK>";
    for (int i = 0; i < 40; ++i) s += "xyz";
    return s + "<ALT_UNLOCK>";
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::string send = Beside("telvanor-send.exe");
    const std::string command =
        wintest::QuoteArgument(send) + " --key-delay=1 " + wintest::QuoteArgument(TypingScript());
    wintest::KeyHook hook;
    if (!hook.installed()) {
        std::fprintf(stderr, "guard-soak: cannot install a low-level keyboard hook\n");
        return 1;
    }
    std::mt19937 random(7);
    int heldRuns = 0, heldKeys = 0, missed = 0, missedRuns = 0, notDown = 0, notDownRuns = 0, order = 0,
        outlived = 0, noGuard = 0, over100 = 0;
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
        hook.Clear();
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        std::string line = command;
        if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process)) {
            std::fprintf(stderr, "guard-soak: cannot start %s\n", send.c_str());
            return 1;
        }
        // Somewhere in the typing, once the first keys are down.
        hook.WaitFor(
            [](const auto& events) { return std::any_of(events.begin(), events.end(), FromProgram); });
        HANDLE guard = GuardOf(process.dwProcessId);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 2500000));
        const auto killed = Clock::now();
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 10000);
        if (!guard)
            ++noGuard;
        else if (WaitForSingleObject(guard, 2000) != WAIT_OBJECT_0)
            ++outlived;
        hook.Settle();
        const auto events = hook.Events();

        std::set<unsigned> held, pressed, all;
        for (const HookedKey& k : events)
            if (FromProgram(k)) k.up ? (void)held.erase(k.vk) : (void)held.insert(k.vk);
        std::set<unsigned> mayComeUp = held;
        const auto last = std::find_if(events.rbegin(), events.rend(), FromProgram);
        if (last != events.rend() && last->up) mayComeUp.insert(last->vk);
        std::vector<unsigned> ups;
        Clock::time_point lastUp{};
        for (const HookedKey& k : events)
            if (FromGuard(k) && k.up) {
                ups.push_back(k.vk);
                lastUp = k.at;
            }
        heldRuns += !held.empty();
        heldKeys += static_cast<int>(held.size());
        int missedHere = 0;
        for (unsigned vk : held) missedHere += std::find(ups.begin(), ups.end(), vk) == ups.end();
        missed += missedHere;
        missedRuns += missedHere > 0;
        int notDownHere = 0;
        for (std::size_t i = 0; i < ups.size(); ++i) {
            notDownHere += !mayComeUp.count(ups[i]);
            order += i > 0 && IsModifier(ups[i - 1]) && !IsModifier(ups[i]);
        }
        notDown += notDownHere;
        notDownRuns += notDownHere > 1;
        if (!held.empty() && !ups.empty()) {
            const double d = std::chrono::duration<double, std::milli>(lastUp - killed).count();
            ms.push_back(d);
            over100 += d > 100;
        }
        // The next run starts with no key down, whatever this one left.
        for (unsigned vk : held)
            if (std::find(ups.begin(), ups.end(), vk) == ups.end())
                keybd_event(static_cast<BYTE>(vk), 0, KEYEVENTF_KEYUP, 0);
        if (guard) CloseHandle(guard);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    std::printf(
        "TerminateProcess of telvanor-send.exe typing with locks held (under Wine): %d runs, %d with keys "
        "down at the kill\n",
        runs, heldRuns);
    std::printf("  keys down at the kill: %d; without a key-up from the guard: %d (in %d runs)\n", heldKeys,
                missed, missedRuns);
    std::printf(
        "  guard key-ups for keys not down (a press under way at the kill): %d, runs with more than one: "
        "%d\n",
        notDown, notDownRuns);
    std::printf("  modifiers released before keys: %d\n", order);
    std::printf("  guards not found: %d; guards that outlived their program by 2 s: %d\n", noGuard, outlived);
    if (!ms.empty()) {
        std::sort(ms.begin(), ms.end());
        std::printf(
            "  the guard's last key-up after the kill: median %.1f ms, p99 %.1f ms, max %.1f ms; over 100 "
            "ms: "
            "%d of %zu\n",
            ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.back(), over100,
            ms.size());
    }
    std::fflush(stdout);
    return missed || outlived || noGuard || notDownRuns || order ? 1 : 0;
}
