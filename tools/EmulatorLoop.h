// What every emulator of the module does around its link: the options the
// module takes, one usage text, the commands on standard input and the wait
// for the link, the module and those commands. A link (a pseudo-terminal,
// a USB/IP device) brings only what is its own.
#pragma once

#include "tools/ModuleAnswerer.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace module_emu {

// What carries the module's bytes to the host.
class Link {
public:
    virtual ~Link() = default;

    // One of this link's own options; false when `arg` is none of them and
    // `error` then stays empty, else it says what is wrong with it.
    virtual bool takeOption(const std::string& arg, std::string& error) = 0;
    virtual bool plug(std::string& why) = 0;
    virtual void unplug() = 0;
    // The line that says where the module is, once plugged (`again`: by "replug").
    virtual std::string announce(bool again) const = 0;
    // The descriptor to wait on; -1 while unplugged.
    virtual int fd() const = 0;
    // Until the link or its module has something to do; negative: nothing.
    virtual std::chrono::nanoseconds untilDue() const = 0;
    virtual void runDue() = 0;
    // fd() has `revents`.
    virtual void onReady(short revents) = 0;
};

struct Tool {
    const char* name;               // as it prefixes every message
    const char* summary;            // the first line of --help
    const char* options;            // the link's own options on the usage line
    const char* help;               // their lines in --help
    const char* failedToPlug = "";  // put before the reason a first plug failed
};

class Loop {
public:
    Loop(const Tool& tool, Answerer& module, Link& link, FILE* out = stdout, FILE* err = stderr)
        : tool_(tool), module_(module), link_(link), out_(out), err_(err) {}

    std::string usage() const;
    std::string help() const;

    // Takes the arguments after the program's name: -1 to go on, else the
    // status to exit with (0 after --help, 2 for a mistake, said on `err`).
    int parse(int argc, const char* const* argv);

    // One line of standard input; "ok LINE" on `out` when done, else "error LINE".
    void command(const std::string& line);

    // Plugs the module in and serves it until SIGINT or SIGTERM; the exit status.
    int serve();

private:
    int mistake(const std::string& what);
    bool perform(const std::string& line);

    const Tool& tool_;
    Answerer& module_;
    Link& link_;
    FILE* out_;
    FILE* err_;
};

// parse, then serve: the whole of an emulator's main().
int run(const Tool& tool, Answerer& module, Link& link, int argc, char** argv);

}  // namespace module_emu
