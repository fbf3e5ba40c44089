// The emulators' shared options and commands, over a link that only records.
#include <gtest/gtest.h>

#include "tools/EmulatorLoop.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A Link that records each option it claims and each plug and unplug in `calls`, in order; `plugs`
// decides whether plugging works, and it reports fd -1 and a negative untilDue.
class RecordingLink : public module_emu::Link {
public:
    bool plugs = true;
    std::vector<std::string> calls;

    bool takeOption(const std::string& arg, std::string& error) override {
        // Only arguments starting with "--own=" are claimed; any other returns false unrecorded,
        // which is why "--bogus" and "values" still end as unknown options.
        if (arg.rfind("--own=", 0) != 0) return false;
        calls.push_back(arg);
        // Returning true with `error` set marks the option as taken but wrong: the Loop prints
        // "emu: " and this text, then the usage, and returns 2.
        if (arg == "--own=bad") error = "--own needs a good value";
        return true;
    }
    bool plug(std::string& why) override {
        calls.emplace_back("plug");
        // `why` is filled only on failure; the Loop prints it after "emu: ", and after kTool's
        // "cannot start: " when serve plugs.
        if (!plugs) why = "no room for it";
        return plugs;
    }
    void unplug() override { calls.emplace_back("unplug"); }
    // With `again` true this is the replug announcement, which the Loop writes before "ok replug".
    std::string announce(bool again) const override { return again ? "back at X" : "at X"; }
    int fd() const override { return -1; }
    std::chrono::nanoseconds untilDue() const override { return std::chrono::nanoseconds(-1); }
    void runDue() override {}
    void onReady(short) override {}
};

// The name prefixes every message, the description and "[--own=V]" end the help's usage part, the
// option line joins the help list, and the last text prefixes a failed start.
const module_emu::Tool kTool{"emu", "An emulator.", "[--own=V]", "  --own=V              its own\n",
                             "cannot start: "};

// A temporary file whose text can be read back.
class Capture {
public:
    Capture() : file_(std::tmpfile()) {}
    ~Capture() { std::fclose(file_); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    FILE* file() { return file_; }
    // Flushes so everything written through the FILE* is in the file, then rewinds and reads it
    // all.
    std::string text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string s;
        for (int c; (c = std::fgetc(file_)) != EOF;) s += static_cast<char>(c);
        return s;
    }

private:
    FILE* file_;
};

class EmulatorLoop : public ::testing::Test {
protected:
    int parse(std::vector<const char*> args) {
        return loop.parse(static_cast<int>(args.size()), args.data());
    }

    module_emu::Answerer module;
    RecordingLink link;
    Capture out, err;
    // Declared after out and err, so their files already exist when this initializer runs, since
    // members are built in declaration order.
    module_emu::Loop loop{kTool, module, link, out.file(), err.file()};
};

TEST_F(EmulatorLoop, MistakenOptionsExitWithTheReasonAndTheUsage) {
    const struct {
        const char* arg;
        const char* reason;
    } cases[] = {
        {"--values=1,2,3", "--values needs eight raw values 0..65535 (1023 stands for 5 V)"},
        {"--values=1,2,3,4,5,6,7,65536", "--values needs eight raw values 0..65535 (1023 stands for 5 V)"},
        {"--fault=melted", "unknown fault melted"},
        {"--own=bad", "--own needs a good value"},
        {"--bogus", "unknown option --bogus"},
        {"values", "unknown option values"},
    };
    // Each case gets its own link, captures and Loop so no earlier case's output or calls mix in;
    // only `module` is shared.
    for (const auto& c : cases) {
        RecordingLink link;
        Capture out, err;
        module_emu::Loop loop{kTool, module, link, out.file(), err.file()};
        const char* args[] = {c.arg};
        EXPECT_EQ(loop.parse(1, args), 2) << c.arg;
        EXPECT_EQ(err.text(), std::string("emu: ") + c.reason + "\n" + loop.usage()) << c.arg;
        EXPECT_EQ(out.text(), "") << c.arg;
        // A mistaken option ends the run before the link is ever plugged.
        EXPECT_EQ(std::find(link.calls.begin(), link.calls.end(), "plug"), link.calls.end()) << c.arg;
    }
}

