// The reading typed as text: the tokens only channel scripts know, with
// units, decimals and the decimal separator from a real settings file.
#include "tests/acquisition/ChannelRunFixture.h"

#include "acquisition/PollCycle.h"
#include "actions/ReadingText.h"

#include <gtest/gtest.h>

namespace {

class ReadingTextTest : public ChannelRunTest {};

TEST_F(ReadingTextTest, TokensBecomeTheReadingsDateAndTime) {
    // 2.502444 V (raw 512) on channel 2, 4.000 V on channel 1.
    const float volts[8] = {4.0F, RawToVolts(512), 2.49999F, 0, 0, 0, 0, 0};
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 7;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_sec = 3;
    struct Case {
        const char* settings;
        const char* script;
        const char* text;
    };
    const Case cases[] = {
        {"", "<READING>;<READING 2>", "4.000;2.502"},
        {"QYRZTKEmuUnits2=-40 125\nQYRZTKEmuDecimals2=1\n", "<READING 2> C", "42.6 C"},
        {"QYRZTKEmuUnits2=-40 125\nQYRZTKEmuDecimals2=1\nQYRZTKEmuDecimalPoint=,\n", "<READING 2>", "42,6"},
        {"QYRZTKEmuUnits2=0 1000\nQYRZTKEmuDecimals2=0\n", "<READING 2>", "500"},
        {"QYRZTKEmuUnits1=100 0\n", "<READING>", "20.000"},
        // Just below the middle of -1..1: a zero without a sign.
        {"QYRZTKEmuUnits3=-1 1\n", "<READING 3>", "0.000"},
        // Half a pair of units is none: volts, not a wrong figure.
        {"QYRZTKEmuUnits2=-40\n", "<READING 2>", "2.502"},
        {"", "<DATE>T<TIME>", "2026-03-07T09:05:03"},
        // Anything else is the key engine's.
        {"", "<ENTER><READING 9><READING 2 ><reading><<READING>",
         "<ENTER><READING 9><READING 2 ><reading><4.000"},
        {"", "a<READING", "a<READING"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        writeSettings(std::string("[MyQYRZTKEmuAp]\n") + c.settings);
        EXPECT_EQ(actions::ExpandChannelTokens(c.script, 1, volts, local), c.text);
    }
}

// Typed as keys from a channel's script; the general script engine knows no such token.
TEST_F(ReadingTextTest, AChannelScriptTypesTheReading) {
    start(
        "QYRZTKEmuVolts2=2\nQYRZTKEmuMode2=1\nQYRZTKEmuScript2=<READING><TAB>\nQYRZTKEmuUnits2=0 "
        "1000\nQYRZTKEmuDecimals2=0\n");
    module.setRaw(only(2, 512));
    runMs(1000);
    EXPECT_EQ(tracetest::Short(takeTrace()), "5 0 0 \t .");
}

}  // namespace
