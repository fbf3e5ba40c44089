// The target gate as traces: keys, pauses and activation requests in call
// order, on a fake desktop whose world a case may change in the middle of a
// sequence (at the N-th window search).
#include "keys/KeySequence.h"
#include "platform/Services.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/FakeDesktop.h"
#include "platform/sim/TraceKeyboard.h"
#include "tests/keys/FakeDesktopFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

const std::string A1 = "keybd_event 0x41 0x1e 0x1", A3 = "keybd_event 0x41 0x1e 0x3";
const std::string B1 = "keybd_event 0x42 0x30 0x1", B3 = "keybd_event 0x42 0x30 0x3";
// The Shift key-down line; in the shift-lock case it appears twice, once for the lock and once for
// the capital 'A'.
const std::string Shift1 = "keybd_event 0x10 0x2a 0x1";

// A trace that lets the world change right after a given line.
class HookTrace : public sim::MemoryTrace {
public:
    // The line is recorded before the hook runs, so a world change made in the hook shows up only
    // for the events after this line, never for the one just written.
    void line(const std::string& text) override {
        MemoryTrace::line(text);
        if (after) after(text);
    }
    // Left empty, the trace behaves like a plain memory trace.
    std::function<void(const std::string&)> after;
};

// What a case does to the desktop at its trigger point: FocusTerminal puts the terminal in front
// while the editor stays open; CloseEditor removes the editor window entirely, so no search can
// find it again.
enum class Change { None, FocusTerminal, CloseEditor };

// One gate scenario. With the defaults, the editor is in front, auto-activate and the key delay
// are off, and Send is expected to return true with an empty trace.
struct GateCase {
    const char* what;
    const char* script;
    bool useTarget;
    const char* title;
    const char* cls;
    bool exact = false, caseSensitive = false;
    bool autoActivate = false;
    int wait = 0;
    int keyDelay = 0;
    const char* front = "editor";
    bool refuse = false;
    // Searches are counted from 1, so the default 0 never fires; in "ab", search 3 falls between
    // the first key and the second.
    int changeAtSearch = 0;  // 1 is the search before playback, 2 the one before the first event
    // Fires only on the first line equal to this text, even if the same line is written again
    // later, as in a repeat block.
    const char* changeAfterLine = nullptr;  // or right after this trace line is written
    Change change = Change::None;
    bool result = true;
    // Every line the case writes, in order: key events, "Sleep MS" pauses, and "activate NAME" for
    // each foreground request.
    Lines trace = {};
};

// Lets gtest print a failing parameter by its description rather than as raw bytes.
void PrintTo(const GateCase& c, std::ostream* os) { *os << c.what; }

