// The key sequence core beyond the token syntax: what the literal path makes
// of every answer VkKeyScanA can give, the setters' rules, and the modifier
// release when a Send was stopped part-way.
#include "TokenFixture.h"
#include "tests/keys/FakeDesktopFixture.h"

#include "platform/sim/FakeDesktop.h"

#include <cstring>
#include <map>

namespace {

using Lines = std::vector<std::string>;
using tokentest::describe;

const std::string A1 = "keybd_event 0x41 0x1e 0x1", A3 = "keybd_event 0x41 0x1e 0x3";
const std::string B1 = "keybd_event 0x42 0x30 0x1", B3 = "keybd_event 0x42 0x30 0x3";
const Lines kRelease = {"keybd_event 0x11 0x00 0x3", "keybd_event 0x12 0x00 0x3",
                        "keybd_event 0x10 0x00 0x3"};

// The US layout, except for the characters given an answer of their own.
class AnsweringKeyboard : public sim::TraceKeyboard {
public:
    using TraceKeyboard::TraceKeyboard;
    SHORT VkKeyScanA(char ch) override {
        const auto it = answers.find(ch);
        return it != answers.end() ? it->second : TraceKeyboard::VkKeyScanA(ch);
    }
    std::map<char, SHORT> answers;
};

TEST(SequenceCompile, OnlyTheThreeModifierBitsOfTheShiftStateCountAndNoKeyIsNotTested) {
    sim::MemoryTrace trace;
    AnsweringKeyboard keyboard(trace);
    platform::ScopedService<platform::Keyboard> slot(keyboard);
    keyboard.answers = {
        {'1', static_cast<SHORT>(-1)},      // no key: vk 0xFF with SHIFT, CTRL and ALT
        {'2', static_cast<SHORT>(0xF841)},  // bits 0x08..0x80 only: a plain key
        {'3', static_cast<SHORT>(0x3D41)},  // 0x3D: SHIFT and ALT among other bits
        {'4', static_cast<SHORT>(0x0A41)},  // 0x0A: CTRL among other bits
    };
    const std::string down = "Plain Down ", up = "Plain Up ";
    const std::map<std::string, Lines> cases = {
        {"1",
         {tokentest::kShiftDown, tokentest::kCtrlDown, tokentest::kAltDown, "Plain Press 0xff 0x00",
          tokentest::kAltUp, tokentest::kCtrlUp, tokentest::kShiftUp}},
        {"2", {"Plain Press 0x41 0x1e"}},
        {"3",
         {tokentest::kShiftDown, tokentest::kAltDown, "Plain Press 0x41 0x1e", tokentest::kAltUp,
          tokentest::kShiftUp}},
        {"4", {tokentest::kCtrlDown, "Plain Press 0x41 0x1e", tokentest::kCtrlUp}},
    };
    for (const auto& [script, events] : cases) {
        CKeySequence seq(script.c_str());
        EXPECT_EQ(describe(seq.events()), events) << script;
    }
    // The unknown key is played like any other.
    trace.clear();
    {
        CKeySequence seq("1");
        EXPECT_TRUE(seq.Send());
    }
    EXPECT_EQ(trace.lines,
              (Lines{"keybd_event 0x10 0x2a 0x1", "keybd_event 0x11 0x1d 0x1", "keybd_event 0x12 0x38 0x1",
                     "keybd_event 0xff 0x00 0x1", "keybd_event 0xff 0x00 0x3", "keybd_event 0x12 0x38 0x3",
                     "keybd_event 0x11 0x1d 0x3", "keybd_event 0x10 0x2a 0x3", kRelease[0], kRelease[1],
                     kRelease[2]}));
}

// A recording keyboard and a virtual clock on one trace, over a fake desktop
// whose foreground may change at the N-th window search.
class SequenceSetters : public OnFakeDesktop<> {
protected:
    void SetUp() override {
        terminal = desk.AddWindow("Terminal", "TermWnd");
        editor = desk.AddWindow("notes.txt - Editor", "EditWnd");
        desk.onCall = [this](const char* call, HWND window) {
            if (std::strcmp(call, "SetForegroundWindow") == 0)
                trace.line(window == editor ? "activate editor" : "activate ?");
            if (std::strcmp(call, "EnumWindows") == 0 && ++searches == focusTerminalAtSearch)
                desk.Focus(terminal);
        };
        desk.Focus(editor);
    }
    Lines take() {
        Lines lines = trace.lines;
        trace.clear();
        return lines;
    }

