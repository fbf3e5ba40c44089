// Keys only while the login session is the one in front: the gate over a
// recording sink, the device's keys, and the session check against a
// stand-in sd-login (FakeSdLogin.cpp).
#include "platform/uinput/SessionGate.h"
#include "platform/uinput/UinputKeyboard.h"
#include "tests/support/TempDir.h"
#include "tests/uinput/LayoutFixture.h"

#include <dlfcn.h>
#include <linux/input-event-codes.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using platform::uinput::LayoutKeyboard;
using uinputtest::KeyEvent;

struct SwitchableSession : platform::SessionActivity {
    bool active() override { return in_front; }
    bool in_front = true;
};

std::vector<KeyEvent> keys(std::initializer_list<int> codes) {
    std::vector<KeyEvent> out;
    for (int c : codes) out.push_back({static_cast<unsigned short>(c < 0 ? -c : c), c > 0});
    return out;
}

// Held keys come up at the first stroke after the switch away, nothing goes
// out while away, and what the keyboard still holds goes down again on return.
TEST(SessionGate, TypesNothingAndHoldsNothingWhileAway) {
    auto ctx = platform::uinput::quietContext();
    auto keymap = uinputtest::keymapOf(ctx.get(), "us");
    ASSERT_TRUE(keymap);
    uinputtest::RecordingSink sink;
    SwitchableSession session;
    platform::uinput::SessionGate gate(sink, session);
    LayoutKeyboard keyboard(gate, platform::uinput::readLayout(keymap.get()));
    auto stroke = [&](BYTE vk, bool down) { keyboard.keybd_event(vk, 0, down ? 0 : KEYEVENTF_KEYUP, 0); };

    stroke(VK_SHIFT, true);
    stroke('A', true);
    EXPECT_EQ(sink.events, keys({KEY_LEFTSHIFT, KEY_A}));
    sink.events.clear();

    session.in_front = false;
    stroke('A', false);
    EXPECT_EQ(sink.events, keys({-KEY_A, -KEY_LEFTSHIFT}));
    sink.events.clear();
    stroke('B', true);
    stroke('B', false);
    EXPECT_TRUE(sink.events.empty());

    session.in_front = true;
    stroke('C', true);
    stroke('C', false);
    stroke(VK_SHIFT, false);
    EXPECT_EQ(sink.events, keys({KEY_LEFTSHIFT, KEY_C, -KEY_C, -KEY_LEFTSHIFT}));
}

// The device declares only keys a layout has us press: never SysRq, whose
// Alt combinations are the kernel's; Print Screen goes out as the other
// Print key, which xkb reads as Print all the same.
TEST(DeviceKeys, EveryKeyALayoutPressesAndNoSysRq) {
    using platform::uinput::deviceKey;
    EXPECT_EQ(deviceKey(KEY_SYSRQ), KEY_PRINT);
    EXPECT_EQ(deviceKey(KEY_PRINT), KEY_PRINT);
    for (unsigned short k : {KEY_POWER, KEY_SLEEP, KEY_SCREENLOCK, KEY_MICMUTE})
        EXPECT_EQ(deviceKey(k), 0) << k;
    auto ctx = platform::uinput::quietContext();
    for (const char* name : {"us", "de", "fr", "jp", "ru", "gb", "br", "ch"}) {
        auto keymap = uinputtest::keymapOf(ctx.get(), name);
        ASSERT_TRUE(keymap);
        const auto layout = platform::uinput::readLayout(keymap.get());
        for (int vk = 1; vk < 256; ++vk)
            if (const unsigned short k = layout.keyOfVk[vk]) {
                EXPECT_NE(deviceKey(k), 0) << name << " vk " << vk;
            }
        if (layout.level3) {
            EXPECT_NE(deviceKey(layout.level3), 0) << name;
        }
        const xkb_keysym_t* syms = nullptr;
        xkb_keymap_key_get_syms_by_level(keymap.get(), KEY_PRINT + 8, 0, 0, &syms);
        ASSERT_TRUE(syms);
        EXPECT_EQ(syms[0], XKB_KEY_Print) << name;
    }
}

class LogindSession : public testing::Test {
protected:
    LogindSession() {
        setenv("FAKE_SD_LOGIN_DIR", dir.c_str(), 1);
        unsetenv("FAKE_SD_LOGIN_NO_SESSION");
        lib = dlopen(TELVANOR_FAKE_SD_LOGIN, RTLD_NOW | RTLD_LOCAL);
        questions = lib ? static_cast<int*>(dlsym(lib, "fake_sd_questions")) : nullptr;
    }
    ~LogindSession() override {
        if (lib) dlclose(lib);
        std::filesystem::remove_all(dir);
    }
    // As logind writes its session files: a new file renamed over the old.
    void set(bool active) {
        const std::string file = dir + "/active";
        std::ofstream(file + ".tmp") << (active ? "1" : "0");
        std::rename((file + ".tmp").c_str(), file.c_str());
    }

    const std::string dir = MakeTempDir("telvanor-session");
    void* lib = nullptr;
    int* questions = nullptr;
};

// logind is asked once at the start and again only when its files changed.
TEST_F(LogindSession, FollowsTheSessionAskingOnlyAfterAChange) {
    ASSERT_TRUE(questions) << dlerror();
    set(true);
    const int before = *questions;
    auto session = platform::uinput::logindSession(TELVANOR_FAKE_SD_LOGIN);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(session->active());
    EXPECT_EQ(*questions - before, 1);
    set(false);
    EXPECT_FALSE(session->active());
    EXPECT_FALSE(session->active());
    set(true);
    EXPECT_TRUE(session->active());
    EXPECT_EQ(*questions - before, 3);
}

// A session logind no longer knows has ended; no libsystemd, or a program
// outside any session, cannot tell and types as before.
TEST_F(LogindSession, EndedSessionIsAwayAndNoLogindIsAlwaysActive) {
    set(true);
    auto session = platform::uinput::logindSession(TELVANOR_FAKE_SD_LOGIN);
    std::remove((dir + "/active").c_str());
    EXPECT_FALSE(session->active());

    EXPECT_TRUE(platform::uinput::logindSession("libtelvanor-no-such-library.so.0")->active());
    setenv("FAKE_SD_LOGIN_NO_SESSION", "1", 1);
    EXPECT_TRUE(platform::uinput::logindSession(TELVANOR_FAKE_SD_LOGIN)->active());
}

}  // namespace
