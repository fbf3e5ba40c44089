// The win32 keyboard: strokes made through the real keybd_event reach the
// window in front as WM_KEYDOWN and WM_CHAR, through the keystroke engine,
// with the layout answers of the running system.
#include "keys/KeySequence.h"
#include "platform/Services.h"
#include "platform/sim/Clocks.h"
#include "platform/win32/Win32Desktop.h"
#include "platform/win32/Win32Keyboard.h"
#include "tests/win32/TestWindows.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;

class Win32KeyboardTest : public ::testing::Test {
protected:
    std::unique_ptr<platform::Keyboard> keyboard = win32::createKeyboard();
    std::unique_ptr<platform::Desktop> desktop = win32::createDesktop();
    sim::RealClock clock;
    platform::ScopedService<platform::Keyboard> keyboardSlot{*keyboard};
    platform::ScopedService<platform::Desktop> desktopSlot{*desktop};
    platform::ScopedService<platform::Clock> clockSlot{clock};
};

TEST_F(Win32KeyboardTest, ScriptsArriveAsCharactersInTheWindowInFront) {
    struct Case {
        const char* script;
        const char* typed;
    };
    const Case cases[] = {
        {"Hello, World!", "Hello, World!"},
        {"<SHIFT_LOCK>ab<SHIFT_UNLOCK>c", "ABc"},
        {"~`@#$%^&*_+{}|:\"?", "~`@#$%^&*_+{}|:\"?"},
        {"x<ENTER>y<TAB>z", "x\ry\tz"},
    };
    wintest::RecordingWindow window("Telvanor keyboard target");
    ASSERT_TRUE(window.Activate());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        window.chars.clear();
        window.keyDowns.clear();
        window.keyUps.clear();
        CKeySequence sequence(c.script);
        ASSERT_TRUE(sequence.Send());
        const std::string expected = c.typed;
        EXPECT_TRUE(wintest::PumpUntil([&] { return window.chars.size() >= expected.size(); }));
        wintest::Pump(50ms);
        EXPECT_EQ(window.chars, expected);
        // Every key that went down came up again (the sequence also lets go of
        // CTRL, ALT and SHIFT at its end, whether or not they were down).
        for (unsigned vk : window.keyDowns) {
            EXPECT_EQ(GetKeyState(static_cast<int>(vk)) & 0x8000, 0) << "key " << vk << " left down";
            EXPECT_NE(std::find(window.keyUps.begin(), window.keyUps.end(), vk), window.keyUps.end()) << vk;
        }
    }
}

TEST_F(Win32KeyboardTest, KeyDownsCarryTheLayoutsVirtualKeys) {
    wintest::RecordingWindow window("Telvanor keyboard target");
    ASSERT_TRUE(window.Activate());
    CKeySequence sequence("A1<F5>");
    ASSERT_TRUE(sequence.Send());
    EXPECT_TRUE(wintest::PumpUntil([&] { return window.keyUps.size() >= 4; }));
    const std::vector<unsigned> expected = {VK_SHIFT, 'A', '1', VK_F5};
    EXPECT_EQ(window.keyDowns, expected);
    EXPECT_EQ(keyboard->VkKeyScanA('A'), 0x141);
    EXPECT_EQ(keyboard->MapVirtualKeyA('A', MAPVK_VK_TO_VSC), 0x1Eu);
    EXPECT_EQ(keyboard->GetKeyState(VK_SHIFT) & 0x8000, 0);
}

}  // namespace
