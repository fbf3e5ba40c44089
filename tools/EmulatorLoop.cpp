/*
 * Gives each module emulator its command-line parsing and its single-threaded event loop. `parse`
 * offers every argument first to the module's options and then to the link's. `serve` plugs the
 * link, prints its announcement, and then waits in `ppoll` on the link's descriptor and standard
 * input, with a timeout taken from `link_.untilDue`. Each line read from standard input goes
 * through `command` to `perform`: "unplug" and "replug" go to the link and every other verb goes
 * to the module. A signal sets a flag that ends the loop, and the link is then unplugged.
 */
#include "tools/EmulatorLoop.h"

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <sstream>

namespace module_emu {

namespace {

// Written only by the signal handler and read by serve's loop condition, so it is a volatile
// sig_atomic_t.
volatile sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

constexpr const char* kModuleHelp =
    "  --values=V1,..,V8    the channels' raw values, 0..65535, where 1023 stands for\n"
    "                       5 V (volts = value x 5 / 1023: 614 is 3.0 V); default all 512\n"
    "  --file=FILE          eight such values, re-read at every reading\n"
    "  --fault=KIND         none, wrong-presence, two-presence, no-presence,\n"
    "                       late-presence, silent, late, short, long\n"
    "  --late-ms=MS         how late a late reply comes (default 100)\n"
    "  --log=FILE           writes \"reply NANOSECONDS\" for every reply\n";

}  // namespace

std::string Loop::usage() const {
    return std::string("usage: ") + tool_.name +
           " [--values=V1,..,V8 | --file=FILE] [--fault=KIND] [--late-ms=MS] [--log=FILE] " + tool_.options +
           "\n";
}

std::string Loop::help() const {
    return usage() + tool_.summary + "\n" + kModuleHelp + tool_.help +
           "  --help               this text\n"
           "Commands on standard input, one a line: values V1 .. V8 | fault KIND | unplug | replug\n";
}

int Loop::mistake(const std::string& what) {
    std::fprintf(err_, "%s: %s\n%s", tool_.name, what.c_str(), usage().c_str());
    return 2;
}

// For example, {"--fault=late", "--late-ms=250"} are both taken and -1 lets run go on to serve.
// The first argument that neither side takes, or that has a bad value, stops parsing with status
// 2.
int Loop::parse(int argc, const char* const* argv) {
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        std::string error;
        if (a == "--help" || a == "-h") {
            std::fputs(help().c_str(), out_);
            return 0;
        }
        // A known option with a bad value is still taken (true) but fills `error`, which the next
        // line reports.
        if (!takeOption(module_, a, error) && !link_.takeOption(a, error))
            return mistake("unknown option " + a);
        if (!error.empty()) return mistake(error);
    }
    return -1;
}

// False for an unknown verb, bad arguments, or a replug that fails. `rest` keeps the space after
// the verb.
bool Loop::perform(const std::string& line) {
    std::istringstream in(line);
    std::string verb, rest;
    in >> verb;
    std::getline(in, rest);
    if (verb == "unplug") {
        link_.unplug();
    } else if (verb == "replug") {
        // Unplugging first makes replug go through a full unplug even while the module is plugged.
        link_.unplug();
        std::string why;
        if (!link_.plug(why)) {
            std::fprintf(err_, "%s: %s\n", tool_.name, why.c_str());
            return false;
        }
        std::fprintf(out_, "%s\n", link_.announce(true).c_str());
    } else if (!module_.command(verb, rest)) {
        return false;
    }
    return true;
}

void Loop::command(const std::string& line) {
    std::fprintf(out_, "%s %s\n", perform(line) ? "ok" : "error", line.c_str());
}

int Loop::serve() {
    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);
    // With SIGPIPE ignored, writing to a reader that has gone away fails as an error instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);
    // Line buffering lets a reader on a pipe see each announcement and ok/error line as soon as it
    // is printed.
    std::setvbuf(out_, nullptr, _IOLBF, 0);
    std::string why;
    if (!link_.plug(why)) {
        std::fprintf(err_, "%s: %s%s\n", tool_.name, tool_.failedToPlug, why.c_str());
        return 1;
    }
    std::fprintf(out_, "%s\n", link_.announce(false).c_str());

    std::string line;
    bool stdinOpen = true;
    while (!stopRequested) {
        // Once standard input has closed its slot becomes -1, which poll skips, so a hang-up no
        // longer wakes the loop.
        pollfd fds[2] = {{link_.fd(), POLLIN, 0}, {stdinOpen ? 0 : -1, POLLIN, 0}};
        // A negative wait means nothing is due, and the null timeout then waits only for a
        // descriptor or a signal. For example, 1,500,000,000 ns gives 1 s and 500,000,000 ns.
        const auto wait = link_.untilDue();
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(wait.count() / 1000000000LL);
        ts.tv_nsec = static_cast<long>(wait.count() % 1000000000LL);
        const int r = ppoll(fds, 2, wait.count() < 0 ? nullptr : &ts, nullptr);
        // Due work runs on every wake, whether from a timeout, a signal or a ready descriptor.
        link_.runDue();
        // 0 on timeout and negative on an error or an interrupting signal; the loop condition then
        // rechecks the stop flag.
        if (r <= 0) continue;
        if (fds[0].revents) link_.onReady(fds[0].revents);
        if ((fds[1].revents & (POLLIN | POLLHUP)) &&
            !readCommands(line, [&](const std::string& cmd) { command(cmd); }))
            stdinOpen = false;  // runs on until a signal, as a module stays plugged in
    }
    link_.unplug();
    return 0;
}

// argv[0], the program's name, is skipped.
int run(const Tool& tool, Answerer& module, Link& link, int argc, char** argv) {
    Loop loop(tool, module, link);
    const int status = loop.parse(argc - 1, argv + 1);
    return status >= 0 ? status : loop.serve();
}

}  // namespace module_emu