TEST_F(EmulatorLoop, TheModulesOptionsAndTheLinksOwnAreBothTaken) {
    // -1 is what parse returns when every option was taken and no exit is due.
    EXPECT_EQ(parse({"--values=1,2,3,4,5,6,7,8", "--own=x", "--fault=late", "--late-ms=7"}), -1);
    EXPECT_EQ(module.values, (module_emu::Reading{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(module.fault, module_emu::Fault::Late);
    EXPECT_EQ(module.lateMs, 7);
    EXPECT_EQ(link.calls, std::vector<std::string>{"--own=x"});
    EXPECT_EQ(err.text(), "");
}

TEST_F(EmulatorLoop, HelpIsAnAnswerWithEveryOption) {
    EXPECT_EQ(parse({"--values=1,2,3", "--help"}), 2);  // the mistake comes first
    Capture out2;
    module_emu::Loop loop2{kTool, module, link, out2.file(), err.file()};
    const char* args[] = {"-h", "--bogus"};
    // "-h" answers before "--bogus" is reached, so help wins with 0.
    EXPECT_EQ(loop2.parse(2, args), 0);
    const std::string help = out2.text();
    EXPECT_EQ(help.rfind("usage: emu [--values=V1,..,V8 | --file=FILE]", 0), 0u) << help;
    EXPECT_NE(help.find("[--log=FILE] [--own=V]\nAn emulator.\n"), std::string::npos) << help;
    for (const char* option :
         {"--values=", "--file=", "--fault=", "--late-ms=", "--log=", "--own=", "--help"})
        EXPECT_NE(help.find("\n  " + std::string(option)), std::string::npos) << option;
}

// Module and link are shared by every case, so state builds up: the values ending in 9 and fault
// short remain, and "unplug" then "replug" record unplug, unplug, plug.
TEST_F(EmulatorLoop, EachCommandIsAcknowledgedOrRefused) {
    const struct {
        const char* line;
        const char* out;
    } cases[] = {
        {"values 1 2 3 4 5 6 7 8", "ok values 1 2 3 4 5 6 7 8\n"},
        {"values 1,2,3,4,5,6,7,9", "ok values 1,2,3,4,5,6,7,9\n"},
        {"values 1 2 3", "error values 1 2 3\n"},
        {"values 1 2 3 4 5 6 7 8 9", "error values 1 2 3 4 5 6 7 8 9\n"},
        {"fault short", "ok fault short\n"},
        {"fault melted", "error fault melted\n"},
        {"frobnicate", "error frobnicate\n"},
        {"unplug", "ok unplug\n"},
        {"replug", "back at X\nok replug\n"},
    };
    for (const auto& c : cases) {
        Capture out;
        module_emu::Loop loop{kTool, module, link, out.file(), err.file()};
        loop.command(c.line);
        EXPECT_EQ(out.text(), c.out) << c.line;
    }
    EXPECT_EQ(module.values, (module_emu::Reading{1, 2, 3, 4, 5, 6, 7, 9}));
    EXPECT_EQ(module.fault, module_emu::Fault::Short);
    EXPECT_EQ(link.calls, (std::vector<std::string>{"unplug", "unplug", "plug"}));
    EXPECT_EQ(err.text(), "");
}

TEST_F(EmulatorLoop, AFailedPlugIsSaid) {
    link.plugs = false;
    loop.command("replug");
    EXPECT_EQ(out.text(), "error replug\n");
    EXPECT_EQ(err.text(), "emu: no room for it\n");

    Capture err2;
    // A fresh Loop writes to the same out but its own err2; serve plugs first and returns 1 when
    // that fails.
    module_emu::Loop starting{kTool, module, link, out.file(), err2.file()};
    EXPECT_EQ(starting.serve(), 1);
    EXPECT_EQ(err2.text(), "emu: cannot start: no room for it\n");
    EXPECT_EQ(out.text(), "error replug\n");  // no announcement
}

}  // namespace
