// The Windows pointer seen from outside through a low-level mouse hook:
// SendInput's motion, wheels and buttons; and after TerminateProcess, the
// key guard's button-ups (marked in dwExtraInfo) for exactly the buttons a
// process held. The holder is this program again, started with
// --hold-buttons (main.cpp).
#include "platform/win32/KeyGuard.h"
#include "platform/win32/Win32Pointer.h"
#include "tests/win32/MouseHook.h"
#include "tests/win32/RunProgram.h"

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace wintest {

// Runs in the child started with --hold-buttons: it presses left and middle and then sleeps so
// that the test can kill it while both are still held.
int HoldButtons() {
    auto pointer = win32::createPointer();
    pointer->button(platform::MouseButton::Left, true);
    pointer->button(platform::MouseButton::Middle, true);
    Sleep(60000);
    return 0;
}

}  // namespace wintest

namespace {

using platform::MouseButton;
using wintest::HookedMouse;

// Keeps only injected events carrying the given dwExtraInfo, as message and wheel pairs; with 0
// these are this test's own SendInput events, leaving out the real mouse and anything the guard
// marks.
std::vector<std::pair<UINT, int>> Messages(const std::vector<HookedMouse>& events, ULONG_PTR whose) {
    std::vector<std::pair<UINT, int>> out;
    for (const HookedMouse& m : events)
        if (m.injected && m.extraInfo == whose) out.push_back({m.message, m.wheel});
    return out;
}

// The user's pointer acceleration, off for a test's time: with it, a move is
// doubled beyond a few pixels, as a mouse's is.
class NoAcceleration {
public:
    // Saves the three mouse values (two thresholds and the acceleration), zeroes them all, and
    // records whether that succeeded so the test can assert on it; the destructor puts the saved
    // values back.
    NoAcceleration() {
        SystemParametersInfoA(SPI_GETMOUSE, 0, saved_, 0);
        int off[3] = {0, 0, 0};
        set_ = SystemParametersInfoA(SPI_SETMOUSE, 0, off, 0);
    }
    ~NoAcceleration() { SystemParametersInfoA(SPI_SETMOUSE, 0, saved_, 0); }
    bool set() const { return set_; }

private:
    int saved_[3] = {};
    bool set_ = false;
};

// Settle then Clear drops everything before the first move; the trace that follows is that move(0,
// 0) and wheel(0, 0) send nothing, wheel(-60, 240) sends a vertical and then a horizontal turn, a
// second left press is dropped, and releaseButtons lets go of left and then middle in the order
// they were pressed.
TEST(Pointer, MovesScrollsAndClicksThroughSendInput) {
    wintest::MouseHook hook;
    ASSERT_TRUE(hook.installed());
    NoAcceleration noAcceleration;
    ASSERT_TRUE(noAcceleration.set());
    auto pointer = win32::createPointer();
    ASSERT_TRUE(SetCursorPos(200, 200));
    ASSERT_TRUE(hook.Settle());
    hook.Clear();
    pointer->move(30, -20);
    pointer->move(0, 0);
    pointer->wheel(120, 0);
    pointer->wheel(-60, 240);
    pointer->wheel(0, 0);
    pointer->button(MouseButton::Left, true);
    pointer->button(MouseButton::Left, true);  // held already: no second press
    pointer->button(MouseButton::Right, true);
    pointer->button(MouseButton::Right, false);
    pointer->button(MouseButton::Middle, true);
    pointer->releaseButtons();
    ASSERT_TRUE(hook.Settle());
    const std::vector<HookedMouse> events = hook.Events();
    EXPECT_EQ(Messages(events, 0), (std::vector<std::pair<UINT, int>>{{WM_MOUSEMOVE, 0},
                                                                      {WM_MOUSEWHEEL, 120},
                                                                      {WM_MOUSEWHEEL, -60},
                                                                      {WM_MOUSEHWHEEL, 240},
                                                                      {WM_LBUTTONDOWN, 0},
                                                                      {WM_RBUTTONDOWN, 0},
                                                                      {WM_RBUTTONUP, 0},
                                                                      {WM_MBUTTONDOWN, 0},
                                                                      {WM_LBUTTONUP, 0},
                                                                      {WM_MBUTTONUP, 0}}));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].pt.x, 230);
    EXPECT_EQ(events[0].pt.y, 180);
    // With acceleration off, the 30, -20 move from 200, 200 must put the cursor at exactly 230,
    // 180.
    POINT at{};
    ASSERT_TRUE(GetCursorPos(&at));
    EXPECT_EQ(at.x, 230);
    EXPECT_EQ(at.y, 180);
}

class PointerGuard : public ::testing::Test {
protected:
    // Kills the guard and the holder if they are still running, waits up to 5 s for each, and
    // closes every handle it opened.
    ~PointerGuard() override {
        for (HANDLE h : {guard, process.hProcess}) {
            if (!h) continue;
            TerminateProcess(h, 1);
            WaitForSingleObject(h, 5000);
            CloseHandle(h);
        }
        if (process.hThread) CloseHandle(process.hThread);
    }

    // The guard is the holder's child of its own name, started before its first button.
    void FindGuard() {
        // Matches processes whose parent is the holder and whose executable has this program's
        // base name, compared without case; the loop stops at the first match.
        char exe[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, exe, sizeof exe);
        std::string name = exe;
        name = name.substr(name.find_last_of("\\/") + 1);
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

    PROCESS_INFORMATION process{};
    HANDLE guard = nullptr;
    wintest::MouseHook hook;
};

TEST_F(PointerGuard, AfterTerminateProcessTheGuardReleasesTheHeldButtons) {
    ASSERT_TRUE(hook.installed());
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    // CreateProcessA may write into its command line, so it gets the string's own writable buffer.
    std::string command = wintest::QuoteArgument(exe) + " --hold-buttons";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    // The holder has pressed both buttons once each, with no extra info, so it is safe to kill it.
    const auto held = [](const std::vector<HookedMouse>& events) {
        const auto sent = Messages(events, 0);
        return std::count(sent.begin(), sent.end(), std::pair<UINT, int>{WM_LBUTTONDOWN, 0}) == 1 &&
               std::count(sent.begin(), sent.end(), std::pair<UINT, int>{WM_MBUTTONDOWN, 0}) == 1;
    };
    ASSERT_TRUE(hook.WaitFor(held));
    FindGuard();
    // TerminateProcess gives the holder no chance to let go, so any button-up that follows has to
    // come from the guard, marked with kGuardExtraInfo.
    ASSERT_TRUE(TerminateProcess(process.hProcess, 1));
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0);
    ASSERT_TRUE(hook.WaitFor(
        [](const auto& events) { return Messages(events, win32::kGuardExtraInfo).size() >= 2; }));
    EXPECT_EQ(WaitForSingleObject(guard, 10000), WAIT_OBJECT_0) << "the guard outlived its program";
    // Once the marker has come through, no late guard event can be missing: exactly left-up and
    // middle-up, and no up for the right button, which was never held.
    ASSERT_TRUE(hook.Settle());
    EXPECT_EQ(Messages(hook.Events(), win32::kGuardExtraInfo),
              (std::vector<std::pair<UINT, int>>{{WM_LBUTTONUP, 0}, {WM_MBUTTONUP, 0}}));
}

}  // namespace
