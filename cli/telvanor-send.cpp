// telvanor-send: plays one key script through the keystroke engine, or with
// --dump prints what it compiles to.
//
// Each option calls the one setter it names; an option not given leaves its
// setter uncalled, so the engine's defaults stand. The script and the target
// texts become the Windows-1252 text the engine works in (cli/Utf8.h).
#include "cli/Backends.h"
#include "cli/NoDesktop.h"
#include "cli/Signals.h"
#include "cli/Utf8.h"
#include "cli/WaylandDesktop.h"
#include "keys/KeySequence.h"
#include "platform/Clock.h"
#include "platform/Services.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/TraceKeyboard.h"

#ifdef _WIN32
#include "platform/win32/Console.h"
#endif

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kUsage =
#ifdef _WIN32
    "usage: telvanor-send [--keys=auto|win32|print]"
#else
    "usage: telvanor-send [--keys=auto|x11|uinput|print]"
#endif
    " [--key-delay=MS] [--target-title=T] [--target-class=C]\n"
    "                     [--exact] [--case-sensitive] [--auto-activate=SECONDS] [--dump] SCRIPT\n";

volatile std::sig_atomic_t g_signal = 0;
std::atomic<platform::Clock*> g_clock{nullptr};

extern "C" void OnSignal(int sig) {
    g_signal = sig;
    if (platform::Clock* clock = g_clock.load()) clock->wake();
}

// The handler may wake the clock until this goes, which is before the clock.
// A signal that came before it (while the keyboard started) wakes it here, or
// the first wait of the run (the gate's) would not see it.
struct ClockForSignals {
    explicit ClockForSignals(platform::Clock& clock) {
        g_clock.store(&clock);
        if (g_signal) clock.wake();
    }
    ~ClockForSignals() { g_clock.store(nullptr); }
};

int Usage(const std::string& message) {
    std::fprintf(stderr, "telvanor-send: %s\n%s", cli::PrintableText(message).c_str(), kUsage);
    return 2;
}

