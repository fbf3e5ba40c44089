// The key guard of telvanor.exe and telvanor-send.exe, seen from outside
// through a low-level keyboard hook. Wine lets go of a dead process's keys
// by itself, so what is checked is what the guard sends: its key-ups (marked
// in dwExtraInfo) after TerminateProcess, for exactly the keys down,
// modifiers last; nothing after a clean end; and a program whose guard is
// ended from outside types on.
#include "platform/win32/KeyGuard.h"
#include "tests/support/TempDir.h"
#include "tests/win32/KeyHook.h"
#include "tests/win32/RunProgram.h"

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using wintest::HookedKey;

bool FromProgram(const HookedKey& k) { return k.injected && k.extraInfo == 0; }
bool FromGuard(const HookedKey& k) { return k.extraInfo == win32::kGuardExtraInfo; }
bool IsModifier(unsigned vk) { return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU; }

// The program has sent this key event.
auto Sent(unsigned vk, bool up) {
    return [=](const std::vector<HookedKey>& events) {
        return std::any_of(events.begin(), events.end(),
                           [&](const HookedKey& k) { return FromProgram(k) && k.vk == vk && k.up == up; });
    };
}

std::vector<unsigned> GuardUps(const std::vector<HookedKey>& events) {
    std::vector<unsigned> ups;
    for (const HookedKey& k : events)
        if (FromGuard(k)) ups.push_back(k.up ? k.vk : 0x100 + k.vk);  // a key-down would show as > 0xff
    return ups;
}

// Keys down after `events`, counting only those that pass `whose`.
template <class Whose>
std::set<unsigned> Down(const std::vector<HookedKey>& events, Whose whose) {
    std::set<unsigned> down;
    for (const HookedKey& k : events) {
        if (!whose(k)) continue;
        if (k.up)
            down.erase(k.vk);
        else
            down.insert(k.vk);
    }
    return down;
}

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return wintest::WithoutCr(s.str());
}

class KeyGuard : public ::testing::Test {
protected:
    KeyGuard() : dir(MakeTempDir("telvanor-keyguard")) {}
    ~KeyGuard() override {
        for (HANDLE h : {guard, process.hProcess}) {
            if (!h) continue;
            TerminateProcess(h, 1);
            WaitForSingleObject(h, 5000);
            CloseHandle(h);
        }
        if (process.hThread) CloseHandle(process.hThread);
        fs::remove_all(dir);
    }

    // Starts a program in `dir`, its standard error in the file "stderr" there.
    void Start(const char* exe, const std::vector<std::string>& args) {
        HANDLE err = wintest::OutputFile((dir / "stderr").string());
        const bool started = wintest::StartIn(dir.string(), exe, args, err, err, process);
        CloseHandle(err);
        ASSERT_TRUE(started);
    }

    // The guard is the program's child of its own name (Wine may start a
    // conhost.exe for it too), started before its first key.
    void FindGuard(const char* exe) {
        const std::string name = fs::path(exe).filename().string();
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32 entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32First(snapshot, &entry); more && !guard;
             more = Process32Next(snapshot, &entry))
            if (entry.th32ParentProcessID == process.dwProcessId &&
                _stricmp(entry.szExeFile, name.c_str()) == 0)
                guard = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
        CloseHandle(snapshot);
        ASSERT_NE(guard, nullptr) << "no guard process";
    }

    bool Ended(HANDLE h, std::chrono::milliseconds limit = 10s) {
        return WaitForSingleObject(h, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
    }

    void Kill() {
        ASSERT_TRUE(TerminateProcess(process.hProcess, 1));
        ASSERT_TRUE(Ended(process.hProcess));
    }

    fs::path dir;
    PROCESS_INFORMATION process{};
    HANDLE guard = nullptr;
    wintest::KeyHook hook;
};

TEST_F(KeyGuard, AfterTerminateProcessTheGuardReleasesTheHeldKeysModifiersLastAndEnds) {
    struct Case {
        const char* what;
        const char* exe;
        std::vector<std::string> args;
        unsigned vk;  // once the program has sent this key event, it is ended
        bool up;
        std::vector<unsigned> guardUps;
    };
    const Case cases[] = {
        {"telvanor-send holding Shift in a pause",
         TELVANOR_SEND_EXE,
         {"<SHIFT_LOCK>a<DELAY 30000>"},
         'A',
         true,
         {VK_SHIFT}},
        {"telvanor holding Shift+F5 for an active channel",
         TELVANOR_EXE,
         {"--ui=none", "--keys=win32", "--device=sim:values", "--settings=hold.ini", "--run"},
         VK_F5,
         false,
         {VK_F5, VK_SHIFT}},
    };
    std::ofstream(dir / "values") << "1023 0 0 0 0 0 0 0\n";
    std::ofstream(dir / "hold.ini")
        << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\nQYRZTKEmuVolts1=3\nQYRZTKEmuMode1=2\n"
           "QYRZTKEmuScript1=<SHIFT><F5>\n";
    ASSERT_TRUE(hook.installed());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hook.Clear();
        Start(c.exe, c.args);
        ASSERT_TRUE(hook.WaitFor(Sent(c.vk, c.up))) << Read(dir / "stderr");
        FindGuard(c.exe);
        Kill();
        ASSERT_TRUE(
            hook.WaitFor([&](const auto& events) { return GuardUps(events).size() >= c.guardUps.size(); }));
        EXPECT_TRUE(Ended(guard)) << "the guard outlived its program";
        ASSERT_TRUE(hook.Settle());
        EXPECT_EQ(GuardUps(hook.Events()), c.guardUps);
        EXPECT_EQ(Read(dir / "stderr"), "");
        CloseHandle(std::exchange(guard, nullptr));
        CloseHandle(std::exchange(process.hProcess, nullptr));
        CloseHandle(std::exchange(process.hThread, nullptr));
    }
}