// clang-format off
const GateCase kGateCases[] = {
    {.what = "gate off: typed wherever the focus is", .script = "ab", .useTarget = false, .title = "Editor", .cls = nullptr, .front = "terminal",
     .trace = {A1, A3, B1, B3}},
    {.what = "target in front", .script = "ab", .useTarget = true, .title = "Editor", .cls = nullptr, .trace = {A1, A3, B1, B3}},
    {.what = "no target: nothing typed", .script = "ab", .useTarget = true, .title = "Nope", .cls = nullptr, .result = false},
    {.what = "no target stops even a sequence without events", .script = "", .useTarget = true, .title = "Nope", .cls = nullptr, .result = false},
    {.what = "target and no events", .script = "", .useTarget = true, .title = "Editor", .cls = nullptr, .front = "terminal", .trace = {"activate editor"}},
    {.what = "no title and no class: any window in front will do", .script = "ab", .useTarget = true, .title = nullptr, .cls = nullptr, .front = "terminal",
     .trace = {A1, A3, B1, B3}},
    {.what = "target behind: activated at once even with auto-activate off", .script = "ab", .useTarget = true, .title = "Editor", .cls = nullptr,
     .front = "terminal", .trace = {"activate editor", A1, A3, B1, B3}},
    {.what = "target behind, activation refused, auto-activate off", .script = "ab", .useTarget = true, .title = "Editor", .cls = nullptr, .front = "terminal",
     .refuse = true, .result = false, .trace = {"activate editor"}},
    {.what = "refused activations are not checked again with auto-activate on", .script = "ab", .useTarget = true, .title = "Editor", .cls = nullptr,
     .autoActivate = true, .wait = 3, .front = "terminal", .refuse = true,
     .trace = {"activate editor", "Sleep 3000", "activate editor", A1, A3, "Sleep 3000", "activate editor", B1, B3}},
    {.what = "focus lost mid-sequence, auto-activate off: stops before the next key", .script = "ab", .useTarget = true, .title = "Editor", .cls = nullptr,
     .changeAtSearch = 3, .change = Change::FocusTerminal, .result = false, .trace = {A1, A3}},
    {.what = "focus lost mid-sequence, auto-activate with no wait", .script = "ab", .useTarget = true, .title = "Editor", .cls = nullptr, .autoActivate = true,
     .changeAtSearch = 3, .change = Change::FocusTerminal, .trace = {A1, A3, "Sleep 0", "activate editor", B1, B3}},
    {.what = "the activation wait comes before the key, the key delay after it", .script = "ab", .useTarget = true, .title = "Editor", .cls = nullptr,
     .autoActivate = true, .wait = 1, .keyDelay = 10, .changeAtSearch = 3, .change = Change::FocusTerminal,
     .trace = {A1, A3, "Sleep 10", "Sleep 1000", "activate editor", B1, B3, "Sleep 10"}},
    {.what = "target closed mid-sequence: stops even with auto-activate", .script = "ab", .useTarget = true, .title = "Editor", .cls = nullptr,
     .autoActivate = true, .changeAtSearch = 3, .change = Change::CloseEditor, .result = false, .trace = {A1, A3}},
    {.what = "target closed between the first search and the first key", .script = "ab", .useTarget = true, .title = "Editor", .cls = nullptr,
     .changeAtSearch = 2, .change = Change::CloseEditor, .result = false},
    {.what = "a Delay is never gated: it waits while another window is in front", .script = "a<DELAY 500>b",
     .useTarget = true, .title = "Editor", .cls = nullptr, .changeAfterLine = "keybd_event 0x41 0x1e 0x3",
     .change = Change::FocusTerminal, .result = false, .trace = {A1, A3, "Sleep 500"}},
    {.what = "after a Delay the next gated event brings the target back", .script = "a<DELAY 500>b",
     .useTarget = true, .title = "Editor", .cls = nullptr, .autoActivate = true, .wait = 2,
     .changeAfterLine = "Sleep 500", .change = Change::FocusTerminal,
     .trace = {A1, A3, "Sleep 500", "Sleep 2000", "activate editor", B1, B3}},
    {.what = "a key-up the shift lock suppresses is still gated", .script = "<SHIFT_LOCK>A", .useTarget = true,
     .title = "Editor", .cls = nullptr, .changeAtSearch = 5, .change = Change::CloseEditor, .result = false,
     .trace = {Shift1, Shift1, A1, A3}},
    {.what = "every pass of a repeat block is gated", .script = "<REPEAT 3>a<END_REPEAT>", .useTarget = true,
     .title = "Editor", .cls = nullptr, .changeAtSearch = 4, .change = Change::CloseEditor, .result = false,
     .trace = {A1, A3, A1, A3}},
    {.what = "exact title: a part is not enough", .script = "ab", .useTarget = true, .title = "Editor", .cls = nullptr, .exact = true, .result = false},
    {.what = "exact title, case folded", .script = "ab", .useTarget = true, .title = "NOTES.TXT - editor", .cls = nullptr, .exact = true,
     .trace = {A1, A3, B1, B3}},
    {.what = "case-sensitive title", .script = "ab", .useTarget = true, .title = "editor", .cls = nullptr, .caseSensitive = true, .result = false},
    {.what = "class, whole", .script = "ab", .useTarget = true, .title = nullptr, .cls = "EditWnd", .trace = {A1, A3, B1, B3}},
    {.what = "class, a part never matches", .script = "ab", .useTarget = true, .title = nullptr, .cls = "Edit", .result = false},
};
// clang-format on

class TargetGate : public OnFakeDesktop<::testing::TestWithParam<GateCase>, HookTrace> {
protected:
    // Both windows are created before any case runs; the editor's title contains "Editor", so a
    // partial title match finds it unless the case asks for an exact match.
    void SetUp() override {
        terminal = desk.AddWindow("Terminal", "TermWnd");
        editor = desk.AddWindow("notes.txt - Editor", "EditWnd");
        names = {{terminal, "terminal"}, {editor, "editor"}};
        // Every desktop call passes through here. Activation requests are written into the same
        // trace as the keys, so their order against the key events is tested too. Each EnumWindows
        // call counts as one search.
        desk.onCall = [this](const char* call, HWND window) {
            if (std::strcmp(call, "SetForegroundWindow") == 0) trace.line("activate " + names[window]);
            if (std::strcmp(call, "EnumWindows") == 0) onSearch(++searches);
        };
        // The flag makes an after-line change happen once: with "<REPEAT 3>a", a matching line
        // written on each pass would otherwise apply the change three times.
        trace.after = [this](const std::string& line) {
            const GateCase& c = GetParam();
            if (c.changeAfterLine && line == c.changeAfterLine && !changedAfterLine) {
                changedAfterLine = true;
                apply(c.change);
            }
        };
    }