bool ParseInt(const std::string& text, int& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

const char* KindName(std::int32_t kind) {
    static const char* const names[] = {"Plain",   "ShiftLock", "ShiftUnlock", "CtrlLock", "CtrlUnlock",
                                        "AltLock", "AltUnlock", "Delay",       "Repeat",   "EndRepeat"};
    return kind >= 0 && kind <= 9 ? names[kind] : "Unknown";
}

const char* ActionName(KeyAction action) {
    switch (action) {
        case Down: return "Down";
        case Up: return "Up";
        case Press: return "Press";
    }
    return "Unknown";
}

void Dump(const std::vector<KeyEvent>& events) {
    for (const KeyEvent& e : events) {
        if (e.kind == Delay || e.kind == Repeat)
            std::printf("%s %d\n", KindName(e.kind), e.count);
        else if (e.kind == EndRepeat)
            std::printf("EndRepeat\n");
        else
            std::printf("%s %s 0x%02x 0x%02x\n", KindName(e.kind), ActionName(e.action), e.vk,
                        static_cast<unsigned>(e.scanCode & 0xFF));
    }
}


// Ends the run at a signal between two strokes or inside a pause, after the
// backend has released every key it holds.
class Interruptible : public platform::Keyboard, public platform::Clock {
public:
    Interruptible(std::unique_ptr<platform::Keyboard>& keyboard, platform::Clock& clock, bool tracedSleeps)
        : keyboard_(keyboard), clock_(clock), tracedSleeps_(tracedSleeps) {}

    void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extra) override {
        stopIfAsked();
        keyboard_->keybd_event(vk, scan, flags, extra);
        std::erase_if(down_, [vk](const Stroke& s) { return s.vk == vk; });
        if (!(flags & KEYEVENTF_KEYUP)) down_.push_back({vk, scan, flags});
    }
    SHORT VkKeyScanA(char ch) override { return keyboard_->VkKeyScanA(ch); }
    UINT MapVirtualKeyA(UINT code, UINT mapType) override { return keyboard_->MapVirtualKeyA(code, mapType); }
    SHORT GetKeyState(int vk) override { return keyboard_->GetKeyState(vk); }

    void Sleep(DWORD ms) override {
        cli::FlushKeys();  // every stroke reaches the server before the pause
        if (tracedSleeps_) {
            clock_.Sleep(ms);  // the trace shows the pause
        } else {
            const auto deadline = clock_.now() + std::chrono::milliseconds(ms);
            while (!g_signal && clock_.now() < deadline) clock_.waitUntil(deadline);
        }
        stopIfAsked();
    }
    duration now() override { return clock_.now(); }
    void waitUntil(duration deadline) override {
        cli::FlushKeys();
        clock_.waitUntil(deadline);
    }
    void wake() override { clock_.wake(); }

private:
    void stopIfAsked() {
        if (!g_signal) return;
        const int sig = g_signal;
        // Every keyboard, the printing one too, shows the keys coming up.
        for (auto it = down_.rbegin(); it != down_.rend(); ++it)
            keyboard_->keybd_event(it->vk, it->scan, it->flags | KEYEVENTF_KEYUP, 0);
        keyboard_.reset();  // releases what it still holds
        std::fprintf(stderr, "telvanor-send: stopped by signal %d; no key is left down\n", sig);
        std::fflush(stdout);
        std::_Exit(128 + sig);
    }

    struct Stroke {
        BYTE vk, scan;
        DWORD flags;
    };
    std::unique_ptr<platform::Keyboard>& keyboard_;
    platform::Clock& clock_;
    bool tracedSleeps_;
    std::vector<Stroke> down_;  // keys the script holds down now
};

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    win32::UseParentConsole();
#endif
    // First of all: a signal that comes while the keyboard starts stops the
    // run before its first key.
    cli::CatchTerminatingSignals(&OnSignal);
    std::string keys = "auto";
    std::optional<int> keyDelay, activate;
    std::optional<std::string> title, className, script;
    bool exact = false, caseSensitive = false, dump = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg.rfind("--", 0) != 0 || arg == "--") {
            if (arg == "--" && i + 1 < argc) ++i;
            if (script) return Usage("one script only; put it in quotes");
            script = argv[i];
            continue;
        }
        const auto eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const bool hasValue = eq != std::string::npos;
        const std::string value = hasValue ? arg.substr(eq + 1) : "";
        auto needsValue = [&]() { return hasValue ? std::string() : "option '" + name + "' needs a value"; };
        auto takesNone = [&]() { return hasValue ? "option '" + name + "' takes no value" : std::string(); };
        std::string error;
        int n = 0;
        if (name == "--keys") {
            if ((error = needsValue()).empty()) keys = value;
        } else if (name == "--key-delay") {
            if ((error = needsValue()).empty() && !ParseInt(value, n))
                error = "--key-delay=" + value + ": give whole milliseconds";
            keyDelay = n;
        } else if (name == "--auto-activate") {
            if ((error = needsValue()).empty() && !ParseInt(value, n))
                error = "--auto-activate=" + value + ": give whole seconds";
            activate = n;
        } else if (name == "--target-title") {
            if ((error = needsValue()).empty()) title = value;
        } else if (name == "--target-class") {
            if ((error = needsValue()).empty()) className = value;
        } else if (name == "--exact") {
            error = takesNone();
            exact = true;
        } else if (name == "--case-sensitive") {
            error = takesNone();
            caseSensitive = true;
        } else if (name == "--dump") {
            error = takesNone();
            dump = true;
        } else {
            error = "unknown option '" + name + "'";
        }
        if (!error.empty()) return Usage(error);
    }
    if (!script) return Usage("no script given");

    for (auto [text, what] : {std::pair{&script, "the script"}, std::pair{&title, "--target-title"},
                              std::pair{&className, "--target-class"}}) {
        if (!*text) continue;
        cli::Cp1252Text converted = cli::Utf8ToCp1252(**text);
        if (!converted.ok) return Usage(cli::Cp1252Error(converted, what));
        *text = std::move(converted.text);
    }

    std::string error;
    if (!cli::IsValidChoice(cli::KeyboardBackends(), keys, error))
        return Usage("--keys=" + keys + ": " + error);
    // A dump types nothing, so it needs no display: without one, auto compiles
    // against the built-in US layout, as the print keyboard does.
    const char* display = std::getenv("DISPLAY");
    if (dump && keys == "auto" && (!display || !*display)) keys = "print";
    cli::BackendArgs args;
    args.argc = &argc;
    args.argv = argv;
    args.batchKeys = true;  // flushed before every pause; the keyboard's end sends the rest
    // The clock outlives the keyboard, whose end may wait (giving back a lent
    // key code) while a signal comes and wakes the clock.
    std::optional<sim::RealClock> clock;
    std::optional<ClockForSignals> clockForSignals;
    auto keyboard = cli::Create(cli::KeyboardBackends(), keys, args, error);
    if (!keyboard) {
        std::fprintf(stderr, "telvanor-send: --keys=%s: %s\n", cli::PrintableText(keys).c_str(),
                     cli::PrintableText(error).c_str());
        return 1;
    }
    const bool printed = dynamic_cast<sim::TraceKeyboard*>(keyboard.get()) != nullptr;
    clock.emplace(printed ? &cli::StdoutTrace() : nullptr);
    clockForSignals.emplace(*clock);
    Interruptible interruptible(keyboard, *clock, printed);
    platform::LayoutOnlyKeyboard compileOnly(*keyboard);
    platform::install<platform::Clock>(interruptible);
    if (dump)
        platform::install<platform::Keyboard>(compileOnly);
    else
        platform::install<platform::Keyboard>(interruptible);

    // The gate looks for windows only when a target is given.
    const bool targeted = title || className;
    std::unique_ptr<platform::Desktop> desktop;
    if (targeted && !dump) {
        desktop = cli::Create(cli::DesktopBackends(), "auto", args, error);
        if (!desktop) {
            std::fprintf(stderr, "telvanor-send: no desktop service to find the target window: %s\n",
                         error.c_str());
            return 1;
        }
    } else {
        desktop = std::make_unique<cli::NoDesktop>();
    }
    platform::install<platform::Desktop>(*desktop);

    bool sent = true;
    {
        CKeySequence sequence(script->c_str());
        if (keyDelay) sequence.SetKeyDelay(true, *keyDelay);
        if (title) sequence.SetTargetTitle(title->c_str());
        if (className) sequence.SetTargetClass(className->c_str());
        if (targeted) sequence.SetUseTarget(true);
        if (exact) sequence.SetExactTitle(true);
        if (caseSensitive) sequence.SetCaseSensitive(true);
        if (activate) sequence.SetAutoActivate(true, *activate);
        if (dump)
            Dump(sequence.events());
        else
            sent = sequence.Send();
    }
    std::fflush(stdout);
    // A signal that came while the gate waited, or with the last key.
    if (const int sig = g_signal) {
        std::fprintf(stderr, "telvanor-send: stopped by signal %d; no key is left down\n", sig);
        return 128 + sig;
    }
    // Only the target gate stops a run; on Wayland the desktop has said why.
    if (!sent && !dynamic_cast<cli::WaylandDesktop*>(desktop.get()))
        std::fprintf(stderr,
                     "telvanor-send: stopped: no window matches the target, or none of them was in front; "
                     "check --target-title/--target-class, or give --auto-activate=SECONDS\n");
    return sent ? 0 : 1;
}
