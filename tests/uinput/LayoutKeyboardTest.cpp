// The keyboard service over a recording sink, played through the keystroke
// engine: the keys a script presses, and what a program would read from them.
#include "keys/KeySequence.h"
#include "platform/Services.h"
#include "platform/sim/Clocks.h"
#include "tests/uinput/LayoutFixture.h"

#include <linux/input-event-codes.h>

#include <optional>

namespace {

using platform::uinput::LayoutKeyboard;
using uinputtest::KeyEvent;

class Keys : public testing::Test {
protected:
    platform::uinput::ContextPtr ctx = platform::uinput::quietContext();
    platform::uinput::KeymapPtr keymap;
    uinputtest::RecordingSink sink;
    std::optional<LayoutKeyboard> keyboard;
    sim::VirtualClock clock;
    std::optional<platform::ScopedService<platform::Keyboard>> keyboardSlot;
    platform::ScopedService<platform::Clock> clockSlot{clock};

    void use(const std::string& layout) {
        keyboardSlot.reset();
        keyboard.reset();
        keymap = uinputtest::keymapOf(ctx.get(), layout);
        ASSERT_TRUE(keymap);
        keyboard.emplace(sink, platform::uinput::readLayout(keymap.get()));
        keyboardSlot.emplace(*keyboard);
        sink.events.clear();
    }

    // The events of one Send and of the sequence's end.
    std::vector<KeyEvent> typed(const std::string& script) {
        sink.events.clear();
        {
            CKeySequence seq(script.c_str());
            seq.SetKeyDelay(true, 10);
            seq.Send();
        }
        return sink.events;
    }
};

// Downs and ups written as +code and -code.
std::vector<KeyEvent> keys(std::initializer_list<int> codes) {
    std::vector<KeyEvent> out;
    for (int c : codes) out.push_back({static_cast<unsigned short>(c < 0 ? -c : c), c > 0});
    return out;
}

TEST_F(Keys, EveryPrintableCharacterReadsAsItselfWithNoKeyLeftDown) {
    for (const char* layout : {"us", "de"}) {
        use(layout);
        for (int c = 0x20; c < 0x7F; ++c) {
            uinputtest::Typist typist(ctx.get(), keymap.get());
            ASSERT_TRUE(typist.composes()) << "no compose table for en_US.UTF-8 (libx11-data)";
            typist.feed(typed(std::string(1, static_cast<char>(c))));
            EXPECT_EQ(typist.text, std::string(1, static_cast<char>(c)))
                << layout << " character " << char(c);
            EXPECT_TRUE(typist.down().empty()) << layout << " character " << char(c);
        }
    }
}

TEST_F(Keys, GermanLettersAndSymbolsReadAsThemselves) {
    use("de");
    // The Windows-1252 byte a script holds, and the character it stands for.
    const std::pair<unsigned char, const char*> cases[] = {
        {0xE4, "ä"}, {0xF6, "ö"}, {0xFC, "ü"}, {0xC4, "Ä"}, {0xDF, "ß"}, {0xA7, "§"},
        {0xB0, "°"}, {0xB4, "´"}, {0xB2, "²"}, {0xB3, "³"}, {0xB5, "µ"}, {0x80, "€"},
    };
    for (const auto& [byte, character] : cases) {
        uinputtest::Typist typist(ctx.get(), keymap.get());
        typist.feed(typed(std::string(1, static_cast<char>(byte))));
        EXPECT_EQ(typist.text, character) << "byte 0x" << std::hex << int(byte);
    }
}

TEST_F(Keys, PressesTheKeysAKeyboardOfTheLayoutWould) {
    struct Case {
        const char* layout;
        const char* script;
        std::vector<KeyEvent> expected;
    };
    const Case cases[] = {
        {"us", "A", keys({KEY_LEFTSHIFT, KEY_A, -KEY_A, -KEY_LEFTSHIFT})},
        {"de", "z", keys({KEY_Y, -KEY_Y})},
        // Ctrl+Alt from the engine becomes AltGr for a key that has an AltGr level.
        {"de", "@",
         keys({KEY_LEFTCTRL, KEY_LEFTALT, -KEY_LEFTCTRL, -KEY_LEFTALT, KEY_RIGHTALT, KEY_Q, -KEY_Q,
               -KEY_RIGHTALT})},
        // ...but stays Ctrl+Alt for one that has none.
        {"de", "<CTRL+ALT>a", keys({KEY_LEFTCTRL, KEY_LEFTALT, KEY_A, -KEY_A, -KEY_LEFTALT, -KEY_LEFTCTRL})},
        {"de", "^", keys({KEY_GRAVE, -KEY_GRAVE, KEY_SPACE, -KEY_SPACE})},
        {"de", "`", keys({KEY_LEFTSHIFT, KEY_EQUAL, -KEY_EQUAL, KEY_SPACE, -KEY_SPACE, -KEY_LEFTSHIFT})},
        {"de", "\xB4", keys({KEY_EQUAL, -KEY_EQUAL, KEY_EQUAL, -KEY_EQUAL})},
        // A script's own lock holds the modifier until it ends.
        {"us", "<SHIFT_LOCK>ab", keys({KEY_LEFTSHIFT, KEY_A, -KEY_A, KEY_B, -KEY_B, -KEY_LEFTSHIFT})},
        // A character the layout lacks: the engine's vk 0xFF with all modifiers, no key.
        {"us", "\xE9",
         keys({KEY_LEFTSHIFT, KEY_LEFTCTRL, KEY_LEFTALT, -KEY_LEFTALT, -KEY_LEFTCTRL, -KEY_LEFTSHIFT})},
    };
    for (const Case& c : cases) {
        use(c.layout);
        EXPECT_EQ(typed(c.script), c.expected) << c.layout << " " << c.script;
    }
}

TEST_F(Keys, LockKeysReadTheLightsAndHeldKeysTheHighBits) {
    use("us");
    EXPECT_EQ(keyboard->GetKeyState(VK_CAPITAL), 0);
    sink.lit = (1u << LED_CAPSL) | (1u << LED_SCROLLL);
    EXPECT_EQ(keyboard->GetKeyState(VK_CAPITAL), 1);
    EXPECT_EQ(keyboard->GetKeyState(VK_SCROLL), 1);
    EXPECT_EQ(keyboard->GetKeyState(VK_NUMLOCK), 0);
    keyboard->keybd_event(VK_SHIFT, 0, KEYEVENTF_EXTENDEDKEY, 0);
    keyboard->keybd_event('Q', 0, KEYEVENTF_EXTENDEDKEY, 0);
    EXPECT_EQ(static_cast<unsigned short>(keyboard->GetKeyState(VK_SHIFT)), 0xFF80);
    EXPECT_EQ(static_cast<unsigned short>(keyboard->GetKeyState('Q')), 0xFF80);
    EXPECT_EQ(keyboard->GetKeyState('W'), 0);
    // Whatever is still held when the keyboard goes comes up, last first.
    sink.events.clear();
    keyboardSlot.reset();
    keyboard.reset();
    EXPECT_EQ(sink.events, keys({-KEY_Q, -KEY_LEFTSHIFT}));
}

TEST_F(Keys, KeyUpsOfKeysNotPressedSendNothing) {
    use("us");
    keyboard->keybd_event('Q', 0, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
    keyboard->keybd_event(VK_SHIFT, 0, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
    keyboard->keybd_event(0xFF, 0, KEYEVENTF_EXTENDEDKEY, 0);
    EXPECT_TRUE(sink.events.empty());
}

}  // namespace
