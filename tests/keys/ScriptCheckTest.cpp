// What the script check says about scripts whose compiled form drops or
// rereads part of them, on the recording keyboard's US layout.
#include "keys/ScriptCheck.h"

#include "TokenFixture.h"

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace tokentest;

namespace {

struct Case {
    const char* script;
    std::vector<std::string> said;  // the findings' messages, in order
    // What the compiled script plays, read back (see Reading): what the
    // messages claim about it, so the check cannot drift from the compiler.
    std::string plays;
};

// A played trace read back as a script of its own, on the US layout: a key
// that types a character as that character, Shift around it included;
// other keys and modifier strokes in braces; pauses as {wait MS}.
std::string Reading(const std::vector<std::string>& trace) {
    struct Stroke {
        unsigned vk;
        bool down, up;
    };
    std::vector<Stroke> strokes;
    std::vector<std::string> out;
    std::string text;
    for (const std::string& line : trace) {
        unsigned vk = 0, scan = 0, flags = 0, ms = 0;
        if (std::sscanf(line.c_str(), "keybd_event 0x%x 0x%x 0x%x", &vk, &scan, &flags) == 3) {
            const bool up = flags & 2;
            if (up && !strokes.empty() && strokes.back().vk == vk && strokes.back().down &&
                !strokes.back().up)
                strokes.back().up = true;
            else
                strokes.push_back({vk, !up, up});
        } else if (std::sscanf(line.c_str(), "Sleep %u", &ms) == 1) {
            strokes.push_back({0x100 + ms, false, false});
        }
    }
    static const std::map<unsigned, std::pair<char, char>> chars = {
        {0x20, {' ', ' '}}, {0xbc, {',', '<'}}, {0xbe, {'.', '>'}}, {0xbf, {'/', '?'}},
        {0xbb, {'=', '+'}}, {0xbd, {'-', '_'}}, {0x31, {'1', '!'}}, {0x35, {'5', '%'}}};
    static const std::map<unsigned, std::string> names = {{0x10, "Shift"}, {0x11, "Ctrl"},     {0x12, "Alt"},
                                                          {0x0d, "Enter"}, {0x14, "CapsLock"}, {0x7b, "F12"},
                                                          {0xff, "none"}};
    const auto character = [&](const Stroke& k, bool shift) -> std::optional<char> {
        if (!k.down || !k.up) return std::nullopt;
        if (k.vk >= 'A' && k.vk <= 'Z') return static_cast<char>(shift ? k.vk : k.vk - 'A' + 'a');
        const auto it = chars.find(k.vk);
        if (it != chars.end()) return shift ? it->second.second : it->second.first;
        if (k.vk >= '0' && k.vk <= '9' && !shift) return static_cast<char>(k.vk);
        return std::nullopt;
    };
    for (size_t i = 0; i < strokes.size(); ++i) {
        const Stroke& k = strokes[i];
        if (k.vk == 0x10 && k.down && !k.up && i + 2 < strokes.size() && strokes[i + 2].vk == 0x10 &&
            strokes[i + 2].up && !strokes[i + 2].down) {
            if (const auto c = character(strokes[i + 1], true)) {
                text += *c;
                i += 2;
                continue;
            }
        }
        if (const auto c = character(k, false)) {
            text += *c;
            continue;
        }
        if (k.vk >= 0x100) {
            text += "{wait " + std::to_string(k.vk - 0x100) + "}";
            continue;
        }
        const auto name = names.find(k.vk);
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x", k.vk);
        text += std::string("{") +
                (k.down && k.up ? ""
                 : k.down       ? "+"
                                : "-") +
                (name != names.end() ? name->second : std::string(hex)) + "}";
    }
    return text;
}

class ScriptCheck : public Engine, public testing::WithParamInterface<Case> {};

TEST_P(ScriptCheck, Says) {
    const Case& c = GetParam();
    std::vector<std::string> said;
    for (const keys::ScriptFinding& f : keys::CheckScript(c.script, keyboard)) said.push_back(f.message);
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(Reading(played(c.script)), c.plays);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Quiet, ScriptCheck, testing::Values(
    Case{"Hello<ENTER><CTRL>a<ALT+SHIFT><F12><CAPSLOCK_ON>", {}, "Hello{Enter}{+Ctrl}a{-Ctrl}{+Shift}{+Alt}{F12}{-Alt}{-Shift}{CapsLock}"},
    Case{"<DELAY 500><DELAY 0><DELAY  20 ><REPEAT 3>ab<END_REPEAT><REPEAT 1>c<END_REPEAT>", {}, "{wait 500}{wait 20}abababc"},
    // Text that is not meant as names: too short to look like one, or not name-like.
    Case{"a < b, x<y>z, <b>bold</b>, <1>, <p>, <a href=x>, <<ENTER>", {}, "a < b, x<y>z, <b>bold</b>, <1>, <p>, <a href=x>, <{Enter}"},
    Case{"<NOTHINGLIKEAKEYNAME>", {}, "<NOTHINGLIKEAKEYNAME>"}));

INSTANTIATE_TEST_SUITE_P(NoKey, ScriptCheck, testing::Values(
    // Each character once, at its first place; control characters by code point only.
    Case{"caf\xe9 5\x80 \xe9\xe9", {
        "character 4: '\xe9' (U+00E9) has no key in the keyboard layout (nor at its 2 later places); "
        "it is left out, and Shift, Ctrl and Alt are pressed and released in its place",
        "character 7: '\x80' (U+20AC) has no key in the keyboard layout; "
        "it is left out, and Shift, Ctrl and Alt are pressed and released in its place"}, "caf{+Shift}{+Ctrl}{+Alt}{none}{-Alt}{-Ctrl}{-Shift} 5{+Shift}{+Ctrl}{+Alt}{none}{-Alt}{-Ctrl}{-Shift} {+Shift}{+Ctrl}{+Alt}{none}{-Alt}{-Ctrl}{-Shift}{+Shift}{+Ctrl}{+Alt}{none}{-Alt}{-Ctrl}{-Shift}"},
    Case{"a\x81", {
        "character 2: U+0081 has no key in the keyboard layout; "
        "it is left out, and Shift, Ctrl and Alt are pressed and released in its place"}, "a{+Shift}{+Ctrl}{+Alt}{none}{-Alt}{-Ctrl}{-Shift}"},
    // Inside a name that failed, the characters are text too.
    Case{"<X\xe9>", {
        "character 3: '\xe9' (U+00E9) has no key in the keyboard layout; "
        "it is left out, and Shift, Ctrl and Alt are pressed and released in its place"}, "<X{+Shift}{+Ctrl}{+Alt}{none}{-Alt}{-Ctrl}{-Shift}>"}));

INSTANTIATE_TEST_SUITE_P(Names, ScriptCheck, testing::Values(
    Case{"a<enter>", {"character 2: '<enter>' is typed as text: key names are written in capitals (<ENTER>)"}, "a<enter>"},
    Case{"<Delay 50>", {"character 1: '<Delay 50>' is typed as text: key names are written in capitals (<DELAY>)"}, "<Delay 50>"},
    Case{"<ENTR><CTRL+ATL>x<END_REPAET>", {
        "character 1: '<ENTR>' is typed as text: ENTR is no key name (<ENTER>?)",
        "character 7: '<CTRL+ATL>' is typed as text: CTRL+ATL is no key name (<CTRL+ALT>?)",
        "character 18: '<END_REPAET>' is typed as text: END_REPAET is no key name (<END_REPEAT>?)"}, "<ENTR><CTRL+ATL>x<END_REPAET>"},
    Case{"<DELAY5>", {"character 1: '<DELAY5>' is typed as text: DELAY5 is no key name (<DELAY>?)"}, "<DELAY5>"},
    Case{"ab<ENTER", {"character 3: '<ENTER' has no closing '>', so it is typed as text"}, "ab<ENTER"},
    Case{"<ENTER x", {"character 1: '<ENTER x' has no closing '>', so it is typed as text"}, "<ENTER x"},
    // A known name takes its argument up to the next '>', another name with it.
    Case{"<ENTER <TAB>", {"character 1: <ENTER> takes nothing after its name: '<TAB' is passed over"}, "{Enter}"}));

INSTANTIATE_TEST_SUITE_P(Numbers, ScriptCheck, testing::Values(
    Case{"<DELAY abc>", {"character 1: <DELAY abc>: not a whole number; it does not pause"}, ""},
    Case{"<DELAY 12.5>", {"character 1: <DELAY 12.5>: not a whole number; it pauses 12 ms"}, "{wait 12}"},
    Case{"<DELAY -7>", {"character 1: <DELAY -7>: a pause cannot be negative; it does not pause"}, ""},
    Case{"<DELAY>x", {"character 1: <DELAY> without a number is passed over; write <DELAY MS>"}, "x"},
    Case{"x<DELAY 500", {
        "character 2: '<DELAY 500' has no closing '>': the rest of the script is read as its number "
        "(it pauses 500 ms) and then typed as text"}, "x{wait 500}500"},
    Case{"<REPEAT two>a<END_REPEAT>", {"character 1: <REPEAT two>: not a whole number; its part plays once"}, "a"},
    Case{"<REPEAT 0>a<END_REPEAT>", {"character 1: <REPEAT 0>: a count below 1; its part plays once"}, "a"},
    Case{"<REPEAT>a", {"character 1: <REPEAT> without a number is passed over; write <REPEAT N> ... <END_REPEAT>"}, "a"}));

INSTANTIATE_TEST_SUITE_P(Repeats, ScriptCheck, testing::Values(
    Case{"<REPEAT 2>ab", {"character 1: <REPEAT> has no <END_REPEAT>: its part runs to the end of the script"}, "abab"},
    Case{"ab<END_REPEAT>", {"character 3: <END_REPEAT> has no <REPEAT> before it and is passed over"}, "ab"},
    // Plays a a b c d d: the inner REPEAT ends the first part and is passed over.
    Case{"<REPEAT 2>a<REPEAT 3>b<END_REPEAT>c<REPEAT 2>d", {
        "character 12: <REPEAT> inside the part of the <REPEAT> at character 1: "
        "parts do not nest, so it ends that part there and is itself passed over",
        "character 23: <END_REPEAT> has no <REPEAT> before it and is passed over",
        "character 36: <REPEAT> has no <END_REPEAT>: its part runs to the end of the script"}, "aabcdd"},
    Case{"<REPEAT 1>a<REPEAT 3>b<END_REPEAT>", {
        "character 1: <REPEAT> has no <END_REPEAT> before the next <REPEAT>"}, "abbb"}));
// clang-format on

}  // namespace
