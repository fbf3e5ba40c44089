// The rules follow Windows: keys that carry no character by what they do; a
// letter key by its letter (z and y swap on German), digits by digit, the
// + , - . keys by their character, and the rest by their place, on the
// layouts we know (US, German) as Windows' own layout of that name places
// them, elsewhere as the US layout does. Scan codes come from the key's
// place, so German's VK_Z gives 0x15, the code of the key it sits on.
#include "platform/uinput/WindowsLayout.h"

#include "platform/Keyboard.h"
#include "platform/layout/LayoutRules.h"
#include "platform/uinput/ScanCodes.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <memory>
#include <span>

namespace platform::uinput {

namespace {

using layout::Keysym;

struct PlacedKey {
    unsigned short key;
    BYTE vk;
};

// Named keys whose keysym is missing or elsewhere in xkb's PC keymaps: the
// number pad's decimal key (xkb also gives KP_Decimal to a keypad comma key
// PCs lack), and F13 to F24 (XF86 keysyms on Linux).
// clang-format off
constexpr PlacedKey kNamedPlaces[] = {
    {KEY_KPDOT, 0x6E}, {KEY_F13, 0x7C}, {KEY_F14, 0x7D}, {KEY_F15, 0x7E}, {KEY_F16, 0x7F},
    {KEY_F17, 0x80},   {KEY_F18, 0x81}, {KEY_F19, 0x82}, {KEY_F20, 0x83}, {KEY_F21, 0x84},
    {KEY_F22, 0x85},   {KEY_F23, 0x86}, {KEY_F24, 0x87},
};
// clang-format on

// Windows' German layout (KBDGR) where it differs: ^ is OEM_5, ß OEM_4,
// the accent key OEM_6, Ü OEM_1, Ö OEM_3, Ä OEM_7, # OEM_2.
// clang-format off
constexpr PlacedKey kGermanPlaces[] = {
    {KEY_GRAVE, 0xDC},      {KEY_MINUS, 0xDB},      {KEY_EQUAL, 0xDD},      {KEY_LEFTBRACE, 0xBA},
    {KEY_RIGHTBRACE, 0xBB}, {KEY_SEMICOLON, 0xC0},  {KEY_APOSTROPHE, 0xDE}, {KEY_BACKSLASH, 0xBF},
    {KEY_102ND, 0xE2},      {KEY_COMMA, 0xBC},      {KEY_DOT, 0xBE},        {KEY_SLASH, 0xBD},
};
// clang-format on

// The keys that have an AltGr level on Windows' German layout (none has a
// Shift+AltGr one). Ctrl+Alt is AltGr only on these, so Ctrl+Alt+T stays a
// shortcut although xkb's German has a character on AltGr+T.
// clang-format off
constexpr unsigned short kGermanAltGrKeys[] = {KEY_2, KEY_3, KEY_7,     KEY_8,     KEY_9,     KEY_0,
                                               KEY_MINUS, KEY_Q, KEY_E, KEY_RIGHTBRACE, KEY_102ND, KEY_M};
// clang-format on

struct KnownLayout {
    const char* name;  // as xkb's symbols name the group
    bool usPlaces;     // Windows' US layout places its keys; else `places`
    std::span<const PlacedKey> places;
    bool windowsAltGr;  // AltGr only on altGrKeys (none for an empty list); else wherever xkb has it
    std::span<const unsigned short> altGrKeys;
};
constexpr KnownLayout kKnownLayouts[] = {
    {"English (US)", true, {}, true, {}},
    {"German", false, kGermanPlaces, true, kGermanAltGrKeys},
    {"German (no dead keys)", false, kGermanPlaces, true, kGermanAltGrKeys},
};

constexpr int kStates[] = {0, 1, 6, 7};

struct StateFree {
    void operator()(xkb_state* s) const { xkb_state_unref(s); }
};
using StatePtr = std::unique_ptr<xkb_state, StateFree>;

unsigned short evdev(unsigned kc) { return static_cast<unsigned short>(kc - 8); }

// One group of an xkbcommon keymap, with no lock on, as the rules see it.
class XkbView final : public layout::KeymapView {
public:
    XkbView(xkb_keymap* keymap, unsigned group) : km_(keymap) {
        lo_ = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(km_), 9);
        hi_ = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(km_), kKeyCount + 7);
        const xkb_layout_index_t n = xkb_keymap_num_layouts(km_);
        group_ = n ? group % n : 0;
        if (n > 0)
            if (const char* name = xkb_keymap_layout_get_name(km_, group_)) name_ = name;
        for (const KnownLayout& k : kKnownLayouts)
            if (name_ == k.name) known_ = &k;
        plain_.reset(xkb_state_new(km_));
        xkb_state_update_mask(plain_.get(), 0, 0, 0, 0, 0, group_);
    }

