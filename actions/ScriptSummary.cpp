/*
 * Turns a channel's action into readable text. KeyName and EventText name keys and compiled
 * events; ActionLine squeezes them into a short line, folding held modifiers into combinations
 * such as Ctrl+S, while ScriptSummary lists each compiled event for the channel dialog, capped at
 * kShownEvents. Both first handle hold mode, where the script must pass HoldKeys, and both name
 * the rule's key by its character when the script is empty and CharacterName can name that key
 * code.
 */
#include "actions/ScriptSummary.h"

#include "actions/ChannelActions.h"
#include "platform/Cp1252.h"
#include "platform/Keyboard.h"
#include "platform/Services.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace actions {
namespace {

// A long script shows its start; the box scrolls, but a line has to end.
constexpr std::size_t kShownEvents = 40;

std::string EventText(const KeyEvent& e) {
    const std::string key = KeyName(e.vk);
    switch (e.kind) {
        // A Plain event that is neither Down nor Up shows as the key alone.
        case Plain: return e.action == Down ? key + " down" : e.action == Up ? key + " up" : key;
        case ShiftLock:
        case CtrlLock:
        case AltLock: return key + " lock";
        case ShiftUnlock:
        case CtrlUnlock:
        case AltUnlock: return key + " unlock";
        case Delay: return std::string("pause ").append(std::to_string(e.count)).append(" ms");
        // Repeat opens a bracket that EndRepeat closes, so a loop reads "repeat 3 [, A, ]".
        case Repeat: return std::string("repeat ").append(std::to_string(e.count)).append(" [");
        case EndRepeat: return "]";
        default: return "?";
    }
}

}  // namespace

// Strings are built by appending: GCC 12 at -O3 warns falsely on "literal" + string.
std::string KeyName(BYTE vk) {
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::string(1, static_cast<char>(vk));
    // F1 to F24 and Num0 to Num9 are counted from their first code: VK_F1 + 4 gives "F5".
    if (vk >= VK_F1 && vk < VK_F1 + 24) return std::string("F").append(std::to_string(vk - VK_F1 + 1));
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9)
        return std::string("Num").append(std::to_string(vk - VK_NUMPAD0));
    switch (vk) {
        case VK_SHIFT: return "Shift";
        case VK_CONTROL: return "Ctrl";
        case VK_MENU: return "Alt";
        case VK_RETURN: return "Enter";
        case VK_TAB: return "Tab";
        case VK_BACK: return "Backspace";
        case VK_ESCAPE: return "Esc";
        case VK_SPACE: return "Space";
        case VK_PAUSE: return "Pause";
        case VK_CAPITAL: return "Caps Lock";
        case VK_PRIOR: return "Page Up";
        case VK_NEXT: return "Page Down";
        case VK_END: return "End";
        case VK_HOME: return "Home";
        case VK_LEFT: return "Left";
        case VK_UP: return "Up";
        case VK_RIGHT: return "Right";
        case VK_DOWN: return "Down";
        case VK_SNAPSHOT: return "Print Screen";
        case VK_INSERT: return "Insert";
        case VK_DELETE: return "Delete";
        case VK_LWIN: return "Left Win";
        case VK_RWIN: return "Right Win";
        case VK_APPS: return "Menu";
        default: break;
    }
    // Punctuation keys: the character the layout gives them unshifted.
    if (vk >= 0xBA && vk <= 0xE2) {
        // Map type 2 asks for the key's character; only the low byte is kept, and anything outside
        // printable ASCII falls through to the hex name.
        const UINT ch = platform::keyboard().MapVirtualKeyA(vk, 2) & 0xFF;
        if (ch > ' ' && ch < 0x7F) return std::string(1, static_cast<char>(ch));
    }
    char text[16];
    // Any other code, e.g. 0x07, reads "key 0x07".
    std::snprintf(text, sizeof text, "key 0x%02X", vk);
    return text;
}

