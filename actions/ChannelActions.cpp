#include "actions/ChannelActions.h"

#include "acquisition/PollCycle.h"
#include "acquisition/Profiles.h"
#include "actions/ProfileTokens.h"
#include "actions/ReadingFeed.h"
#include "actions/ReadingText.h"
#include "app/StatusLine.h"
#include "keys/KeySequence.h"
#include "keys/WindowFinder.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/Keyboard.h"
#include "platform/Report.h"
#include "platform/Services.h"

#include <algorithm>
#include <cstdio>

namespace actions {
namespace {

constexpr int kKeyDelayMs = 10;  // as TypeChannelKey

bool IsModifier(BYTE vk) { return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU; }

const char* OrNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

// The engine's gate for a hold: the target is brought up if it is not in
// front (when `bringUp`), and the keys go down only when it then is.
// `matched` (when given) says whether any window matches the target at all.
bool TargetInFront(const ChannelSettings& s, bool bringUp, bool* matched = nullptr) {
    if (matched) *matched = true;
    if (!s.hasTarget()) return true;
    CWindowFinder finder(OrNull(s.targetTitle), OrNull(s.targetClass), nullptr, false, true, false);
    if (finder.m_listFound.empty()) {
        if (matched) *matched = false;
        return false;
    }
    const auto inFront = [&] {
        const HWND foreground = platform::desktop().GetForegroundWindow();
        return std::find(finder.m_listFound.begin(), finder.m_listFound.end(), foreground) !=
               finder.m_listFound.end();
    };
    if (!inFront() && bringUp) finder.ActivateAll();
    return inFront();
}

bool TargetMatches(const ChannelSettings& s) {
    return !CWindowFinder(OrNull(s.targetTitle), OrNull(s.targetClass), nullptr, false, true, false)
                .m_listFound.empty();
}

std::string TargetText(const ChannelSettings& s) {
    std::string text;
    if (!s.targetTitle.empty()) text = "title \"" + s.targetTitle + "\"";
    if (!s.targetClass.empty()) text += (text.empty() ? "class \"" : ", class \"") + s.targetClass + "\"";
    return text;
}

void Stroke(const HeldKey& key, DWORD flags) {
    platform::keyboard().keybd_event(key.vk, key.scan, flags, 0);
    platform::clock().Sleep(kKeyDelayMs);
}

}  // namespace

std::vector<KeyEvent> CompileScript(const std::string& script) {
    platform::LayoutOnlyKeyboard quiet(platform::keyboard());
    platform::ScopedService<platform::Keyboard> scope(quiet);
    CKeySequence sequence(script.c_str());
    return sequence.events();
}

bool HoldKeys(const std::string& script, std::vector<HeldKey>& keys, std::string& why) {
    keys.clear();
    bool keyPressed = false, released = false;
    for (const KeyEvent& e : CompileScript(script)) {
        const HeldKey key{e.vk, static_cast<BYTE>(e.scanCode & 0xFF)};
        const bool known =
            std::any_of(keys.begin(), keys.end(), [&](const HeldKey& k) { return k.vk == e.vk; });
        if (e.kind != Plain) {
            why = "locks, delays and repeats cannot be held";
        } else if (e.action == Up) {
            // The key-ups the script owes its modifiers: they come at release.
            if (IsModifier(e.vk) && known) {
                released = true;
                continue;
            }
            why = "it lets a key go before the end";
        } else if (keyPressed) {
            why = "it presses more than one key";
        } else if (released) {
            why = "it presses again after letting a modifier go";
        } else if (e.action == Down && IsModifier(e.vk)) {
            if (!known) keys.push_back(key);
            continue;
        } else if (e.action == Press && !IsModifier(e.vk)) {
            keys.push_back(key);
            keyPressed = true;
            continue;
        } else {
            why = "it is not a key with modifiers";
        }
        keys.clear();
        return false;
    }
    return true;
}

ChannelActions::~ChannelActions() {
    bool said = false;
    for (Channel& ch : channels_) {
        Release(ch);
        said = said || !ch.missingTarget.empty();
    }
    if (said) line_.Set(app::StatusLine::Topic::Target, "");
}

bool ChannelActions::Update(Channel& ch, const ChannelSettings& s, float volts) {
    const double v = volts;
    // Becoming active is the rule's own comparison; staying active lasts
    // until the reading is back beyond the band.
    bool wants;
    if (s.direction == 0)
        wants = ch.active ? v > static_cast<double>(s.thresholdMv - s.bandMv) / 1000.0
                          : v > static_cast<double>(s.thresholdMv) / 1000.0;
    else
        wants = ch.active ? v < static_cast<double>(s.thresholdMv + s.bandMv) / 1000.0
                          : v < static_cast<double>(s.thresholdMv) / 1000.0;
    if (wants == ch.active) {
        ch.disagreeing = 0;
        return false;
    }
    if (++ch.disagreeing < s.debounce) return false;
    ch.disagreeing = 0;
    ch.active = wants;
    return true;
}

bool ChannelActions::Fires(int channel, const ChannelRule& rule, float volts) {
    Channel& ch = channels_[static_cast<size_t>(channel - 1)];
    lastReading_ = platform::clock().now();
    LookForProfileChange();
    if (Paused(channel)) return false;
    const ChannelSettings s = ReadChannelSettings(channel, rule);
    const PressTimes t = ReadPressTimes(channel);
    const ZoneSettings z = ReadZoneSettings(channel);

    if (!ch.held.empty() &&
        !(s == ch.heldWith && rule.keyCode == ch.heldKeyCode && t == ch.heldTimes && z == ch.heldZones)) {
        // Changed under a hold: the old keys come up, and the channel starts
        // over with what the file says now.
        StartOver(ch);
    }
    if (t.any() || z.on()) return FiresTimed(channel, ch, rule, s, t, z, volts);
    if (ch.timed) StartOver(ch);
    ch.timed = false;
    const bool changed = Update(ch, s, volts);
    const bool plain = s.script.empty() && !s.hasTarget();
    if (!s.hasTarget() && !ch.missingTarget.empty()) TargetMatched(channel, s, true);
    ch.played = false;
    if (ch.latched) {
        ch.latched = ch.active;
        return false;
    }
    // A switch is not a key to hold: it acts once per press.
    const int mode = s.mode == kHold && HasProfileToken(s.actionScript(rule.keyCode)) ? kCrossing : s.mode;

    switch (mode) {
        case kCrossing:
            if (changed && ch.active) {
                ch.played = true;
                if (plain) return true;
                Play(channel, s.actionScript(rule.keyCode), s);
            } else if (changed && !s.releaseScript.empty()) {
                ch.played = true;
                Play(channel, s.releaseScript, s);
            }
            return false;
        case kHold:
            if (HoldRefused(channel, ch, s.actionScript(rule.keyCode))) return false;
            if (changed && ch.active) {
                Press(channel, ch, s, rule.keyCode);
                // Keys the timed path ignores (a LongScript alone) must not read as a change under the hold.
                ch.heldTimes = t;
                ch.heldZones = z;
                ch.played = !ch.held.empty();
            } else if (changed) {
                Release(ch);
            } else if (!ch.held.empty() && !TargetInFront(ch.heldWith, false)) {
                // Another window came to the front under the hold: the keys must
                // not act there, and the target is not pulled back while the
                // user works elsewhere; the next press brings it up again.
                Release(ch);
            }
            return false;
        default:
            if (!ch.active) return false;
            ch.played = true;
            if (plain) return true;
            Play(channel, s.actionScript(rule.keyCode), s);
            return false;
    }
}

bool ChannelActions::HeldOutOfFront(const Channel& ch) {
    return !ch.held.empty() && !TargetInFront(ch.heldWith, false);
}

bool ChannelActions::HoldRefused(int channel, Channel& ch, const std::string& script) {
    if (script == ch.checkedHold) return ch.refused;
    ch.checkedHold = script;
    std::vector<HeldKey> keys;
    std::string why;
    ch.refused = !HoldKeys(script, keys, why);
    if (ch.refused)
        platform::report("channel " + std::to_string(channel) + " types nothing: its hold script \"" +
                         script + "\" is not one key with modifiers (" + why + ")");
    return ch.refused;
}

void ChannelActions::Press(int channel, Channel& ch, const ChannelSettings& s, int keyCode) {
    PressScript(channel, ch, s, s.actionScript(keyCode));
    if (!ch.held.empty()) ch.heldKeyCode = keyCode;
}

void ChannelActions::PressScript(int channel, Channel& ch, const ChannelSettings& s,
                                 const std::string& script) {
    std::vector<HeldKey> keys;
    std::string why;
    if (!HoldKeys(script, keys, why)) return;
    bool matched = true;
    const bool inFront = TargetInFront(s, true, &matched);
    TargetMatched(channel, s, matched);
    if (!inFront) return;
    ch.heldWith = s;
    for (const HeldKey& key : keys) {
        Stroke(key, KEYEVENTF_EXTENDEDKEY);
        ch.held.push_back(key);
    }
}

void ChannelActions::Release(Channel& ch) {
    while (!ch.held.empty()) {
        const HeldKey key = ch.held.back();
        ch.held.pop_back();
        Stroke(key, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP);
    }
}

void ChannelActions::Play(int channel, const std::string& given, const ChannelSettings& s) {
    std::string script = given;
    const ProfileSwitch change = TakeProfileTokens(script);
    // The rest of the script plays in the profile it belongs to, then the switch.
    if (!script.empty() || !change.present) PlayKeys(channel, script, s);
    if (!change.present) return;
    const std::string name = change.next ? profiles::Next(profiles::Active()) : change.name;
    // A file that did not take it is told by the settings file's own report; nothing switches.
    if (!profiles::Choose(name) || profiles::Active() != name) return;
    ProfileSwitched(name, channel);
    if (profileHeard_) profileHeard_(name, true);
}

void ChannelActions::PlayKeys(int channel, const std::string& script, const ChannelSettings& s) {
    CKeySequence sequence(ExpandChannelTokens(script, channel, g_fVolts).c_str());
    sequence.SetUseTarget(s.hasTarget());
    sequence.SetCaseSensitive(false);
    sequence.SetExactTitle(false);
    sequence.SetKeyDelay(true, kKeyDelayMs);
    // A channel with a target waits for it; one without types to the window in front.
    sequence.SetAutoActivate(!s.hasTarget(), 0);
    sequence.SetTargetClass(OrNull(s.targetClass));
    sequence.SetTargetTitle(OrNull(s.targetTitle));
    // Only a refused send looks again, to tell a missing window from one that would not come in front.
    const bool sent = sequence.Send();
    TargetMatched(channel, s, sent || !s.hasTarget() || TargetMatches(s));
}

void ChannelActions::TargetMatched(int channel, const ChannelSettings& s, bool matched) {
    Channel& ch = channels_[static_cast<size_t>(channel - 1)];
    const std::string missing = matched ? std::string() : TargetText(s);
    if (missing == ch.missingTarget) return;
    ch.missingTarget = missing;
    if (!missing.empty() && missing != ch.saidTarget) {
        ch.saidTarget = missing;
        platform::report("channel " + std::to_string(channel) +
                         " types nothing: no window matches its target (" + missing + ")");
    }
    // The first channel that misses its target speaks for all.
    std::string line;
    for (int n = 1; n <= 8 && line.empty(); ++n) {
        const std::string& m = channels_[static_cast<size_t>(n - 1)].missingTarget;
        if (!m.empty())
            line = "Channel " + std::to_string(n) + " types nothing: no window matches its target (" + m +
                   "); change it with Channel...";
    }
    line_.Fault(app::StatusLine::Topic::Target, line);
}

void ChannelActions::ProfileSwitched(const std::string& name, int switcher) {
    profile_ = name;
    for (int n = 1; n <= 8; ++n) {
        Channel& ch = channels_[static_cast<size_t>(n - 1)];
        const bool latch = n == switcher && ch.active;
        StartOver(ch);
        ch.latched = latch;
        ch.active = latch;
    }
}

void ChannelActions::LookForProfileChange() {
    const std::string now = profiles::Active();
    if (!profile_) {
        profile_ = now;
        return;
    }
    if (*profile_ == now) return;
    ProfileSwitched(now, 0);
    if (profileHeard_) profileHeard_(now, false);
}

void ChannelActions::NoReading() {
    feed_.Missed();
    if (platform::clock().now() - lastReading_ < kNoReadingRelease) return;
    for (Channel& ch : channels_) {
        if (ch.held.empty()) continue;
        StartOver(ch);
    }
}

void ChannelActions::Reset() {
    StartOver();
    // Run and Stop both come here; only Run is followed by readings.
    feed_.Started();
}

void ChannelActions::StartOver() {
    for (Channel& ch : channels_) StartOver(ch);
    lastChannel_ = 9;
    if (pausedBy_) line_.Set(app::StatusLine::Topic::Pause, "");
    pausedBy_ = 0;
    lastReading_ = platform::clock().now();
}

void ChannelActions::StartOver(Channel& ch) {
    Release(ch);
    ch.active = false;
    ch.disagreeing = 0;
    ch.played = false;
    ch.latched = false;
    ch.zone = 0;
    ch.deepest = 0;
    ch.clock.Reset();
}

}  // namespace actions
