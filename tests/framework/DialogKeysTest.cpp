// The keyboard rules of a dialog on the control model alone: where Tab goes,
// which button Enter presses, the other dialog keys and the arrows in boxes
// with an up-down and in radio groups.
#include "platform/DialogKeys.h"

#include <gtest/gtest.h>

namespace {

using platform::DialogKey;
using Kind = platform::DialogKeyAction::Kind;

constexpr DWORD kShown = WS_VISIBLE, kStop = WS_VISIBLE | WS_TABSTOP, kRadio = BS_AUTORADIOBUTTON;
constexpr std::size_t kNone = 99;  // no control has the focus

// Index: 0 box with an up-down beside it, 1 that up-down, 2 a box on another
// row, 3-6 a radio group (a tab stop, the selected one, a hidden one, a
// plain one), 7 a label that ends the group, 8 a push button, 9 the
// default button, hidden.
class DialogKeysTest : public ::testing::Test {
protected:
    DialogKeysTest() {
        dlg.controls() = {
            {10, "edit", "", 0, 0, 40, 12, kStop},
            {11, "msctls_updown32", "", 40, 0, 10, 12, kShown},
            {12, "edit", "", 0, 20, 40, 12, kStop},
            {20, "button", "a", 0, 40, 40, 10, kStop | WS_GROUP | kRadio},
            {21, "button", "b", 0, 50, 40, 10, kShown | kRadio, true},
            {22, "button", "c", 0, 60, 40, 10, kRadio},
            {23, "button", "d", 0, 70, 40, 10, kShown | kRadio},
            {30, "static", "", 0, 80, 40, 10, kShown | WS_GROUP},
            {40, "button", "Go", 0, 90, 40, 14, kStop},
            {41, "BUTTON", "Done", 50, 90, 40, 14, WS_TABSTOP | BS_DEFPUSHBUTTON},
        };
    }
    std::size_t index(int id) const {
        for (std::size_t i = 0; i < dlg.controls().size(); ++i)
            if (dlg.controls()[i].id == id) return i;
        return kNone;
    }
    platform::DialogKeyAction key(DialogKey k, unsigned mods, std::size_t focused) const {
        return platform::dialogKey(dlg, k, mods,
                                   focused < dlg.controls().size() ? focused : dlg.controls().size());
    }
    CWnd dlg;
};

TEST_F(DialogKeysTest, TabVisitsTheVisibleStopsAndTheSelectedRadioButtonRoundTheEnds) {
    struct Case {
        int from;  // id, 0 for no focus
        bool forward;
        int to;
    };
    const Case cases[] = {
        {0, true, 10},                    // the first stop
        {0, false, 40},                   // the last visible one
        {10, true, 12},                   // past the up-down
        {12, true, 20},                   // the group's first button has WS_TABSTOP
        {20, true, 21},                   // the selected one is a stop of its own
        {21, true, 40},                   // not the hidden or the plain one, nor the label
        {40, true, 10},                   // the hidden default button is left out, round to the start
        {10, false, 40},                  // and back round the start
        {21, false, 20}, {23, true, 40},  // from a control that is no stop
    };
    for (const Case& c : cases) {
        const std::size_t from = c.from ? index(c.from) : dlg.controls().size();
        const std::size_t to = platform::nextTabStop(dlg.controls(), from, c.forward);
        ASSERT_LT(to, dlg.controls().size()) << c.from;
        EXPECT_EQ(dlg.controls()[to].id, c.to) << "from " << c.from << (c.forward ? " forward" : " back");
    }

    // Selecting another radio button moves the group's stop with it.
    dlg.controls()[index(21)].checked = false;
    dlg.controls()[index(23)].checked = true;
    EXPECT_EQ(platform::nextTabStop(dlg.controls(), index(20), true), index(23));

    // Nowhere to go: no stop at all, no control at all.
    CWnd bare;
    bare.controls() = {{1, "static", "", 0, 0, 1, 1, kStop}, {2, "edit", "", 0, 0, 1, 1, kShown}};
    EXPECT_EQ(platform::nextTabStop(bare.controls(), 2, true), 2u);
    EXPECT_EQ(platform::nextTabStop({}, 0, false), 0u);
    // A dialog with one stop keeps it.
    bare.controls()[1].style |= WS_TABSTOP;
    EXPECT_EQ(platform::nextTabStop(bare.controls(), 1, true), 1u);
}

TEST_F(DialogKeysTest, DialogKeysSendTheirCommands) {
    constexpr WORD kHelp = 0xE146;
    struct Case {
        const char* name;
        DialogKey key;
        unsigned mods;
        int focused;  // id, 0 for none
        Kind kind;
        UINT message;
        WPARAM wParam;
    };
    const Case cases[] = {
        {"Enter on a push button presses it", DialogKey::Enter, 0, 40, Kind::Send, WM_COMMAND,
         MAKEWPARAM(40, BN_CLICKED)},
        {"Enter in a box presses the default button, hidden or not", DialogKey::Enter, 0, 10, Kind::Send,
         WM_COMMAND, MAKEWPARAM(41, BN_CLICKED)},
        {"Enter on a radio button too", DialogKey::Enter, 0, 21, Kind::Send, WM_COMMAND,
         MAKEWPARAM(41, BN_CLICKED)},
        {"Enter with no focus too", DialogKey::Enter, 0, 0, Kind::Send, WM_COMMAND,
         MAKEWPARAM(41, BN_CLICKED)},
        {"Esc cancels", DialogKey::Escape, 0, 40, Kind::Send, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED)},
        {"Shift+Esc cancels", DialogKey::Escape, platform::kShiftHeld, 0, Kind::Send, WM_COMMAND,
         MAKEWPARAM(IDCANCEL, BN_CLICKED)},
        {"F1 asks for help", DialogKey::F1, 0, 10, Kind::Send, WM_COMMAND, MAKEWPARAM(kHelp, 0)},
        {"Shift+F1 is no help", DialogKey::F1, platform::kShiftHeld, 10, Kind::None, 0, 0},
        {"Alt+F4 closes", DialogKey::F4, platform::kAltHeld, 10, Kind::Send, WM_SYSCOMMAND, SC_CLOSE},
        {"F4 alone does not", DialogKey::F4, 0, 10, Kind::None, 0, 0},
        {"Ctrl+Alt+F4 does not", DialogKey::F4, platform::kAltHeld | platform::kCtrlHeld, 10, Kind::None, 0,
         0},
        {"Alt+Space opens the system menu", DialogKey::Space, platform::kAltHeld, 10, Kind::SystemMenu, 0, 0},
        {"Space is the control's", DialogKey::Space, 0, 40, Kind::None, 0, 0},
        {"other keys are the control's", DialogKey::Other, platform::kAltHeld, 40, Kind::None, 0, 0},
    };
    for (const Case& c : cases) {
        const auto a = key(c.key, c.mods, c.focused ? index(c.focused) : kNone);
        EXPECT_EQ(a.kind, c.kind) << c.name;
        EXPECT_EQ(a.message, c.message) << c.name;
        EXPECT_EQ(a.wParam, c.wParam) << c.name;
    }