namespace {

// The character a key code types, as the user reads it: what arrives, not
// the key that makes it (key code 97 is "a", though it is the A key).
std::optional<std::string> CharacterName(int keyCode) {
    const auto c = static_cast<unsigned char>(keyCode & 0xFF);
    if (c == ' ') return "Space";
    // Printable ASCII, bytes above 0xA0 except 0xAD, and those of 0x80..0x9F that cp1252CodePoint
    // maps are shown as the single byte itself.
    if ((c > ' ' && c < 0x7F) || (c > 0xA0 && c != 0xAD) ||
        (c >= 0x80 && c < 0xA0 && platform::cp1252CodePoint(c)))
        return std::string(1, static_cast<char>(c));
    return std::nullopt;  // a control character: its keys say more
}

// Modifiers held around one key read as one combination: "Ctrl+S".
std::string CompactText(const std::vector<KeyEvent>& events) {
    std::vector<std::string> held, parts;
    for (const KeyEvent& e : events) {
        const bool modifier = e.vk == VK_SHIFT || e.vk == VK_CONTROL || e.vk == VK_MENU;
        // Modifiers pressed down are stacked in order; an Up removes the first one of that name,
        // so an unmatched Up is ignored.
        if (e.kind == Plain && modifier && e.action == Down) {
            held.push_back(KeyName(e.vk));
        } else if (e.kind == Plain && modifier && e.action == Up) {
            const auto it = std::find(held.begin(), held.end(), KeyName(e.vk));
            if (it != held.end()) held.erase(it);
        } else if (e.kind == Plain && e.action == Press) {
            std::string combo;
            for (const std::string& m : held) combo.append(m).append("+");
            parts.push_back(combo.append(KeyName(e.vk)));
        } else {
            parts.push_back(EventText(e));
        }
    }
    std::string line;
    for (std::size_t i = 0; i < parts.size() && i < kShownEvents; ++i)
        line.append(i ? ", " : "").append(parts[i]);
    // More than kShownEvents parts shows the first ones and ends in ", ...".
    if (parts.size() > kShownEvents) line += ", ...";
    return line;
}

}  // namespace

std::string ActionLine(const ChannelSettings& s, int keyCode) {
    const std::string action = s.actionScript(keyCode);
    if (s.mode == kHold) {
        std::vector<HeldKey> keys;
        std::string why;
        // A script HoldKeys refuses is named without the reason, which only ScriptSummary shows.
        if (!HoldKeys(action, keys, why)) return "holds nothing (not one key with modifiers)";
        if (keys.empty()) return "holds nothing";
        std::string held;
        for (const HeldKey& k : keys) held.append(held.empty() ? "" : "+").append(KeyName(k.vk));
        return "holds " + held;
    }
    const std::vector<KeyEvent> events = CompileScript(action);
    if (events.empty()) return "types nothing";
    std::string what;
    // A control character yields no name, so the compact event list is used instead.
    if (s.script.empty()) what = CharacterName(keyCode).value_or("");
    if (what.empty()) what = CompactText(events);
    return (s.mode == kCrossing ? "plays once per crossing: " : "plays ") + what;
}

std::string ScriptSummary(int mode, const std::string& script, int keyCode) {
    // A default settings object with only the script set stands for the channel, so actionScript
    // gets the key code but no other field from the channel.
    ChannelSettings s;
    s.script = script;
    const std::string action = s.actionScript(keyCode);
    const std::string whose = script.empty() ? "the rule's key: " : "";
    if (mode == kHold) {
        std::vector<HeldKey> keys;
        std::string why;
        if (!HoldKeys(action, keys, why)) return std::string("Refused for a hold: ").append(why);
        if (keys.empty()) return "Holds nothing";
        std::string held;
        for (const HeldKey& k : keys) held.append(held.empty() ? "" : "+").append(KeyName(k.vk));
        return std::string("Holds ").append(whose).append(held).append(" while active");
    }
    const std::vector<KeyEvent> events = CompileScript(action);
    if (events.empty()) return "Types nothing";
    // Unlike ActionLine, a control-character key falls through to the full event list.
    if (script.empty())
        if (const std::optional<std::string> name = CharacterName(keyCode))
            return "Plays the rule's key: " + *name;
    std::string line = std::string("Plays ").append(whose);
    // Events are listed one by one, uncompacted, up to kShownEvents.
    for (std::size_t i = 0; i < events.size() && i < kShownEvents; ++i)
        line += (i ? ", " : "") + EventText(events[i]);
    if (events.size() > kShownEvents) line += ", ...";
    return line;
}

}  // namespace actions
