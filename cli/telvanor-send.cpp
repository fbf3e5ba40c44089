// telvanor-send: plays one key script through the keystroke engine, or with
// --dump prints what it compiles to.
//
// Each option calls the one setter it names; an option not given leaves its
// setter uncalled, so the engine's defaults stand. The script and the target
// texts become the Windows-1252 text the engine works in (cli/Utf8.h).
#include "app/Resources.h"
#include "cli/Backends.h"
#include "cli/SendOptions.h"
#include "cli/Signals.h"
#include "cli/Utf8.h"
#include "keys/KeySequence.h"
#include "keys/ScriptCheck.h"
#include "platform/Clock.h"
#include "platform/Cp1252.h"
#include "platform/NoDesktop.h"
#include "platform/Report.h"
#include "platform/Services.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/SimBackends.h"
#include "platform/sim/TraceKeyboard.h"
#include "platform/uinput/WaylandDesktop.h"

#ifdef _WIN32
#include "platform/win32/Console.h"
#include "platform/win32/SystemLibrary.h"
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

#ifdef _WIN32
#define KEYS_CHOICES "auto|win32|print"
#define KEYS_HELP                                                                        \
    "  --keys=WHICH          how keys are typed: auto or win32 (the system's keyboard\n" \
    "                        input), or print (write each key event and pause to\n"      \
    "                        standard output)\n"
#define SEE_ALSO "See the README for the details.\n"
#else
#define KEYS_CHOICES "auto|x11|uinput|print"
#define KEYS_HELP                                                                       \
    "  --keys=WHICH          how keys are typed: auto (uinput on Wayland, x11 on X),\n" \
    "                        x11, uinput (the kernel's virtual keyboard), or print\n"   \
    "                        (write each key event and pause to standard output)\n"
#define SEE_ALSO "See telvanor-send(1) for the details.\n"
#endif

constexpr const char* kUsage =
    "Usage: telvanor-send [--keys=" KEYS_CHOICES
    "] [--key-delay=MS]\n"
    "                     [--target-title=T] [--target-class=C] [--exact] [--case-sensitive]\n"
    "                     [--auto-activate=SECONDS] [--strict] [--dump] [--] SCRIPT\n"
    "       telvanor-send -h | --help | --version\n";

constexpr const char* kHelp =
    "\n"
    "Types the key script SCRIPT into the window that has the focus.\n"
    "\n" KEYS_HELP
    "  --key-delay=MS        pause MS milliseconds after every key event\n"
    "  --target-title=T      type only while a window whose title contains T is in front\n"
    "  --target-class=C      type only while a window of class C (compared whole) is in front\n"
    "  --exact               the title must equal T rather than contain it\n"
    "  --case-sensitive      compare titles and classes with their case\n"
    "  --auto-activate=SECONDS  when the target leaves the front, wait SECONDS, bring it\n"
    "                        back and go on typing, rather than stop\n"
    "  --strict              refuse a script with parts that would be left out or read\n"
    "                        otherwise than they look (warnings without it), status 2\n"
    "  --dump                type nothing; print the compiled events\n"
    "  --                    end of the options: the next argument is the script\n"
    "  -h, --help            print this help and exit\n"
    "  --version             print the version and exit\n"
    "\n"
    "Script: characters are typed as themselves. Names in capitals between < and >:\n"
    "  keys       <ENTER> <TAB> <BACK> <ESC> <DELETE> <INSERT> <HOME> <END> <PAGEUP>\n"
    "             <PAGEDOWN> <LEFT> <RIGHT> <UP> <DOWN> <F1>..<F12> <NUMPAD0>..<NUMPAD9>\n"
    "             <PAUSE> <PRINTSCRN> <LWIN> <RWIN> <APPS>\n"
    "  modifiers  <SHIFT> <CTRL> <ALT> <CTRL+ALT> <CTRL+SHIFT> <ALT+SHIFT> <CTRL+ALT+SHIFT>\n"
    "             held for the next character or key\n"
    "  locks      <SHIFT_LOCK> held until <SHIFT_UNLOCK>, as CTRL_ and ALT_ are;\n"
    "             <CAPSLOCK> <NUMLOCK> <SCROLLLOCK>, with _ON or _OFF only when not so\n"
    "  pause      <DELAY MS>\n"
    "  repeat     <REPEAT N> ... <END_REPEAT> plays the part between them N times\n"
    "A '<' that starts no name is typed as itself.\n" SEE_ALSO;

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
    platform::report(cli::PrintableText(message));
    std::fputs(kUsage, stderr);
    return 2;
}