    // Without a default push button Enter is OK.
    dlg.controls()[index(41)].style = WS_TABSTOP;
    EXPECT_EQ(key(DialogKey::Enter, 0, index(10)).wParam, MAKEWPARAM(IDOK, BN_CLICKED));
}

TEST_F(DialogKeysTest, ArrowsStepTheBoxesUpDownAndMoveThroughTheRadioGroup) {
    struct Case {
        DialogKey key;
        unsigned mods;
        int focused;
        Kind kind;
        int id;  // the up-down stepped or the radio button selected
        int delta;
    };
    const Case cases[] = {
        {DialogKey::Up, 0, 10, Kind::Step, 11, -1},
        {DialogKey::Down, 0, 10, Kind::Step, 11, +1},
        {DialogKey::Up, platform::kShiftHeld, 10, Kind::None, 0, 0},
        {DialogKey::Up, 0, 12, Kind::None, 0, 0},  // no up-down on its row
        {DialogKey::Down, 0, 20, Kind::Select, 21, 0},
        {DialogKey::Down, 0, 21, Kind::Select, 23, 0},  // past the hidden one
        {DialogKey::Down, 0, 23, Kind::Select, 20, 0},  // round to the first of the group
        {DialogKey::Up, 0, 20, Kind::Select, 23, 0},
        {DialogKey::Up, platform::kAltHeld, 20, Kind::None, 0, 0},
        {DialogKey::Up, 0, 22, Kind::None, 0, 0},  // a hidden button moves nowhere
        {DialogKey::Up, 0, 40, Kind::None, 0, 0},
        {DialogKey::Down, 0, 0, Kind::None, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.key == DialogKey::Up ? "Up" : "Down") << " mods " << c.mods
                                        << " on " << c.focused);
        const auto a = key(c.key, c.mods, c.focused ? index(c.focused) : kNone);
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.id, c.id);
        EXPECT_EQ(a.delta, c.delta);
        if (a.kind == Kind::Select) {
            EXPECT_EQ(a.index, index(c.id));
        }
    }

    // A group alone in its dialog, no control starting it: the first control begins it.
    CWnd lone;
    lone.controls() = {{1, "button", "x", 0, 0, 1, 1, kShown | kRadio},
                       {2, "button", "y", 0, 0, 1, 1, kShown | kRadio}};
    EXPECT_EQ(platform::dialogKey(lone, DialogKey::Down, 0, 1).id, 1);
}

}  // namespace
