// keysink: a window that takes the keyboard focus and writes the text of the
// keys it receives to standard output as they come, for checking by eye or by
// a test what an injector really typed.
//
//   keysink [--title=T] [--class=C] [--count=N]
//
// Prints "ready 0xWINDOW" on a line of its own once it has the focus, then
// the received text, unbuffered. Ends after N key presses, on SIGINT or
// SIGTERM, or when the X server goes away.
#include "tools/KeySink.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }
}  // namespace

int main(int argc, char** argv) {
    std::string title = "keysink", className = "keysink";
    long count = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--title=", 0) == 0) {
            title = a.substr(8);
        } else if (a.rfind("--class=", 0) == 0) {
            className = a.substr(8);
        } else if (a.rfind("--count=", 0) == 0) {
            count = std::strtol(a.c_str() + 8, nullptr, 10);
        } else {
            std::fprintf(stderr,
                         "keysink: unknown option %s\nusage: keysink [--title=T] [--class=C] [--count=N]\n",
                         argv[i]);
            return 2;
        }
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    KeySink sink(title.c_str(), className.c_str());
    if (!sink.ok()) {
        std::fprintf(stderr, "keysink: cannot open the X display (is DISPLAY set?)\n");
        return 1;
    }
    if (!sink.takeFocus(std::chrono::seconds(10))) {
        std::fprintf(stderr, "keysink: did not get the keyboard focus\n");
        return 1;
    }
    std::printf("ready 0x%lx\n", sink.window());
    std::fflush(stdout);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    for (long n = 0; !stopRequested && (count < 0 || n < count);) {
        std::string text;
        if (!sink.next(text, std::chrono::milliseconds(100))) continue;
        ++n;
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    return 0;
}
