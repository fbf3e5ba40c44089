// The lines that say what a channel plays: the channel dialog's compile line
// and the short one beside the main dialog's rule, on the US layout.
#include "actions/ScriptSummary.h"

#include "platform/Services.h"
#include "platform/sim/TraceKeyboard.h"

#include <gtest/gtest.h>

namespace {

class ScriptSummaryTest : public ::testing::Test {
protected:
    sim::MemoryTrace trace;
    sim::TraceKeyboard keyboard{trace};
    platform::ScopedService<platform::Keyboard> scope{keyboard};
};

// The rule's key is named by the character that arrives, not by the key
// that makes it.
TEST_F(ScriptSummaryTest, TheRulesKeyIsTheCharacterItTypes) {
    const struct {
        int keyCode;
        const char* line;
    } cases[] = {
        {97, "Plays the rule's key: a"},     {65, "Plays the rule's key: A"},
        {321, "Plays the rule's key: A"},    {60, "Plays the rule's key: <"},
        {32, "Plays the rule's key: Space"}, {0xE9, "Plays the rule's key: \xE9"},
        {13, "Plays the rule's key: Enter"}, {0, "Types nothing"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(actions::ScriptSummary(actions::kLevel, "", c.keyCode), c.line) << c.keyCode;
    EXPECT_TRUE(trace.lines.empty());  // asking types nothing
}

TEST_F(ScriptSummaryTest, TheShortLineJoinsModifiersToTheirKey) {
    const struct {
        int mode;
        const char* script;
        int keyCode;
        const char* line;
    } cases[] = {
        {actions::kLevel, "<CTRL>s", 65, "plays Ctrl+S"},
        {actions::kCrossing, "<CTRL+SHIFT>s<DELAY 20>ab", 65,
         "plays once per crossing: Ctrl+Shift+S, pause 20 ms, A, B"},
        {actions::kLevel, "", 97, "plays a"},
        {actions::kLevel, "", 0, "types nothing"},
        {actions::kHold, "<SHIFT>", 65, "holds Shift"},
        {actions::kHold, "ab", 65, "holds nothing (not one key with modifiers)"},
    };
    for (const auto& c : cases) {
        actions::ChannelSettings s;
        s.mode = c.mode;
        s.script = c.script;
        EXPECT_EQ(actions::ActionLine(s, c.keyCode), c.line) << c.script;
    }
}

}  // namespace
