// A channel's keys (its rule, and the action keys: modes, band, debounce,
// scripts, targets) read by the real settings reader from a file (kept in
// memory) whose text the fuzzer gives, then played on readings the fuzzer gives, on the recording
// keyboard, the virtual clock and a desktop with a window or two. Checked:
// the band and debounce read are usable (never below 0 and 1), reading the
// same file twice gives the same settings, a channel holds keys only in hold
// mode with a hold script, and no key stays down after Stop or after readings
// stop coming.
#include "acquisition/PollCycle.h"
#include "acquisition/Settings.h"
#include "actions/ChannelActions.h"
#include "actions/ChannelSettings.h"
#include "actions/ReadingFeed.h"
#include "app/StatusLine.h"
#include "fuzz/MemoryIniFile.h"
#include "keys/KeyEvent.h"
#include "platform/Afx.h"
#include "platform/Profile.h"
#include "platform/Services.h"
#include "platform/ini/IniProfile.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/FakeDesktop.h"
#include "platform/sim/TraceKeyboard.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <bitset>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxStrokes = 4000;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_channel: %s\n", what);
    std::abort();
}

class CountingTrace : public sim::Trace {
public:
    void line(const std::string&) override {}
};

// The real reader, asked once per key and run: a file just written is read
// again at every call, and a tick asks a dozen keys.
class OncePerKey : public platform::Profile {
public:
    UINT GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                               const char* file) override {
        const std::string name = std::string(key) + '\n' + std::to_string(defaultValue);
        auto it = ints_.find(name);
        if (it == ints_.end())
            it = ints_.emplace(name, real_.GetPrivateProfileIntA(section, key, defaultValue, file)).first;
        return it->second;
    }
    DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                   char* returned, DWORD size, const char* file) override {
        const std::string name =
            std::string(key) + '\n' + (defaultValue ? defaultValue : "") + '\n' + std::to_string(size);
        auto it = strings_.find(name);
        if (it == strings_.end()) {
            std::string value(size, '\0');
            value.resize(
                real_.GetPrivateProfileStringA(section, key, defaultValue, value.data(), size, file));
            it = strings_.emplace(name, value).first;
        }
        it->second.copy(returned, size - 1);
        returned[std::min<std::size_t>(it->second.size(), size - 1)] = '\0';
        return static_cast<DWORD>(it->second.size());
    }
    BOOL WritePrivateProfileStringA(const char*, const char*, const char*, const char*) override {
        Fail("a reading wrote to the settings file");
    }

private:
    ini::IniProfile real_;
    std::map<std::string, UINT> ints_;
    std::map<std::string, std::string> strings_;
};

// An upper bound of the strokes a script makes, as fuzz_script counts them.
std::size_t StrokeBound(const std::string& script) {
    const std::vector<KeyEvent> events = actions::CompileScript(script);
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

bool Held(const sim::TraceKeyboard& keyboard) {
    std::bitset<256> held;
    for (const sim::KeyStroke& s : keyboard.strokes) held[s.vk] = !(s.flags & KEYEVENTF_KEYUP);
    return held.any();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const int channel = in.ConsumeIntegralInRange(1, 8);
    std::vector<int> ticks;  // a raw reading, or -1 for a tick without one
    for (int n = in.ConsumeIntegralInRange(0, 12); n > 0; --n)
        ticks.push_back(in.ConsumeBool() ? -1 : in.ConsumeIntegralInRange(0, 1023));
    const std::string path = "/fuzz/Telvanor.INI";
    fuzzini::SetFile(path, "[MyQYRZTKEmuAp]\n" + in.ConsumeRemainingBytesAsString());

    CountingTrace trace;
    sim::TraceKeyboard keyboard(trace);
    sim::VirtualClock clock;
    sim::FakeDesktop desktop;
    desktop.Focus(desktop.AddWindow("Untitled - Notepad", "Notepad"));
    desktop.AddWindow("Calculator", "SciCalc");
    OncePerKey profile;
    platform::ScopedService<platform::Keyboard> s1(keyboard);
    platform::ScopedService<platform::Clock> s2(clock);
    platform::ScopedService<platform::Desktop> s3(desktop);
    platform::ScopedService<platform::Profile> s4(profile);
    CWinApp app;
    app.m_pszProfileName = path;

    const ChannelRule rule = ReadChannelRule(channel);
    const actions::ChannelSettings s = actions::ReadChannelSettings(channel, rule);
    if (s.bandMv < 0 || s.debounce < 1) Fail("a band below 0 or a debounce below 1");
    if (!(actions::ReadChannelSettings(channel, rule) == s)) Fail("the same file read twice differs");
    // Scripts may type for as long as they like; the fuzzer has no such time.
    if (StrokeBound(s.actionScript(rule.keyCode)) > kMaxStrokes || StrokeBound(s.releaseScript) > kMaxStrokes)
        return 0;

    {
        actions::ReadingFeed feed;
        app::StatusLine line;
        actions::ChannelActions channelActions(feed, line);
        channelActions.Reset();
        for (int raw : ticks) {
            clock.advance(std::chrono::milliseconds(300));
            if (raw < 0) {
                channelActions.NoReading();
            } else {
                channelActions.Fires(channel, rule, RawToVolts(static_cast<unsigned>(raw)));
                if (channelActions.holding(channel) && s.mode != actions::kHold)
                    Fail("keys held outside hold mode");
            }
            if (!channelActions.holding(channel) && Held(keyboard))
                Fail("a key down that the channel does not hold");
        }
        if (channelActions.holding(channel)) {
            clock.advance(actions::kNoReadingRelease);
            channelActions.NoReading();
            if (channelActions.holding(channel) || Held(keyboard)) Fail("keys held with no readings coming");
        }
        channelActions.Reset();
    }
    if (Held(keyboard)) Fail("a key is left down");
    return 0;
}
