// How scripts with locks, delays and repeat blocks play: the exact trace of
// keystrokes and pauses. Expected items quoted with '' are that text played
// one character at a time, with the same key delay.
#include "TokenFixture.h"

using namespace tokentest;

namespace {

const std::string SHIFT_DN = "keybd_event 0x10 0x2a 0x1", SHIFT_UP = "keybd_event 0x10 0x2a 0x3",
                  CTRL_DN = "keybd_event 0x11 0x1d 0x1", CTRL_UP = "keybd_event 0x11 0x1d 0x3",
                  ALT_DN = "keybd_event 0x12 0x38 0x1", ALT_UP = "keybd_event 0x12 0x38 0x3",
                  A_DN = "keybd_event 0x41 0x1e 0x1", A_UP = "keybd_event 0x41 0x1e 0x3",
                  X_DN = "keybd_event 0x58 0x2d 0x1", X_UP = "keybd_event 0x58 0x2d 0x3",
                  CAPS_DN = "keybd_event 0x14 0x3a 0x1", CAPS_UP = "keybd_event 0x14 0x3a 0x3";

struct Case {
    const char* script;
    int keyDelay;  // -1: off
    std::vector<std::string> expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.script << "\" delay " << c.keyDelay; }

class TokenPlayback : public Engine, public testing::WithParamInterface<Case> {
protected:
    std::vector<std::string> expandTrace(const Case& c) {
        std::vector<std::string> out;
        for (const std::string& item : c.expected) {
            if (item.size() >= 2 && item.front() == '\'' && item.back() == '\'') {
                auto t = typed(item.substr(1, item.size() - 2), c.keyDelay);
                out.insert(out.end(), t.begin(), t.end());
            } else {
                out.push_back(item);
            }
        }
        return out;
    }
};

TEST_P(TokenPlayback, Trace) {
    const Case& c = GetParam();
    const auto expected = expandTrace(c);
    bool ok = false;
    EXPECT_EQ(played(c.script, c.keyDelay, &ok), expected) << "script: " << c.script;
    EXPECT_TRUE(ok);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Locks, TokenPlayback, testing::Values(
    // SHIFT stays down while the characters are typed.
    Case{"<SHIFT_LOCK>a1<SHIFT_UNLOCK>", -1, {SHIFT_DN, "'a1'", SHIFT_UP}},
    // A capital letter sends its own SHIFT down but not its SHIFT up; the
    // suppressed stroke still gets its pause.
    Case{"<SHIFT_LOCK>A<SHIFT_UNLOCK>", 10,
         {SHIFT_DN, "Sleep 10", SHIFT_DN, "Sleep 10", A_DN, A_UP, "Sleep 10", "Sleep 10", SHIFT_UP, "Sleep 10"}},
    // The owed key-ups of a modifier token are suppressed for the locked modifier only.
    Case{"<CTRL_LOCK><CTRL>x<CTRL_UNLOCK>", -1, {CTRL_DN, CTRL_DN, X_DN, X_UP, CTRL_UP}},
    Case{"<ALT_LOCK><ALT+SHIFT>x<ALT_UNLOCK>", -1, {ALT_DN, SHIFT_DN, ALT_DN, X_DN, X_UP, SHIFT_UP, ALT_UP}},
    // Lock events themselves are never suppressed.
    Case{"<SHIFT_LOCK><SHIFT_UNLOCK><CTRL_UNLOCK>", -1, {SHIFT_DN, SHIFT_UP, CTRL_UP}},
    // A lock left set holds its modifier to the end of Send.
    Case{"<CTRL_LOCK>x<CTRL>a", -1, {CTRL_DN, X_DN, X_UP, CTRL_DN, A_DN, A_UP}}));
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(Delays, TokenPlayback, testing::Values(
    Case{"<DELAY 500>", 10, {"Sleep 500"}},  // no key delay after a pause
    Case{"a<DELAY 20>b", 10, {"'a'", "Sleep 20", "'b'"}},
    Case{"<DELAY 0><DELAY -5><DELAY x><DELAY>", 10, {}},
    Case{"<DELAY 500", -1, {"Sleep 500", "'500'"}},
    Case{"<DELAY 5<ENTER>", -1, {"Sleep 5"}}));
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(RepeatBlocks, TokenPlayback, testing::Values(
    Case{"<REPEAT 3>ab<END_REPEAT>c", -1, {"'abababc'"}},
    Case{"<REPEAT 2>ab<END_REPEAT>c", 10, {"'ababc'"}},
    Case{"<REPEAT 1>ab<END_REPEAT>c", -1, {"'abc'"}},
    Case{"<REPEAT 0>ab<END_REPEAT>c", -1, {"'abc'"}},
    Case{"<REPEAT -4>ab<END_REPEAT>c", -1, {"'abc'"}},
    Case{"<REPEAT>ab<END_REPEAT>c", -1, {"'abc'"}},
    Case{"<REPEAT 2>ab", -1, {"'abab'"}},  // no end marker: the block runs to the end
    Case{"<REPEAT 3>", -1, {}},
    // A second Repeat ends the block and is lost with its count.
    Case{"<REPEAT 2>a<REPEAT 3>b<END_REPEAT>c<END_REPEAT>", -1, {"'aabc'"}},
    Case{"<REPEAT 1>a<END_REPEAT><REPEAT 2>b<END_REPEAT>c", -1, {"'abbc'"}},
    Case{"<CTRL><REPEAT 2>x<END_REPEAT>", -1, {CTRL_DN, CTRL_UP, X_DN, X_UP, X_DN, X_UP}},
    Case{"<REPEAT 2><CTRL>x<END_REPEAT>", -1, {CTRL_DN, X_DN, X_UP, CTRL_UP, CTRL_DN, X_DN, X_UP, CTRL_UP}},
    Case{"<REPEAT 2>a<DELAY 5><END_REPEAT>", -1, {"'a'", "Sleep 5", "'a'", "Sleep 5"}},
    // The lock flags are shared by every pass and the events after the block.
    Case{"<REPEAT 2>a<SHIFT_LOCK><END_REPEAT><SHIFT>x", -1,
         {"'a'", SHIFT_DN, "'a'", SHIFT_DN, SHIFT_DN, X_DN, X_UP}},
    Case{"<SHIFT_LOCK><REPEAT 2>A<SHIFT_UNLOCK><END_REPEAT>", -1,
         {SHIFT_DN, SHIFT_DN, A_DN, A_UP, SHIFT_UP, SHIFT_DN, A_DN, A_UP, SHIFT_UP, SHIFT_UP}},
    // Nothing to play, however many passes.
    Case{"<REPEAT 2147483647><END_REPEAT>x", -1, {"'x'"}}));
// clang-format on

TEST_F(Engine, LocksDoNotCarryOverToTheNextSend) {
    CKeySequence seq("A<SHIFT_LOCK>");
    trace.clear();
    const std::vector<std::string> once{SHIFT_DN, A_DN, A_UP, SHIFT_UP, SHIFT_DN};
    EXPECT_TRUE(seq.Send());
    EXPECT_EQ(trace.lines, once);
    trace.clear();
    EXPECT_TRUE(seq.Send());
    EXPECT_EQ(trace.lines, once);
}

TEST_F(Engine, TogglesAreDecidedAtCompileTime) {
    CKeySequence seq("<REPEAT 2><CAPSLOCK_ON><END_REPEAT><CAPSLOCK_OFF>");  // CAPS LOCK off now
    keyboard.setToggled(VK_CAPITAL, true);
    trace.clear();
    EXPECT_TRUE(seq.Send());
    EXPECT_TRUE(seq.Send());
    EXPECT_EQ(trace.lines, (std::vector<std::string>{CAPS_DN, CAPS_UP, CAPS_DN, CAPS_UP, CAPS_DN, CAPS_UP,
                                                     CAPS_DN, CAPS_UP}));
}

TEST_F(Engine, OwedModifierIsReleasedOnlyByTheDestructor) {
    {
        CKeySequence seq("x<CTRL>");
        trace.clear();
        EXPECT_TRUE(seq.Send());
        EXPECT_EQ(trace.lines, (std::vector<std::string>{X_DN, X_UP, CTRL_DN}));
        trace.clear();
    }
    EXPECT_EQ(trace.lines, (std::vector<std::string>{"keybd_event 0x11 0x00 0x3", "keybd_event 0x12 0x00 0x3",
                                                     "keybd_event 0x10 0x00 0x3"}));
}

}  // namespace