    const std::string& name() const { return name_; }
    const KnownLayout* known() const { return known_; }

    // The states Windows' shift states stand for, with `altGr` as the AltGr key.
    void makeStates(xkb_keycode_t altGr) {
        const xkb_mod_index_t shiftIndex = xkb_keymap_mod_get_index(km_, XKB_MOD_NAME_SHIFT);
        const xkb_mod_mask_t shift = shiftIndex == XKB_MOD_INVALID ? 0 : (1u << shiftIndex);
        xkb_mod_mask_t level3 = 0;
        if (altGr) {
            StatePtr s(xkb_state_new(km_));
            xkb_state_update_mask(s.get(), 0, 0, 0, 0, 0, group_);
            xkb_state_update_key(s.get(), altGr, XKB_KEY_DOWN);
            level3 = xkb_state_serialize_mods(s.get(), XKB_STATE_MODS_DEPRESSED);
        }
        for (int i = 0; i < 4; ++i) {
            const int s = kStates[i];
            if ((s & 6) && !level3) continue;
            states_[i].reset(xkb_state_new(km_));
            xkb_state_update_mask(states_[i].get(), ((s & 1) ? shift : 0) | ((s & 6) ? level3 : 0), 0, 0, 0,
                                  0, group_);
        }
    }

    unsigned minKey() const override { return lo_; }
    unsigned maxKey() const override { return hi_; }

    // Every level of the key in the layout read (the key's own choice where
    // it has fewer layouts), whatever reaches it.
    int levels(unsigned kc) const override {
        const xkb_layout_index_t layout = layoutOf(kc);
        return layout == XKB_LAYOUT_INVALID
                   ? 0
                   : static_cast<int>(xkb_keymap_num_levels_for_key(km_, kc, layout));
    }

    Keysym sym(unsigned kc, int level) const override {
        const xkb_keysym_t* syms = nullptr;
        return xkb_keymap_key_get_syms_by_level(km_, kc, layoutOf(kc), static_cast<xkb_level_index_t>(level),
                                                &syms) == 1
                   ? syms[0]
                   : XKB_KEY_NoSymbol;
    }

    // None for AltGr where the layout has no AltGr, or Windows' layout of
    // that name none on this key.
    int stateOf(unsigned kc, int level) const override {
        const xkb_layout_index_t layout = layoutOf(kc);
        for (int i = 0; i < 4; ++i) {
            if (!states_[i] || (i >= 2 && !windowsAltGr(kc, i))) continue;
            if (xkb_state_key_get_level(states_[i].get(), kc, layout) ==
                static_cast<xkb_level_index_t>(level))
                return kStates[i];
        }
        return -1;
    }

    char32_t character(Keysym sym) const override { return xkb_keysym_to_utf32(sym); }

    const layout::Place* place(unsigned kc) const override {
        for (const layout::Place& p : layout::usPlaces())
            if (p.key + 8u == kc) return &p;
        return nullptr;
    }

private:
    xkb_layout_index_t layoutOf(unsigned kc) const {
        if (xkb_keymap_num_layouts_for_key(km_, kc) == 0) return XKB_LAYOUT_INVALID;
        return xkb_state_key_get_layout(plain_.get(), kc);
    }

