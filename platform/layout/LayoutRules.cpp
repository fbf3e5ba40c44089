#include "platform/layout/LayoutRules.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>

namespace platform::layout {

namespace {

constexpr int kStates[] = {0, 1, 6, 7};

bool isKeypadSym(Keysym s) { return s >= XKB_KEY_KP_Space && s <= XKB_KEY_KP_Equal; }

}  // namespace

unsigned findLevel3(const KeymapView& view, unsigned rightAlt) {
    unsigned found = 0;
    for (unsigned k = view.minKey(); k <= view.maxKey(); ++k)
        if (view.levels(k) > 0 && view.sym(k, 0) == XKB_KEY_ISO_Level3_Shift && (!found || k == rightAlt))
            found = k;
    return found;
}

// Per key, once: keypad or not, and whether it types a character (Linefeed
// and friends do not), on any of its levels.
LayoutRules::LayoutRules(const KeymapView& view)
    : view_(view), lo_(view.minKey()), hi_(view.maxKey()), keypad_(hi_ + 1), character_(hi_ + 1) {
    t_.vkOfKey.assign(hi_ + 1, 0);
    t_.altGrKey.assign(hi_ + 1, false);
    t_.scanOfChar.fill(-1);
    for (unsigned k = lo_; k <= hi_; ++k)
        for (int l = 0; l < view_.levels(k); ++l) {
            const Keysym s = view_.sym(k, l);
            if (isKeypadSym(s)) keypad_[k] = true;
            const char32_t c = view_.character(s);
            if ((c >= 0x20 && c != 0x7F) || isDeadSym(s)) character_[k] = true;
        }
}

bool LayoutRules::assign(unsigned key, BYTE vk) {
    if (t_.vkOfKey[key] || t_.keyOfVk[vk]) return false;
    t_.vkOfKey[key] = vk;
    t_.keyOfVk[vk] = key;
    return true;
}

void LayoutRules::assignSpare(unsigned key) {
    for (BYTE vk : spareVks())
        if (assign(key, vk)) return;
}

void LayoutRules::name(BYTE vk, unsigned key) {
    t_.keyOfVk[vk] = key;
    if (!t_.vkOfKey[key]) t_.vkOfKey[key] = vk;
}

void LayoutRules::nameNamedKeys() {
    // The lowest key with each keysym, on its first level and on any other.
    std::vector<std::pair<Keysym, unsigned>> first, other;
    for (unsigned k = lo_; k <= hi_; ++k) {
        const int n = view_.levels(k);
        first.emplace_back(n > 0 ? view_.sym(k, 0) : kNoSymbol, k);
        for (int l = 1; l < n; ++l) other.emplace_back(view_.sym(k, l), k);
    }
    const auto bySym = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::stable_sort(first.begin(), first.end(), bySym);
    std::stable_sort(other.begin(), other.end(), bySym);
    const auto lowest = [](const std::vector<std::pair<Keysym, unsigned>>& keys, Keysym s) {
        const auto it = std::lower_bound(keys.begin(), keys.end(), s,
                                         [](const auto& e, Keysym v) { return e.first < v; });
        return it != keys.end() && it->first == s ? it->second : 0u;
    };
    for (const NamedKey& n : namedKeys()) {
        unsigned found = lowest(first, n.sym);
        if (!found) found = lowest(other, n.sym);
        if (found) name(n.vk, found);
    }
}

void LayoutRules::nameLetters() {
    for (unsigned k = lo_; k <= hi_; ++k) {
        const Keysym s0 = view_.levels(k) > 0 ? view_.sym(k, 0) : kNoSymbol;
        if (s0 >= XKB_KEY_a && s0 <= XKB_KEY_z) assign(k, static_cast<BYTE>('A' + (s0 - XKB_KEY_a)));
    }
}

void LayoutRules::nameDigits() {
    for (unsigned k = lo_; k <= hi_; ++k) {
        if (keypad_[k]) continue;
        for (int l = 0; l < std::min(2, view_.levels(k)); ++l) {
            const Keysym s = view_.sym(k, l);
            if (s >= XKB_KEY_0 && s <= XKB_KEY_9 && assign(k, static_cast<BYTE>('0' + (s - XKB_KEY_0))))
                break;
        }
    }
}

// The symbol Windows shift state `state` types on the key: the level it
// reaches first, else (Shift on a key with one level) the first level.
Keysym LayoutRules::symReachedBy(unsigned key, int state) const {
    for (int l = 0; l < view_.levels(key); ++l)
        if (view_.stateOf(key, l) == state) return view_.sym(key, l);
    return view_.levels(key) > 0 ? view_.sym(key, 0) : kNoSymbol;
}

void LayoutRules::answerCharacters(Dead dead) {
    for (int pass = 0; pass < 2; ++pass)
        for (unsigned k = lo_; k <= hi_; ++k) {
            const BYTE vk = t_.vkOfKey[k];
            if (!vk || keypad_[k] != (pass == 1)) continue;
            for (int state : kStates)
                for (int l = 0; l < view_.levels(k); ++l) {
                    if (view_.stateOf(k, l) != state) continue;
                    const Keysym s = view_.sym(k, l);
                    if (s == kNoSymbol) continue;
                    if (state >= 6 && s != symReachedBy(k, state - 6)) t_.altGrKey[k] = true;
                    // Delete is Ctrl+Backspace on Windows, not the Delete key.
                    const int b = s == XKB_KEY_Delete ? -1 : cp1252ByteOf(view_.character(s));
                    if (b > 0 && t_.scanOfChar[b] == -1)
                        t_.scanOfChar[b] = static_cast<SHORT>((state << 8) | vk);
                }
        }
    answerDeadKeys(dead);
    // A layout with nothing on AltGr has no AltGr key to press.
    if (std::find(t_.altGrKey.begin(), t_.altGrKey.end(), true) == t_.altGrKey.end()) t_.level3 = 0;
    // Control characters as Windows gives them: Ctrl with Enter, a letter or Backspace.
    std::array<SHORT, 256>& scan = t_.scanOfChar;
    if (scan['\n'] == -1 && t_.keyOfVk[VK_RETURN]) scan['\n'] = 0x0200 | VK_RETURN;
    if (scan[0x7F] == -1 && t_.keyOfVk[VK_BACK]) scan[0x7F] = 0x0200 | VK_BACK;
    for (int c = 1; c <= 0x1A; ++c)
        if (scan[c] == -1 && t_.keyOfVk['A' + c - 1]) scan[c] = static_cast<SHORT>(0x0200 | ('A' + c - 1));
}

// The fewest modifiers first: ^ on German is the key left of 1, not AltGr
// with another key.
void LayoutRules::answerDeadKeys(Dead dead) {
    if (dead == Dead::Skipped) return;
    for (int state : kStates)
        for (unsigned k = lo_; k <= hi_; ++k) {
            const BYTE vk = t_.vkOfKey[k];
            if (!vk || keypad_[k]) continue;
            for (int l = 0; l < view_.levels(k); ++l) {
                const Keysym s = view_.sym(k, l);
                if (view_.stateOf(k, l) != state || !isDeadSym(s)) continue;
                const DeadKey* known = deadKey(s);
                if (!known && dead == Dead::Known) continue;
                t_.dead[{k, state}] = known ? *known : DeadKey{s, kNoSymbol, DeadFollow::Space};
                const int b = known ? cp1252ByteOf(view_.character(known->spacing)) : -1;
                if (b > 0 && t_.scanOfChar[b] == -1) t_.scanOfChar[b] = static_cast<SHORT>((state << 8) | vk);
            }
        }
}

}  // namespace platform::layout