    // n is the number of this search, counted from 1 since the test began; it is compared with the
    // case's trigger number.
    void onSearch(int n) {
        const GateCase& c = GetParam();
        if (n == c.changeAtSearch) apply(c.change);
    }

    // Change::None matches neither branch, so the desktop is left unchanged.
    void apply(Change change) {
        if (change == Change::FocusTerminal) desk.Focus(terminal);
        if (change == Change::CloseEditor) desk.Close(editor);
    }

    HWND terminal = nullptr, editor = nullptr;
    std::map<HWND, std::string> names;
    int searches = 0;
    bool changedAfterLine = false;
};

// The world is set up before the sequence is built, and every setter is called, even for fields
// the case leaves at their defaults.
TEST_P(TargetGate, PlaysExactlyThisTrace) {
    const GateCase& c = GetParam();
    desk.Focus(std::strcmp(c.front, "editor") == 0 ? editor : terminal);
    desk.RefuseActivation(c.refuse);
    CKeySequence seq(c.script);
    seq.SetUseTarget(c.useTarget);
    seq.SetTargetTitle(c.title);
    seq.SetTargetClass(c.cls);
    seq.SetExactTitle(c.exact);
    seq.SetCaseSensitive(c.caseSensitive);
    seq.SetAutoActivate(c.autoActivate, c.wait);
    // A key delay of 0 turns the delay off, so no "Sleep" line follows each key.
    seq.SetKeyDelay(c.keyDelay > 0, c.keyDelay);
    EXPECT_EQ(seq.Send(), c.result) << c.what;
    EXPECT_EQ(trace.lines, c.trace) << c.what;
    // With the gate off, the desktop must not have been called at all: no search and no activation
    // request.
    if (!c.useTarget) {
        EXPECT_TRUE(desk.callCounts.empty()) << "the gate looked at the desktop while off";
    }
}

INSTANTIATE_TEST_SUITE_P(Gate, TargetGate, ::testing::ValuesIn(kGateCases));

// Uses the plain memory trace, without the hook or the per-search changes.
class TargetGateAll : public OnFakeDesktop<> {};

// Both editors have class EditWnd and the terminal is in front. The window added later ("upper")
// is requested first, then "lower", and "lower" ends up in front. The key is still typed once, not
// once per target.
TEST_F(TargetGateAll, EveryTargetIsActivatedInZOrderAndTheLastOneCounts) {
    HWND lower = desk.AddWindow("draft - Editor", "EditWnd");
    HWND upper = desk.AddWindow("notes - Editor", "EditWnd");
    HWND terminal = desk.AddWindow("Terminal", "TermWnd");
    desk.Focus(terminal);

    CKeySequence seq("a");
    seq.SetUseTarget(true);
    seq.SetTargetClass("EditWnd");
    EXPECT_TRUE(seq.Send());
    EXPECT_EQ(desk.activationRequests, (std::vector<HWND>{upper, lower}));
    EXPECT_EQ(desk.Foreground(), lower);
    EXPECT_EQ(trace.lines, (Lines{A1, A3}));
}

// Nothing is cached between Sends. After the editor is closed, the second Send returns false and
// writes nothing. A new window with the same title satisfies the third Send, so the trace holds
// exactly two presses of 'a'.
TEST_F(TargetGateAll, EachSendLooksUpItsTargetsAnew) {
    HWND editor = desk.AddWindow("Editor", "EditWnd");
    desk.Focus(editor);

    CKeySequence seq("a");
    seq.SetUseTarget(true);
    seq.SetTargetTitle("Editor");
    EXPECT_TRUE(seq.Send());
    desk.Close(editor);
    EXPECT_FALSE(seq.Send());
    HWND again = desk.AddWindow("Editor", "EditWnd");
    desk.Focus(again);
    EXPECT_TRUE(seq.Send());
    EXPECT_EQ(trace.lines, (Lines{A1, A3, A1, A3}));
}

}  // namespace