// At several moments of typing, with Shift held and without: every key down
// at the end comes up from the guard, before the modifiers. A key whose
// stroke was under way at the kill may come up too (it is noted before its
// press goes out and cleared after its release has), but one at most.
TEST_F(KeyGuard, KilledInTheMiddleOfAScriptNoKeyIsLeftDown) {
    std::string script = "<SHIFT_LOCK>";
    for (int i = 0; i < 25; ++i) script += "abcdef";
    script += "<SHIFT_UNLOCK>";
    for (int i = 0; i < 100; ++i) script += "xyz";
    auto sentByProgram = [](const std::vector<HookedKey>& events) {
        return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), FromProgram));
    };
    for (std::size_t after : {4u, 151u, 320u}) {  // Shift held, still held, let go
        SCOPED_TRACE(after);
        hook.Clear();
        Start(TELVANOR_SEND_EXE, {"--key-delay=1", script});
        ASSERT_TRUE(hook.WaitFor([&](const auto& events) { return sentByProgram(events) > 0; }))
            << Read(dir / "stderr");
        FindGuard(TELVANOR_SEND_EXE);
        ASSERT_TRUE(hook.WaitFor([&](const auto& events) { return sentByProgram(events) >= after; }));
        Kill();
        EXPECT_TRUE(Ended(guard)) << "the guard outlived its program";
        ASSERT_TRUE(hook.Settle());
        const std::vector<HookedKey> events = hook.Events();
        const std::set<unsigned> held = Down(events, FromProgram);
        const std::vector<unsigned> ups = GuardUps(events);
        for (unsigned vk : held) EXPECT_NE(std::find(ups.begin(), ups.end(), vk), ups.end()) << "key " << vk;
        EXPECT_LE(std::count_if(ups.begin(), ups.end(), [&](unsigned vk) { return !held.count(vk); }), 1)
            << "key-ups for keys that were not down";
        for (std::size_t i = 0; i < ups.size(); ++i) {
            if (i > 0) {
                EXPECT_FALSE(IsModifier(ups[i - 1]) && !IsModifier(ups[i])) << "a modifier before a key";
            }
        }
        EXPECT_EQ(Down(events, [](const HookedKey& k) { return FromProgram(k) || FromGuard(k); }),
                  std::set<unsigned>{});
        if (after == 4u) {
            EXPECT_EQ(held.count(VK_SHIFT), 1u);
        }
        CloseHandle(std::exchange(guard, nullptr));
        CloseHandle(std::exchange(process.hProcess, nullptr));
        CloseHandle(std::exchange(process.hThread, nullptr));
    }
}

TEST_F(KeyGuard, AfterACleanEndTheGuardIsGoneAndSentNothing) {
    Start(TELVANOR_SEND_EXE, {"<SHIFT_LOCK>a<DELAY 2000>b<SHIFT_UNLOCK>"});
    ASSERT_TRUE(hook.WaitFor(Sent('A', true))) << Read(dir / "stderr");
    FindGuard(TELVANOR_SEND_EXE);
    ASSERT_TRUE(Ended(process.hProcess));
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    EXPECT_EQ(status, 0u) << Read(dir / "stderr");
    // The program waits for its guard before it ends.
    EXPECT_TRUE(Ended(guard, 0ms));
    ASSERT_TRUE(hook.Settle());
    EXPECT_EQ(GuardUps(hook.Events()), std::vector<unsigned>{});
    EXPECT_EQ(Read(dir / "stderr"), "");
}

TEST_F(KeyGuard, AProgramWhoseGuardIsEndedTypesOnAndSaysSoOnce) {
    Start(TELVANOR_SEND_EXE, {"<SHIFT_LOCK>a<DELAY 2000>bc<SHIFT_UNLOCK>"});
    ASSERT_TRUE(hook.WaitFor(Sent('A', true))) << Read(dir / "stderr");
    FindGuard(TELVANOR_SEND_EXE);
    ASSERT_TRUE(TerminateProcess(guard, 1));
    ASSERT_TRUE(Ended(guard));
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the pause was over before the guard was ended";
    ASSERT_TRUE(Ended(process.hProcess));
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(Read(dir / "stderr"),
              "telvanor-send: the key guard has ended; keys could stay down if the program is ended from "
              "outside\n");
    ASSERT_TRUE(hook.Settle());
    const auto events = hook.Events();
    for (unsigned vk : {unsigned{'B'}, unsigned{'C'}}) EXPECT_TRUE(Sent(vk, true)(events)) << vk;
    EXPECT_EQ(Down(events, FromProgram), std::set<unsigned>{});
}

}  // namespace
