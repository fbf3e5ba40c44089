// What scripts with tokens compile to. Expected items quoted with '' are
// that text typed as ordinary characters.
#include "TokenFixture.h"

#include <climits>

using namespace tokentest;

namespace {

struct Case {
    const char* script;
    std::vector<std::string> expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.script << '"'; }

class TokenCompile : public Engine, public testing::WithParamInterface<Case> {};

TEST_P(TokenCompile, Events) {
    const Case& c = GetParam();
    EXPECT_EQ(compiled(c.script), expand(c.expected)) << "script: " << c.script;
}

const std::string kC = "Plain Press 0x43 0x2e", kA = "Plain Press 0x41 0x1e";

// clang-format off
INSTANTIATE_TEST_SUITE_P(FailedTokensAreText, TokenCompile, testing::Values(
    Case{"<enter>", {"'<enter>'"}},              // names are case-sensitive
    Case{"<ENTER", {"'<ENTER'"}},                // no terminator before the end
    Case{"<ENTER xyz", {"'<ENTER xyz'"}},        // argument without '>'
    Case{"<FOO>", {"'<FOO>'"}},
    Case{"<>", {"'<>'"}},
    Case{"<", {"'<'"}},
    Case{"a<", {"'a<'"}},
    Case{"<ENTER\t>", {"'<ENTER\t>'"}},          // only ' ' and '>' end a name
    Case{"<CTRL x", {"'<CTRL x'"}},
    // The scan resumes right after the failed '<'.
    Case{"<<ENTER>", {"'<'", kEnter}},
    Case{"<FOO <ENTER>", {"'<FOO '", kEnter}},
    Case{"<ENTER<ENTER>", {"'<ENTER'", kEnter}},
    // A name too long for any token, and one far beyond the room for a name.
    Case{"<ABCDEFGHIJKLMNOPQRS><TAB>", {"'<ABCDEFGHIJKLMNOPQRS>'", "Plain Press 0x09 0x0f"}},
    Case{"<ABCDEFGHIJKLMNOPQRSTUVWXYZ><ENTER>", {"'<ABCDEFGHIJKLMNOPQRSTUVWXYZ>'", kEnter}},
    Case{"<ABCDEFGHIJKLMNOPQRSTUVWXYZ", {"'<ABCDEFGHIJKLMNOPQRSTUVWXYZ'"}}));
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(Arguments, TokenCompile, testing::Values(
    Case{"<ENTER>", {kEnter}},
    Case{"<ENTER 5>", {kEnter}},
    Case{"<ENTER >x", {kEnter, kX}},
    Case{"<ENTER x<TAB>", {kEnter}},             // an argument runs to the first '>'
    Case{"<ENTER a b>>", {kEnter, "'>'"}},
    Case{"<CTRL 1 2>x", {kCtrlDown, kX, kCtrlUp}},
    Case{"<END_REPEAT 9>", {"EndRepeat"}}));
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(Modifiers, TokenCompile, testing::Values(
    Case{"<CTRL>c", {kCtrlDown, kC, kCtrlUp}},
    Case{"<CTRL>A", {kCtrlDown, kShiftDown, kA, kShiftUp, kCtrlUp}},
    Case{"<SHIFT>x", {kShiftDown, kX, kShiftUp}},
    Case{"<ALT>x", {kAltDown, kX, kAltUp}},
    Case{"<CTRL+ALT>x", {kCtrlDown, kAltDown, kX, kAltUp, kCtrlUp}},
    Case{"<CTRL+SHIFT>x", {kCtrlDown, kShiftDown, kX, kCtrlUp, kShiftUp}},
    Case{"<ALT+SHIFT>x", {kShiftDown, kAltDown, kX, kAltUp, kShiftUp}},
    Case{"<CTRL+ALT+SHIFT>x", {kCtrlDown, kAltDown, kShiftDown, kX, kAltUp, kCtrlUp, kShiftUp}},
    Case{"<CTRL+ALT>A", {kCtrlDown, kAltDown, kShiftDown, kA, kShiftUp, kAltUp, kCtrlUp}},
    // Modifier tokens do not add up: the second releases the first.
    Case{"<CTRL><ALT>x", {kCtrlDown, kCtrlUp, kAltDown, kX, kAltUp}},
    Case{"<CTRL+ALT+SHIFT><SHIFT>x",
         {kCtrlDown, kAltDown, kShiftDown, kAltUp, kCtrlUp, kShiftUp, kShiftDown, kX, kShiftUp}},
    // Owed key-ups come after a key token's event, before other tokens' events.
    Case{"<CTRL><ENTER>x", {kCtrlDown, kEnter, kCtrlUp, kX}},
    Case{"<CTRL><SHIFT_LOCK>", {kCtrlDown, "ShiftLock Down 0x10 0x2a", kCtrlUp}},
    Case{"<ALT+SHIFT><END_REPEAT>", {kShiftDown, kAltDown, "EndRepeat", kAltUp, kShiftUp}},
    Case{"<CTRL><DELAY 5>x", {kCtrlDown, kCtrlUp, "Delay 5", kX}},
    Case{"<CTRL><DELAY>x", {kCtrlDown, kCtrlUp, kX}},
    Case{"<CTRL><REPEAT 2>x<END_REPEAT>", {kCtrlDown, kCtrlUp, "Repeat 2", kX, "EndRepeat"}},
    // A failed token releases nothing; its '<', typed as a character, does.
    Case{"<CTRL><FOO>", {kCtrlDown, "'<'", kCtrlUp, "'FOO>'"}},
    // Owed key-ups are not appended at the end of the script.
    Case{"x<CTRL>", {kX, kCtrlDown}},
    Case{"<CTRL+ALT+SHIFT>", {kCtrlDown, kAltDown, kShiftDown}}));
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(Locks, TokenCompile, testing::Values(
    Case{"<SHIFT_LOCK>a1<SHIFT_UNLOCK>",
         {"ShiftLock Down 0x10 0x2a", "Plain Press 0x41 0x1e", "Plain Press 0x31 0x02", "ShiftUnlock Up 0x10 0x2a"}},
    Case{"<CTRL_LOCK><CTRL_UNLOCK><ALT_LOCK><ALT_UNLOCK>",
         {"CtrlLock Down 0x11 0x1d", "CtrlUnlock Up 0x11 0x1d", "AltLock Down 0x12 0x38", "AltUnlock Up 0x12 0x38"}}));
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(DelayAndRepeat, TokenCompile, testing::Values(
    Case{"<DELAY 500>", {"Delay 500"}},
    Case{"<DELAY>", {}},
    Case{"<DELAY 0>", {"Delay 0"}},
    Case{"<DELAY -5>", {"Delay -5"}},
    Case{"<DELAY x>", {"Delay 0"}},
    Case{"<DELAY >", {"Delay 0"}},
    Case{"<DELAY  \t+12ms>", {"Delay 12"}},
    Case{"<DELAY 2147483647>", {"Delay 2147483647"}},
    Case{"<DELAY -2147483648>", {"Delay -2147483648"}},
    Case{"<DELAY 99999999999999999999>", {"Delay 2147483647"}},   // saturates
    Case{"<DELAY -99999999999999999999>", {"Delay -2147483648"}},
    // Without '>' the rest of the script is the argument, then typed as text.
    Case{"<DELAY 500", {"Delay 500", "'500'"}},
    Case{"<DELAY ", {"Delay 0"}},
    Case{"<DELAY 5<ENTER>", {"Delay 5"}},
    Case{"<REPEAT 3>ab<END_REPEAT>c", {"Repeat 3", "'ab'", "EndRepeat", "'c'"}},
    Case{"<REPEAT>ab<END_REPEAT>", {"'ab'", "EndRepeat"}},
    Case{"<REPEAT 2 x<ENTER>", {"Repeat 2"}},
    Case{"<REPEAT 7", {"Repeat 7", "'7'"}}));
// clang-format on

// Every named key of the table, looked up with all toggle keys off.
// clang-format off
INSTANTIATE_TEST_SUITE_P(NamedKeys, TokenCompile, testing::Values(
    Case{"<BACK>", {"Plain Press 0x08 0x0e"}}, Case{"<TAB>", {"Plain Press 0x09 0x0f"}},
    Case{"<PAUSE>", {"Plain Press 0x13 0x45"}}, Case{"<CAPSLOCK>", {kCaps}},
    Case{"<CAPSLOCK_ON>", {kCaps}}, Case{"<CAPSLOCK_OFF>", {}},
    Case{"<ESC>", {"Plain Press 0x1b 0x01"}}, Case{"<PAGEUP>", {"Plain Press 0x21 0x49"}},
    Case{"<PAGEDOWN>", {"Plain Press 0x22 0x51"}}, Case{"<END>", {"Plain Press 0x23 0x4f"}},
    Case{"<HOME>", {"Plain Press 0x24 0x47"}}, Case{"<LEFT>", {"Plain Press 0x25 0x4b"}},
    Case{"<UP>", {"Plain Press 0x26 0x48"}}, Case{"<RIGHT>", {"Plain Press 0x27 0x4d"}},
    Case{"<DOWN>", {"Plain Press 0x28 0x50"}}, Case{"<PRINTSCRN>", {"Plain Press 0x2c 0x54"}},
    Case{"<INSERT>", {"Plain Press 0x2d 0x52"}}, Case{"<DELETE>", {"Plain Press 0x2e 0x53"}},
    Case{"<LWIN>", {"Plain Press 0x5b 0x5b"}}, Case{"<RWIN>", {"Plain Press 0x5c 0x5c"}},
    Case{"<APPS>", {"Plain Press 0x5d 0x5d"}},
    Case{"<NUMPAD0><NUMPAD1><NUMPAD2><NUMPAD3><NUMPAD4><NUMPAD5><NUMPAD6><NUMPAD7><NUMPAD8><NUMPAD9>",
         {"Plain Press 0x60 0x52", "Plain Press 0x61 0x4f", "Plain Press 0x62 0x50", "Plain Press 0x63 0x51",
          "Plain Press 0x64 0x4b", "Plain Press 0x65 0x4c", "Plain Press 0x66 0x4d", "Plain Press 0x67 0x47",
          "Plain Press 0x68 0x48", "Plain Press 0x69 0x49"}},
    Case{"<F1><F2><F3><F4><F5><F6><F7><F8><F9><F10><F11><F12>",
         {"Plain Press 0x70 0x3b", "Plain Press 0x71 0x3c", "Plain Press 0x72 0x3d", "Plain Press 0x73 0x3e",
          "Plain Press 0x74 0x3f", "Plain Press 0x75 0x40", "Plain Press 0x76 0x41", "Plain Press 0x77 0x42",
          "Plain Press 0x78 0x43", "Plain Press 0x79 0x44", "Plain Press 0x7a 0x57", "Plain Press 0x7b 0x58"}},
    Case{"<F0>", {"'<F0>'"}}, Case{"<F13>", {"'<F13>'"}}, Case{"<NUMPAD10>", {"'<NUMPAD10>'"}},
    Case{"<NUMLOCK>", {"Plain Press 0x90 0x45"}}, Case{"<NUMLOCK_ON>", {"Plain Press 0x90 0x45"}},
    Case{"<NUMLOCK_OFF>", {}},
    Case{"<SCROLLLOCK>", {"Plain Press 0x91 0x46"}}, Case{"<SCROLLLOCK_ON>", {"Plain Press 0x91 0x46"}},
    Case{"<SCROLLLOCK_OFF>", {}}));
// clang-format on

// The toggle keys' "_ON" and "_OFF" names are decided by the state at compile time.
struct ToggleCase {
    int vk;
    bool on;
    const char* script;
    std::vector<std::string> expected;
};

class ToggleCompile : public Engine, public testing::WithParamInterface<ToggleCase> {};

TEST_P(ToggleCompile, Events) {
    const ToggleCase& c = GetParam();
    keyboard.setToggled(c.vk, c.on);
    EXPECT_EQ(compiled(c.script), expand(c.expected)) << "script: " << c.script << " toggled: " << c.on;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Toggles, ToggleCompile, testing::Values(
    ToggleCase{VK_CAPITAL, false, "<CAPSLOCK_ON><CAPSLOCK_OFF>", {kCaps}},
    ToggleCase{VK_CAPITAL, true, "<CAPSLOCK_ON><CAPSLOCK_OFF>", {kCaps}},
    ToggleCase{VK_CAPITAL, true, "<CAPSLOCK_ON>", {}},
    ToggleCase{VK_CAPITAL, true, "<CAPSLOCK>", {kCaps}},
    ToggleCase{VK_NUMLOCK, true, "<NUMLOCK_ON><NUMLOCK_OFF>", {"Plain Press 0x90 0x45"}},
    ToggleCase{VK_NUMLOCK, true, "<NUMLOCK_ON>", {}},
    ToggleCase{VK_SCROLL, true, "<SCROLLLOCK_ON>", {}},
    ToggleCase{VK_SCROLL, true, "<SCROLLLOCK_OFF>", {"Plain Press 0x91 0x46"}},
    // A toggle already in the wanted state appends nothing but still releases.
    ToggleCase{VK_CAPITAL, true, "<SHIFT><CAPSLOCK_ON>", {kShiftDown, kShiftUp}},
    ToggleCase{VK_CAPITAL, false, "<SHIFT><CAPSLOCK_ON>", {kShiftDown, kCaps, kShiftUp}},
    ToggleCase{VK_CAPITAL, true, "<SHIFT><CAPSLOCK_ON>x", {kShiftDown, kShiftUp, kX}}));
// clang-format on

// GetKeyState's low byte other than 0 or 1 satisfies neither name.
class OddToggleKeyboard : public sim::TraceKeyboard {
public:
    using sim::TraceKeyboard::TraceKeyboard;
    SHORT GetKeyState(int) override { return static_cast<SHORT>(0x8002); }
};

TEST(TokenToggle, OtherStateBytesPressNothing) {
    sim::MemoryTrace trace;
    OddToggleKeyboard keyboard{trace};
    platform::ScopedService<platform::Keyboard> slot{keyboard};
    CKeySequence seq("<CAPSLOCK_ON><CAPSLOCK_OFF><NUMLOCK_ON><SCROLLLOCK_OFF><CAPSLOCK>");
    EXPECT_EQ(describe(seq.events()), std::vector<std::string>{kCaps});
}

}  // namespace
