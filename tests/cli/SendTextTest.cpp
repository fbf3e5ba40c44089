// telvanor-send with texts that are not well-formed UTF-8, as a user runs it.
#include <gtest/gtest.h>

#include "tests/cli/RunSend.h"

namespace {

using sendtest::Result;
using sendtest::send;

// True only when every byte is printable ASCII or a newline. Any control byte, DEL or byte of 0x80
// and above makes it false.
bool printable(const std::string& text) {
    for (char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || static_cast<unsigned char>(c) >= 0x7F)
            return false;
    return true;
}

// Each malformed input runs with --keys=print put first. It must end with status 2 and empty
// stdout, and stderr must name the problem with its byte offset. Stderr must also stay printable
// ASCII, so none of the offending bytes are written back.
TEST(SendText, MalformedUtf8IsRefusedWithItsOffset) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--dump",
          "ab\xC0\x80"
          "cd"},
         "the script is not valid UTF-8: an overlong form at byte offset 2"},
        {{"--dump",
          "\xC0\xBC"
          "ENTER>"},
         "the script is not valid UTF-8: an overlong form at byte offset 0"},
        {{"--dump", "x\xED\xA0\x80"}, "the script is not valid UTF-8: a surrogate at byte offset 1"},
        {{"--dump", "\xF4\x90\x80\x80"},
         "the script is not valid UTF-8: a code point beyond U+10FFFF at byte offset 0"},
        {{"--dump", "--target-title=\xC3\xA9\xE2\x82", "a"},
         "--target-title is not valid UTF-8: an incomplete sequence at byte offset 2"},
        {{"--dump",
          "\xC2\x9B"
          "2J"},
         "the script: the character U+009B at byte offset 0 has no place in Windows-1252"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--keys=print"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = send(args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(printable(r.err)) << r.err;
    }
}

// Both runs must succeed with identical --dump output, and that output must contain the given
// Plain Press line.
TEST(SendText, Utf8AndLegacyTextCompileAlike) {
    // é as UTF-8, and as the one Latin-1 byte a legacy locale gives: the same events.
    const Result utf8 = send({"--keys=print", "--dump", "a\xC3\xA9"});
    const Result legacy = send({"--keys=print", "--dump", "a\xE9"});
    EXPECT_EQ(utf8.status, 0);
    EXPECT_EQ(legacy.status, 0);
    EXPECT_EQ(utf8.out, legacy.out);
    EXPECT_NE(utf8.out.find("Plain Press 0x41 0x1e\n"), std::string::npos) << utf8.out;
}

}  // namespace
