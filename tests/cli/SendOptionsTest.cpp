// telvanor-send's command line, and what it says about a script before typing
// it, on the print keyboard.
#include <gtest/gtest.h>

#include "tests/cli/RunSend.h"

#include <regex>

namespace {

using sendtest::Result;
using sendtest::send;

// What the print keyboard shows for '-' then 'h' typed as text.
const std::string kDashH =
    "keybd_event 0xbd 0x0c 0x1\nkeybd_event 0xbd 0x0c 0x3\nkeybd_event 0x48 0x23 0x1\nkeybd_event 0x48 0x23 "
    "0x3\n";
// The sequence's closing releases.
const std::string kReleases =
    "keybd_event 0x11 0x00 0x3\nkeybd_event 0x12 0x00 0x3\nkeybd_event 0x10 0x00 0x3\n";

// Each case runs the program once and checks three things: its exit status, its stdout, and its
// stderr. A success must leave stderr exactly as given, while a failure need only contain the
// given fragment. Every status of 2 must also put the usage text on stderr.
TEST(SendOptions, DashArgumentsAreOptionsUntilDoubleDash) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;  // err: all of it for a success, a part of it for a failure
    };
    const Case cases[] = {
        {{"--keys=print", "-h"}, 0, "", ""},  // help, not the text "-h"
        {{"--keys=print", "--", "-h"}, 0, kDashH + kReleases, ""},
        {{"--keys=print", "--", "--", "-h"}, 2, "", "one script only"},
        {{"--keys=print", "-x"}, 2, "", "unknown option '-x' (a script that begins with '-' goes after --)"},
        {{"--keys=print", "-"}, 2, "", "unknown option '-'"},
        {{"--keys=print", "--strict=1", "a"}, 2, "", "option '--strict' takes no value"},
        {{"--keys=print", "a", "b"}, 2, "", "one script only"},
        {{"--keys=print"}, 2, "", "no script given"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        const Result r = send(c.args);
        EXPECT_EQ(r.status, c.status) << line << r.err;
        // A trailing "-h" that succeeds with no expected output is the help case, so its stdout is
        // only checked to begin with the usage line. The "--", "-h" case expects typed events
        // instead and falls through to the exact comparison.
        if (c.args.back() == "-h" && c.status == 0 && c.out.empty()) {
            EXPECT_EQ(r.out.rfind("Usage: telvanor-send", 0), 0u) << line << r.out;
        } else {
            EXPECT_EQ(r.out, c.out) << line;
        }
        if (c.status == 0) {
            EXPECT_EQ(r.err, c.err) << line;
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << line << r.err;
        }
        if (c.status == 2) {
            EXPECT_NE(r.err.find("Usage: telvanor-send"), std::string::npos) << line;
        }
    }
}

// "-h" and "--help" must print the same help, and that help must name each listed piece of the
// script syntax.
TEST(SendOptions, HelpAndVersion) {
    const Result shortHelp = send({"-h"}), longHelp = send({"--help"}), version = send({"--version"});
    EXPECT_EQ(shortHelp.status, 0);
    EXPECT_EQ(shortHelp.out, longHelp.out);
    EXPECT_EQ(shortHelp.err, "");
    // The script syntax in short, and where the rest is.
    for (const char* part : {"<ENTER>", "<CTRL+ALT+SHIFT>", "<SHIFT_LOCK>", "_ON or _OFF", "<DELAY MS>",
                             "<REPEAT N> ... <END_REPEAT>", "--strict", "telvanor-send(1)"})
        EXPECT_NE(shortHelp.out.find(part), std::string::npos) << part;
    EXPECT_EQ(version.status, 0);
    // regex_match needs the whole output to match, so "Telvanor 1.2\n" passes, but "Telvanor 1\n"
    // (no dot) or any text after the newline fails.
    EXPECT_TRUE(std::regex_match(version.out, std::regex("Telvanor [0-9]+(\\.[0-9]+)+\n"))) << version.out;
}

TEST(SendOptions, WarningsThenStrictRefusesBeforeTyping) {
    const std::string script = "caf\xC3\xA9<enter><DELAY x>";
    const std::string said =
        "character 4: '\xC3\xA9' (U+00E9) has no key in the keyboard layout; it is left out, and Shift, Ctrl "
        "and "
        "Alt are pressed and released in its place (--keys=print answers with the built-in US layout)\n"
        "telvanor-send: %character 5: '<enter>' is typed as text: key names are written in capitals "
        "(<ENTER>)\n"
        "telvanor-send: %character 12: <DELAY x>: not a whole number; it does not pause\n";
    // Both runs report the same three problems and differ only in a prefix. The first line takes
    // the tag after the leading "telvanor-send: ", and each '%' in said puts it on a later line.
    // So "warning: " yields warning lines and "" yields plain ones.
    auto expected = [&](const std::string& tag) {
        return "telvanor-send: " + tag + std::regex_replace(said, std::regex("%"), tag);
    };

    // Without --strict the problems are only warnings: the status stays 0 and the script is still
    // typed.
    const Result warned = send({"--keys=print", script});
    EXPECT_EQ(warned.status, 0);
    EXPECT_EQ(warned.err, expected("warning: "));
    EXPECT_NE(warned.out.find("keybd_event 0x43 0x2e 0x1\n"), std::string::npos) << warned.out;  // typed

    // With --strict the same script ends with status 2 and untagged messages, followed by the
    // refusal line. Nothing at all is written to stdout.
    const Result strict = send({"--keys=print", "--strict", script});
    EXPECT_EQ(strict.status, 2);
    EXPECT_EQ(strict.err, expected("") + "telvanor-send: --strict: nothing typed\n");
    EXPECT_EQ(strict.out, "");

    const Result clean = send({"--keys=print", "--strict", "Hello<ENTER>"});
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.err, "");
}

}  // namespace