    HWND terminal = nullptr, editor = nullptr;
    int searches = 0, focusTerminalAtSearch = 0;
};

TEST_F(SequenceSetters, AKeyDelayOfZeroOrLessKeepsThePreviousLength) {
    CKeySequence seq("a");
    struct Step {
        bool on;
        int ms;
        Lines played;
    };
    const Step steps[] = {
        {true, 0, {A1, A3, "Sleep 0"}},    // a fresh object's length is 0
        {true, 25, {A1, A3, "Sleep 25"}},  //
        {true, 0, {A1, A3, "Sleep 25"}},   //
        {true, -5, {A1, A3, "Sleep 25"}},  //
        {false, 40, {A1, A3}},             // off, but the length is kept
        {true, -1, {A1, A3, "Sleep 40"}},  //
    };
    for (const Step& s : steps) {
        seq.SetKeyDelay(s.on, s.ms);
        EXPECT_TRUE(seq.Send());
        EXPECT_EQ(take(), s.played) << "SetKeyDelay(" << s.on << ", " << s.ms << ")";
    }
}

TEST_F(SequenceSetters, AutoActivateWithANegativeWaitIsOff) {
    // The editor loses the focus after the first key (the third search).
    for (bool negative : {false, true}) {
        take();  // the previous object's modifier release
        searches = 0;
        focusTerminalAtSearch = 3;
        desk.Focus(editor);
        CKeySequence seq("ab");
        seq.SetUseTarget(true);
        seq.SetTargetTitle("Editor");
        seq.SetAutoActivate(true, 2);
        if (negative) seq.SetAutoActivate(true, -1);
        EXPECT_EQ(seq.Send(), !negative);
        EXPECT_EQ(take(),
                  (negative ? Lines{A1, A3} : Lines{A1, A3, "Sleep 2000", "activate editor", B1, B3}));
    }
}

TEST_F(SequenceSetters, SettersBetweenTwoSendsChangeOnlyTheLaterOne) {
    CKeySequence seq("ab");
    seq.SetKeyDelay(true, 10);
    EXPECT_TRUE(seq.Send());
    EXPECT_EQ(take(), (Lines{A1, A3, "Sleep 10", B1, B3, "Sleep 10"}));
    seq.SetUseTarget(true);
    seq.SetTargetTitle("Nowhere");
    seq.SetKeyDelay(false, 0);
    EXPECT_FALSE(seq.Send());
    EXPECT_EQ(take(), Lines{});
    seq.SetTargetTitle("Editor");
    EXPECT_TRUE(seq.Send());
    EXPECT_EQ(take(), (Lines{A1, A3, B1, B3}));
}

TEST_F(SequenceSetters, TheDestructorReleasesTheModifiersAfterTheGateStoppedASendPartWay) {
    focusTerminalAtSearch = 4;  // before 'b': after SHIFT was locked down and 'a' typed
    {
        CKeySequence seq("<SHIFT_LOCK>ab");
        seq.SetUseTarget(true);
        seq.SetTargetTitle("Editor");
        EXPECT_FALSE(seq.Send());
        EXPECT_EQ(take(), (Lines{"keybd_event 0x10 0x2a 0x1", A1, A3}));
    }
    EXPECT_EQ(take(), kRelease);
}

}  // namespace
