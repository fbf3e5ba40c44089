// The script compiler and player on the recording keyboard and the virtual
// clock (pauses cost nothing), and the script checker beside them: each of
// its findings names a character of the script (callers index the script
// with it), in the order of the script. Input: a flags byte (key delay, the three
// toggle keys' states), a key-delay byte, then the script. Playback is
// skipped when its repeat blocks would make more than kMaxStrokes strokes.
// After the sequence is gone no key may be held down.
#include "keys/KeySequence.h"
#include "keys/ScriptCheck.h"
#include "platform/Keyboard.h"
#include "platform/Services.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/TraceKeyboard.h"

#include <bitset>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr std::size_t kMaxStrokes = 20000;

class CountingTrace : public sim::Trace {
public:
    void line(const std::string&) override { ++lines; }
    std::size_t lines = 0;
};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_script: %s\n", what);
    std::abort();
}

// An upper bound of the strokes a playback makes.
std::size_t StrokeBound(const std::vector<KeyEvent>& events) {
    std::size_t total = 2 * events.size();
    for (std::size_t i = 0; i < events.size() && total <= kMaxStrokes; ++i) {
        if (events[i].kind != Repeat || events[i].count <= 1) continue;
        std::size_t block = 0;
        for (std::size_t j = i + 1; j < events.size() && events[j].kind >= Plain && events[j].kind <= Delay;
             ++j)
            ++block;
        total += 2 * block * static_cast<std::size_t>(events[i].count);
    }
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t flags = data[0];
    const int keyDelay = data[1];
    const std::string script(reinterpret_cast<const char*>(data + 2), size - 2);

    CountingTrace trace;
    sim::TraceKeyboard keyboard(trace);
    keyboard.setToggled(VK_CAPITAL, flags & 0x02);
    keyboard.setToggled(VK_NUMLOCK, flags & 0x04);
    keyboard.setToggled(VK_SCROLL, flags & 0x08);
    sim::VirtualClock clock(&trace);
    platform::ScopedService<platform::Keyboard> useKeyboard(keyboard);
    platform::ScopedService<platform::Clock> useClock(clock);
    const std::string text = script.c_str();  // as the engine sees it, to the first NUL
    std::size_t last = 1;
    for (const keys::ScriptFinding& f : keys::CheckScript(text, keyboard)) {
        if (f.position < last || f.position > text.size())
            Fail("a finding beyond the script or out of order");
        if (f.message.empty()) Fail("a finding that says nothing");
        last = f.position;
    }
    if (!keyboard.strokes.empty()) Fail("checking a script typed");
    {
        CKeySequence sequence(script.c_str());
        if (flags & 0x01) sequence.SetKeyDelay(true, keyDelay);
        for (const KeyEvent& e : sequence.events())
            if (e.kind < Plain || e.kind > EndRepeat || e.action > Press) Fail("an event of no known kind");
        if (StrokeBound(sequence.events()) <= kMaxStrokes && !sequence.Send())
            Fail("Send stopped with no gate");
    }
    std::bitset<256> held;
    for (const sim::KeyStroke& s : keyboard.strokes) held[s.vk] = !(s.flags & KEYEVENTF_KEYUP);
    if (held.any()) Fail("a key is left down");
    return 0;
}
