// Cost of the keystroke engine apart from the keyboard: a keyboard that types
// nothing (US layout answers) and a clock that never waits.
#include "keys/KeySequence.h"
#include "platform/Keyboard.h"
#include "platform/Services.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/UsLayout.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

class NullKeyboard : public platform::Keyboard {
public:
    void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR) override {
        benchmark::DoNotOptimize(vk + scan + flags);
    }
    SHORT VkKeyScanA(char ch) override { return sim::UsVkKeyScan(ch); }
    UINT MapVirtualKeyA(UINT code, UINT mapType) override { return sim::UsMapVirtualKey(code, mapType); }
    SHORT GetKeyState(int) override { return 0; }
};

NullKeyboard g_keyboard;
sim::VirtualClock g_clock;

// What one firing channel costs the poll tick, apart from the 10 ms pauses.
void OneCharacterCompileAndPlay(benchmark::State& state) {
    for (auto _ : state) {
        CKeySequence seq("A");
        seq.SetKeyDelay(true, 10);
        benchmark::DoNotOptimize(seq.Send());
    }
}
BENCHMARK(OneCharacterCompileAndPlay);

std::string tokenHeavyScript() {
    const std::string piece =
        "<CTRL+ALT+SHIFT>x<ENTER 5><SHIFT_LOCK>Hello<SHIFT_UNLOCK><F11><NUMPAD7><CAPSLOCK_ON>"
        "<DELAY 0><REPEAT 2>ab<END_REPEAT><FOO><<TAB><SCROLLLOCK_OFF>";
    std::string s;
    while (s.size() < 64 * 1024) s += piece;
    return s;
}

void TokenHeavyCompile(benchmark::State& state) {
    const std::string script = tokenHeavyScript();
    std::size_t events = 0;
    for (auto _ : state) {
        CKeySequence seq(script.c_str());
        events = seq.events().size();
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * script.size()));
    state.counters["script_bytes"] = static_cast<double>(script.size());
    state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(TokenHeavyCompile)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    platform::install<platform::Keyboard>(g_keyboard);
    platform::install<platform::Clock>(g_clock);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
