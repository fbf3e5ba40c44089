// What the script check says about scripts whose compiled form drops or
// rereads part of them, on the recording keyboard's US layout.
#include "keys/ScriptCheck.h"

#include "TokenFixture.h"

using namespace tokentest;

namespace {

struct Case {
    const char* script;
    std::vector<std::string> said;  // the findings' messages, in order
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.script << '"'; }

class ScriptCheck : public Engine, public testing::WithParamInterface<Case> {};

TEST_P(ScriptCheck, Says) {
    const Case& c = GetParam();
    std::vector<std::string> said;
    for (const keys::ScriptFinding& f : keys::CheckScript(c.script, keyboard)) said.push_back(f.message);
    EXPECT_EQ(said, c.said);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Quiet, ScriptCheck, testing::Values(
    Case{"Hello<ENTER><CTRL>a<ALT+SHIFT><F12><CAPSLOCK_ON>", {}},
    Case{"<DELAY 500><DELAY 0><DELAY  20 ><REPEAT 3>ab<END_REPEAT><REPEAT 1>c<END_REPEAT>", {}},
    // Text that is not meant as names: too short to look like one, or not name-like.
    Case{"a < b, x<y>z, <b>bold</b>, <1>, <p>, <a href=x>, <<ENTER>", {}},
    Case{"<NOTHINGLIKEAKEYNAME>", {}}));

INSTANTIATE_TEST_SUITE_P(NoKey, ScriptCheck, testing::Values(
    // Each character once, at its first place; control characters by code point only.
    Case{"caf\xe9 5\x80 \xe9\xe9", {
        "character 4: '\xe9' (U+00E9) has no key in the keyboard layout (nor at its 2 later places); "
        "it is left out, and Shift, Ctrl and Alt are pressed and released in its place",
        "character 7: '\x80' (U+20AC) has no key in the keyboard layout; "
        "it is left out, and Shift, Ctrl and Alt are pressed and released in its place"}},
    Case{"a\x81", {
        "character 2: U+0081 has no key in the keyboard layout; "
        "it is left out, and Shift, Ctrl and Alt are pressed and released in its place"}},
    // Inside a name that failed, the characters are text too.
    Case{"<X\xe9>", {
        "character 3: '\xe9' (U+00E9) has no key in the keyboard layout; "
        "it is left out, and Shift, Ctrl and Alt are pressed and released in its place"}}));

INSTANTIATE_TEST_SUITE_P(Names, ScriptCheck, testing::Values(
    Case{"a<enter>", {"character 2: '<enter>' is typed as text: key names are written in capitals (<ENTER>)"}},
    Case{"<Delay 50>", {"character 1: '<Delay 50>' is typed as text: key names are written in capitals (<DELAY>)"}},
    Case{"<ENTR><CTRL+ATL>x<END_REPAET>", {
        "character 1: '<ENTR>' is typed as text: ENTR is no key name (<ENTER>?)",
        "character 7: '<CTRL+ATL>' is typed as text: CTRL+ATL is no key name (<CTRL+ALT>?)",
        "character 18: '<END_REPAET>' is typed as text: END_REPAET is no key name (<END_REPEAT>?)"}},
    Case{"<DELAY5>", {"character 1: '<DELAY5>' is typed as text: DELAY5 is no key name (<DELAY>?)"}},
    Case{"ab<ENTER", {"character 3: '<ENTER' has no closing '>', so it is typed as text"}},
    Case{"<ENTER x", {"character 1: '<ENTER x' has no closing '>', so it is typed as text"}},
    // A known name takes its argument up to the next '>', another name with it.
    Case{"<ENTER <TAB>", {"character 1: <ENTER> takes nothing after its name: '<TAB' is passed over"}}));

INSTANTIATE_TEST_SUITE_P(Numbers, ScriptCheck, testing::Values(
    Case{"<DELAY abc>", {"character 1: <DELAY abc>: not a whole number; it does not pause"}},
    Case{"<DELAY 12.5>", {"character 1: <DELAY 12.5>: not a whole number; it pauses 12 ms"}},
    Case{"<DELAY -7>", {"character 1: <DELAY -7>: a pause cannot be negative; it does not pause"}},
    Case{"<DELAY>x", {"character 1: <DELAY> without a number is passed over; write <DELAY MS>"}},
    Case{"x<DELAY 500", {
        "character 2: '<DELAY 500' has no closing '>': the rest of the script is read as its number "
        "(it pauses 500 ms) and then typed as text"}},
    Case{"<REPEAT two>a<END_REPEAT>", {"character 1: <REPEAT two>: not a whole number; its part plays once"}},
    Case{"<REPEAT 0>a<END_REPEAT>", {"character 1: <REPEAT 0>: a count below 1; its part plays once"}},
    Case{"<REPEAT>a", {"character 1: <REPEAT> without a number is passed over; write <REPEAT N> ... <END_REPEAT>"}}));

INSTANTIATE_TEST_SUITE_P(Repeats, ScriptCheck, testing::Values(
    Case{"<REPEAT 2>ab", {"character 1: <REPEAT> has no <END_REPEAT>: its part runs to the end of the script"}},
    Case{"ab<END_REPEAT>", {"character 3: <END_REPEAT> has no <REPEAT> before it and is passed over"}},
    // Plays a a b c d d: the inner REPEAT ends the first part and is passed over.
    Case{"<REPEAT 2>a<REPEAT 3>b<END_REPEAT>c<REPEAT 2>d", {
        "character 12: <REPEAT> inside the part of the <REPEAT> at character 1: "
        "parts do not nest, so it ends that part there and is itself passed over",
        "character 23: <END_REPEAT> has no <REPEAT> before it and is passed over",
        "character 36: <REPEAT> has no <END_REPEAT>: its part runs to the end of the script"}},
    Case{"<REPEAT 1>a<REPEAT 3>b<END_REPEAT>", {
        "character 1: <REPEAT> has no <END_REPEAT> before the next <REPEAT>"}}));
// clang-format on

}  // namespace