    bool windowsAltGr(unsigned kc, int i) const {
        if (!known_ || !known_->windowsAltGr) return true;
        return i == 2 && std::find(known_->altGrKeys.begin(), known_->altGrKeys.end(), evdev(kc)) !=
                             known_->altGrKeys.end();
    }

    xkb_keymap* km_;
    xkb_layout_index_t group_ = 0;
    std::string name_;
    const KnownLayout* known_ = nullptr;
    xkb_keycode_t lo_, hi_;
    StatePtr plain_;  // the group read, no modifier
    StatePtr states_[4];
};

Layout read(xkb_keymap* keymap, unsigned group) {
    XkbView view(keymap, group);
    const unsigned altGr = layout::findLevel3(view, KEY_RIGHTALT + 8);
    view.makeStates(altGr);
    layout::LayoutRules rules(view);
    layout::KeyTable& t = rules.table();
    t.level3 = altGr;
    const auto inRange = [&](unsigned key) { return key + 8 >= view.minKey() && key + 8 <= view.maxKey(); };

    rules.nameNamedKeys();
    for (const PlacedKey& p : kNamedPlaces) {
        if (!inRange(p.key)) continue;
        if (const unsigned old = t.keyOfVk[p.vk]; old && t.vkOfKey[old] == p.vk) t.vkOfKey[old] = 0;
        rules.name(p.vk, p.key + 8u);
    }
    const auto place = [&](unsigned short key, BYTE vk) {
        if (inRange(key) && rules.hasCharacter(key + 8u)) rules.assign(key + 8u, vk);
    };
    if (view.known() && view.known()->usPlaces)
        for (const layout::Place& p : layout::usPlaces()) place(p.key, p.usVk);
    else if (view.known())
        for (const PlacedKey& p : view.known()->places) place(p.key, p.vk);
    rules.nameLetters();
    rules.nameDigits();
    for (unsigned kc = view.minKey(); kc <= view.maxKey(); ++kc) {
        switch (view.levels(kc) > 0 ? view.sym(kc, 0) : XKB_KEY_NoSymbol) {
            case XKB_KEY_plus: rules.assign(kc, 0xBB); break;
            case XKB_KEY_comma: rules.assign(kc, 0xBC); break;
            case XKB_KEY_minus: rules.assign(kc, 0xBD); break;
            case XKB_KEY_period: rules.assign(kc, 0xBE); break;
            default: break;
        }
    }
    // Keys a PC keyboard lacks get none: Windows would not know them.
    rules.nameTheRest([](unsigned kc) { return scanCodeOfKey(evdev(kc)) != 0; });
    rules.answerCharacters(layout::LayoutRules::Dead::Every);

    Layout out;
    out.name = view.name();
    out.scanOfChar = t.scanOfChar;
    for (int vk = 0; vk < 256; ++vk)
        if (t.keyOfVk[vk]) out.keyOfVk[vk] = evdev(t.keyOfVk[vk]);
    for (unsigned kc = view.minKey(); kc <= view.maxKey(); ++kc) {
        out.vkOfKey[evdev(kc)] = t.vkOfKey[kc];
        out.altGrKey[evdev(kc)] = t.altGrKey[kc];
    }
    if (t.level3) out.level3 = evdev(t.level3);
    for (const auto& [where, dead] : t.dead) out.dead[{evdev(where.first), where.second}] = dead.follow;
    return out;
}

}  // namespace

UINT Layout::scanCode(UINT vk) const { return vk < 256 && keyOfVk[vk] ? scanCodeOfKey(keyOfVk[vk]) : 0; }

Layout readLayout(xkb_keymap* keymap, unsigned group) { return read(keymap, group); }

}  // namespace platform::uinput