// What a character the layout has no key for cannot become on this keyboard.
std::string NoKeyNote(const std::string& backend, unsigned char c) {
    const bool printable = c >= 0x20 && c != 0x7F && platform::cp1252CodePoint(c) != 0;
    if (backend == "print") return " (--keys=print answers with the built-in US layout)";
    if (backend == "uinput")
        return " (the kernel's virtual keyboard can press only the layout's keys; on an X session "
               "--keys=x11 types such a character into X programs)";
    if (backend == "x11" && printable) return " (and no spare key code can be lent to it)";
    return "";
}

// Says on standard error what the engine will leave out or read otherwise;
// false when there is something and `strict` makes it an error.
bool Checked(const std::string& script, platform::Keyboard& keyboard, const std::string& backend,
             bool strict) {
    const auto findings = keys::CheckScript(script, keyboard);
    for (const keys::ScriptFinding& f : findings) {
        std::string message = f.message;
        if (f.kind == keys::ScriptFinding::Kind::NoKey)
            message += NoKeyNote(backend, static_cast<unsigned char>(script[f.position - 1]));
        platform::report((strict ? "" : "warning: ") + cli::PrintableText(cli::Cp1252ToUtf8(message)));
    }
    if (strict && !findings.empty()) {
        platform::report("--strict: nothing typed");
        return false;
    }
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
        platform::report("stopped by signal " + std::to_string(sig) + "; no key is left down");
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
    platform::setProgramName("telvanor-send");
#ifdef _WIN32
    win32::LoadLibrariesFromSystem32Only();
    win32::UseParentConsole();
#endif
    // First of all: a signal that comes while the keyboard starts stops the
    // run before its first key.
    cli::CatchTerminatingSignals(&OnSignal);
    cli::SendOptions options;
    std::string error;
    switch (cli::ParseSendOptions(argc, argv, options, error)) {
        case cli::SendRequest::Help:
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        case cli::SendRequest::Version:
            std::printf("%s %s\n", kVersionResource.productName, kVersionResource.productVersionText);
            return 0;
        case cli::SendRequest::Refused: return Usage(error);
        case cli::SendRequest::Run: break;
    }
    std::string& keys = options.keys;
    const std::optional<int>&keyDelay = options.keyDelay, &activate = options.activate;
    const std::optional<std::string>&title = options.title, &className = options.className,
          &script = options.script;
    const bool exact = options.exact, caseSensitive = options.caseSensitive, dump = options.dump,
               strict = options.strict;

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
        platform::report("--keys=" + cli::PrintableText(keys) + ": " + cli::PrintableText(error));
        return 1;
    }
    const bool printed = dynamic_cast<sim::TraceKeyboard*>(keyboard.get()) != nullptr;
    // Which keyboard "auto" took: on Linux the session decides it.
    std::string backend = printed ? std::string("print") : keys;
#ifdef _WIN32
    if (backend == "auto") backend = "win32";
#else
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); backend == "auto")
        backend = wayland && *wayland ? "uinput" : "x11";
#endif
    if (!Checked(*script, *keyboard, backend, strict)) return 2;
    clock.emplace(printed ? &sim::StdoutTrace() : nullptr);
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
            platform::report("no desktop service to find the target window: " + error);
            return 1;
        }
    } else {
        desktop = std::make_unique<platform::NoDesktop>();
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
        platform::report("stopped by signal " + std::to_string(sig) + "; no key is left down");
        return 128 + sig;
    }
    // Only the target gate stops a run; on Wayland the desktop has said why.
    if (!sent && !dynamic_cast<platform::uinput::WaylandDesktop*>(desktop.get()))
        platform::report(
            "stopped: no window matches the target, or none of them was in front; check "
            "--target-title/--target-class, or give --auto-activate=SECONDS");
    return sent ? 0 : 1;
}
