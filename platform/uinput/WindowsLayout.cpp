// The rules follow Windows: keys that carry no character by what they do; a
// letter key by its letter (z and y swap on German), digits by digit, the
// + , - . keys by their character, and the rest by their place, on the
// layouts we know (US, German) as Windows' own layout of that name places
// them, elsewhere as the US layout does. Scan codes come from the key's
// place, so German's VK_Z gives 0x15, the code of the key it sits on.
#include "platform/uinput/WindowsLayout.h"

#include "platform/Cp1252.h"
#include "platform/Keyboard.h"
#include "platform/uinput/ScanCodes.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

namespace platform::uinput {

namespace {

constexpr BYTE VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4,
               VK_RMENU = 0xA5;

struct NamedKey {
    BYTE vk;
    xkb_keysym_t sym;
};
// clang-format off
constexpr NamedKey kNamedKeys[] = {
    {VK_BACK, XKB_KEY_BackSpace},   {VK_TAB, XKB_KEY_Tab},          {0x0C, XKB_KEY_KP_Begin},
    {VK_RETURN, XKB_KEY_Return},    {VK_SHIFT, XKB_KEY_Shift_L},    {VK_CONTROL, XKB_KEY_Control_L},
    {VK_MENU, XKB_KEY_Alt_L},       {VK_PAUSE, XKB_KEY_Pause},      {VK_CAPITAL, XKB_KEY_Caps_Lock},
    {VK_ESCAPE, XKB_KEY_Escape},    {VK_SPACE, XKB_KEY_space},      {VK_PRIOR, XKB_KEY_Prior},
    {VK_NEXT, XKB_KEY_Next},        {VK_END, XKB_KEY_End},          {VK_HOME, XKB_KEY_Home},
    {VK_LEFT, XKB_KEY_Left},        {VK_UP, XKB_KEY_Up},            {VK_RIGHT, XKB_KEY_Right},
    {VK_DOWN, XKB_KEY_Down},        {0x29, XKB_KEY_Select},         {0x2A, XKB_KEY_Print},
    {0x2B, XKB_KEY_Execute},        {VK_SNAPSHOT, XKB_KEY_Print},   {VK_INSERT, XKB_KEY_Insert},
    {VK_DELETE, XKB_KEY_Delete},    {0x2F, XKB_KEY_Help},           {VK_LWIN, XKB_KEY_Super_L},
    {VK_RWIN, XKB_KEY_Super_R},     {VK_APPS, XKB_KEY_Menu},        {0x60, XKB_KEY_KP_0},
    {0x61, XKB_KEY_KP_1},           {0x62, XKB_KEY_KP_2},           {0x63, XKB_KEY_KP_3},
    {0x64, XKB_KEY_KP_4},           {0x65, XKB_KEY_KP_5},           {0x66, XKB_KEY_KP_6},
    {0x67, XKB_KEY_KP_7},           {0x68, XKB_KEY_KP_8},           {0x69, XKB_KEY_KP_9},
    {0x6A, XKB_KEY_KP_Multiply},    {0x6B, XKB_KEY_KP_Add},         {0x6C, XKB_KEY_KP_Separator},
    {0x6D, XKB_KEY_KP_Subtract},    {0x6E, XKB_KEY_KP_Decimal},     {0x6F, XKB_KEY_KP_Divide},
    {0x70, XKB_KEY_F1},             {0x71, XKB_KEY_F2},             {0x72, XKB_KEY_F3},
    {0x73, XKB_KEY_F4},             {0x74, XKB_KEY_F5},             {0x75, XKB_KEY_F6},
    {0x76, XKB_KEY_F7},             {0x77, XKB_KEY_F8},             {0x78, XKB_KEY_F9},
    {0x79, XKB_KEY_F10},            {0x7A, XKB_KEY_F11},            {0x7B, XKB_KEY_F12},
    {0x7C, XKB_KEY_F13},            {0x7D, XKB_KEY_F14},            {0x7E, XKB_KEY_F15},
    {0x7F, XKB_KEY_F16},            {0x80, XKB_KEY_F17},            {0x81, XKB_KEY_F18},
    {0x82, XKB_KEY_F19},            {0x83, XKB_KEY_F20},            {0x84, XKB_KEY_F21},
    {0x85, XKB_KEY_F22},            {0x86, XKB_KEY_F23},            {0x87, XKB_KEY_F24},
    {VK_NUMLOCK, XKB_KEY_Num_Lock}, {VK_SCROLL, XKB_KEY_Scroll_Lock}, {VK_LSHIFT, XKB_KEY_Shift_L},
    {VK_RSHIFT, XKB_KEY_Shift_R},   {VK_LCONTROL, XKB_KEY_Control_L}, {VK_RCONTROL, XKB_KEY_Control_R},
    {VK_LMENU, XKB_KEY_Alt_L},      {VK_RMENU, XKB_KEY_Alt_R},
};
// clang-format on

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

// Windows' US layout: the code of the key at each place that its character
// does not name. Also the fallback for layouts we do not know.
// clang-format off
constexpr PlacedKey kUsPlaces[] = {
    {KEY_1, '1'},         {KEY_2, '2'},          {KEY_3, '3'},          {KEY_4, '4'},         {KEY_5, '5'},
    {KEY_6, '6'},         {KEY_7, '7'},          {KEY_8, '8'},          {KEY_9, '9'},         {KEY_0, '0'},
    {KEY_MINUS, 0xBD},    {KEY_EQUAL, 0xBB},     {KEY_Q, 'Q'},          {KEY_W, 'W'},         {KEY_E, 'E'},
    {KEY_R, 'R'},         {KEY_T, 'T'},          {KEY_Y, 'Y'},          {KEY_U, 'U'},         {KEY_I, 'I'},
    {KEY_O, 'O'},         {KEY_P, 'P'},          {KEY_LEFTBRACE, 0xDB}, {KEY_RIGHTBRACE, 0xDD}, {KEY_A, 'A'},
    {KEY_S, 'S'},         {KEY_D, 'D'},          {KEY_F, 'F'},          {KEY_G, 'G'},         {KEY_H, 'H'},
    {KEY_J, 'J'},         {KEY_K, 'K'},          {KEY_L, 'L'},          {KEY_SEMICOLON, 0xBA}, {KEY_APOSTROPHE, 0xDE},
    {KEY_GRAVE, 0xC0},    {KEY_BACKSLASH, 0xDC}, {KEY_Z, 'Z'},          {KEY_X, 'X'},         {KEY_C, 'C'},
    {KEY_V, 'V'},         {KEY_B, 'B'},          {KEY_N, 'N'},          {KEY_M, 'M'},         {KEY_COMMA, 0xBC},
    {KEY_DOT, 0xBE},      {KEY_SLASH, 0xBF},     {KEY_102ND, 0xE2},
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
    const PlacedKey* places;
    std::size_t count;
    bool windowsAltGr;  // AltGr only on altGrKeys (none for an empty list); else wherever xkb has it
    std::span<const unsigned short> altGrKeys;
};
constexpr KnownLayout kKnownLayouts[] = {
    {"English (US)", kUsPlaces, std::size(kUsPlaces), true, {}},
    {"German", kGermanPlaces, std::size(kGermanPlaces), true, kGermanAltGrKeys},
    {"German (no dead keys)", kGermanPlaces, std::size(kGermanPlaces), true, kGermanAltGrKeys},
};

// Codes Windows leaves to keyboard makers: for keys that the rules above
// cannot name without a clash.
// clang-format off
constexpr BYTE kSpareVks[] = {0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
                              0xE1, 0xE2, 0xE3, 0xE4, 0xE6, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
                              0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0x92, 0x93, 0x94, 0x95, 0x96};
// clang-format on

// A key that types NUL types no character.
int cp1252Byte(char32_t c) { return c == 0 ? -1 : platform::cp1252Byte(c); }

// What a dead key types when it is finished on its own: the compose tables
// give ^ ` ~ for the dead key and space, but ' and " for acute and
// diaeresis and space, so those two take the dead key twice.
struct DeadKey {
    xkb_keysym_t dead;
    char32_t character;
    DeadFollow follow;
};
// clang-format off
constexpr DeadKey kDeadKeys[] = {
    {XKB_KEY_dead_grave, U'`', DeadFollow::Space},      {XKB_KEY_dead_circumflex, U'^', DeadFollow::Space},
    {XKB_KEY_dead_tilde, U'~', DeadFollow::Space},      {XKB_KEY_dead_macron, U'\u00AF', DeadFollow::Space},
    {XKB_KEY_dead_cedilla, U'\u00B8', DeadFollow::Space}, {XKB_KEY_dead_acute, U'\u00B4', DeadFollow::Again},
    {XKB_KEY_dead_diaeresis, U'\u00A8', DeadFollow::Again},
};
// clang-format on

const DeadKey* deadKey(xkb_keysym_t sym) {
    for (const DeadKey& d : kDeadKeys)
        if (d.dead == sym) return &d;
    return nullptr;
}

bool isDeadSym(xkb_keysym_t sym) { return sym >= XKB_KEY_dead_grave && sym <= XKB_KEY_dead_greek; }

constexpr int kStates[] = {0, 1, 6, 7};

struct StateFree {
    void operator()(xkb_state* s) const { xkb_state_unref(s); }
};
using StatePtr = std::unique_ptr<xkb_state, StateFree>;

class Reader {
public:
    Reader(xkb_keymap* keymap, unsigned group) : km_(keymap) {
        lo_ = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(km_), 9);
        hi_ = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(km_), kKeyCount + 7);
        const xkb_layout_index_t n = xkb_keymap_num_layouts(km_);
        group_ = n ? group % n : 0;
    }

    Layout read() {
        Layout out;
        out.scanOfChar.fill(-1);
        if (xkb_keymap_num_layouts(km_) > 0)
            if (const char* name = xkb_keymap_layout_get_name(km_, group_)) out.name = name;
        for (const KnownLayout& k : kKnownLayouts)
            if (out.name == k.name) known_ = &k;
        makeStates(out);
        nameKeys(out);
        answerCharacters(out);
        return out;
    }

private:
    static unsigned short evdev(xkb_keycode_t kc) { return static_cast<unsigned short>(kc - 8); }

    void makeStates(Layout& out) {
        const xkb_mod_index_t shiftIndex = xkb_keymap_mod_get_index(km_, XKB_MOD_NAME_SHIFT);
        const xkb_mod_mask_t shift = shiftIndex == XKB_MOD_INVALID ? 0 : (1u << shiftIndex);
        xkb_mod_mask_t level3 = 0;
        plain_.reset(xkb_state_new(km_));
        xkb_state_update_mask(plain_.get(), 0, 0, 0, 0, 0, group_);
        xkb_state* plain = plain_.get();
        // Right Alt where it is AltGr, as on a PC keyboard; else the first such key.
        xkb_keycode_t altGr = 0;
        for (xkb_keycode_t kc = lo_; kc <= hi_; ++kc)
            if (symOf(plain, kc) == XKB_KEY_ISO_Level3_Shift && (!altGr || kc == KEY_RIGHTALT + 8))
                altGr = kc;
        if (altGr) {
            StatePtr s(xkb_state_new(km_));
            xkb_state_update_mask(s.get(), 0, 0, 0, 0, 0, group_);
            xkb_state_update_key(s.get(), altGr, XKB_KEY_DOWN);
            level3 = xkb_state_serialize_mods(s.get(), XKB_STATE_MODS_DEPRESSED);
            out.level3 = evdev(altGr);
        }
        for (int i = 0; i < 4; ++i) {
            const int s = kStates[i];
            if ((s & 6) && !level3) continue;
            states_[i].reset(xkb_state_new(km_));
            xkb_state_update_mask(states_[i].get(), ((s & 1) ? shift : 0) | ((s & 6) ? level3 : 0), 0, 0, 0,
                                  0, group_);
        }
    }

    static xkb_keysym_t symOf(xkb_state* st, xkb_keycode_t kc) {
        const xkb_keysym_t* syms = nullptr;
        return xkb_state_key_get_syms(st, kc, &syms) == 1 ? syms[0] : XKB_KEY_NoSymbol;
    }

    // The symbol under Windows shift state kStates[i]; none where the layout
    // has no AltGr, or Windows' layout of that name none on this key.
    xkb_keysym_t sym(xkb_keycode_t kc, int i) const {
        if (!states_[i]) return XKB_KEY_NoSymbol;
        if (i >= 2 && known_ && known_->windowsAltGr &&
            (i == 3 || std::find(known_->altGrKeys.begin(), known_->altGrKeys.end(), evdev(kc)) ==
                           known_->altGrKeys.end()))
            return XKB_KEY_NoSymbol;
        return symOf(states_[i].get(), kc);
    }

    // Every level of the key in the layout read (the key's own choice where
    // it has fewer layouts), whatever reaches it.
    template <class F>
    void forEachLevel(xkb_keycode_t kc, F f) const {
        if (xkb_keymap_num_layouts_for_key(km_, kc) == 0) return;
        const xkb_layout_index_t layout = xkb_state_key_get_layout(plain_.get(), kc);
        if (layout == XKB_LAYOUT_INVALID) return;
        const xkb_level_index_t n = xkb_keymap_num_levels_for_key(km_, kc, layout);
        for (xkb_level_index_t l = 0; l < n; ++l) {
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(km_, kc, layout, l, &syms) == 1) f(l, syms[0]);
        }
    }

    bool isKeypad(xkb_keycode_t kc) const {
        bool keypad = false;
        forEachLevel(kc, [&](xkb_level_index_t, xkb_keysym_t s) {
            keypad = keypad || (s >= XKB_KEY_KP_Space && s <= XKB_KEY_KP_Equal);
        });
        return keypad;
    }

    // A printable character: Linefeed and friends are no character keys.
    bool hasCharacter(xkb_keycode_t kc) const {
        bool found = false;
        forEachLevel(kc, [&](xkb_level_index_t, xkb_keysym_t s) {
            const char32_t c = xkb_keysym_to_utf32(s);
            found = found || (c >= 0x20 && c != 0x7F) || isDeadSym(s);
        });
        return found;
    }

    bool assign(Layout& out, xkb_keycode_t kc, BYTE vk) {
        if (out.vkOfKey[evdev(kc)] || out.keyOfVk[vk]) return false;
        out.vkOfKey[evdev(kc)] = vk;
        out.keyOfVk[vk] = evdev(kc);
        return true;
    }

    void assignSpare(Layout& out, xkb_keycode_t kc) {
        for (BYTE vk : kSpareVks)
            if (assign(out, kc, vk)) return;
    }

    bool inRange(unsigned key) const { return key + 8 >= lo_ && key + 8 <= hi_; }

    void nameKeys(Layout& out) {
        for (const NamedKey& n : kNamedKeys) {
            xkb_keycode_t found = 0;
            for (xkb_keycode_t kc = lo_; kc <= hi_ && !found; ++kc)
                if (sym(kc, 0) == n.sym) found = kc;
            for (xkb_keycode_t kc = lo_; kc <= hi_ && !found; ++kc)
                forEachLevel(kc, [&](xkb_level_index_t l, xkb_keysym_t s) {
                    if (l > 0 && s == n.sym && !found) found = kc;
                });
            if (!found) continue;
            out.keyOfVk[n.vk] = evdev(found);
            if (!out.vkOfKey[evdev(found)]) out.vkOfKey[evdev(found)] = n.vk;
        }
        for (const PlacedKey& p : kNamedPlaces) {
            if (!inRange(p.key)) continue;
            if (const unsigned short old = out.keyOfVk[p.vk]; old && out.vkOfKey[old] == p.vk)
                out.vkOfKey[old] = 0;
            out.keyOfVk[p.vk] = p.key;
            if (!out.vkOfKey[p.key]) out.vkOfKey[p.key] = p.vk;
        }
        for (std::size_t i = 0; known_ && i < known_->count; ++i) {
            const PlacedKey& p = known_->places[i];
            if (inRange(p.key) && hasCharacter(p.key + 8)) assign(out, p.key + 8, p.vk);
        }
        for (xkb_keycode_t kc = lo_; kc <= hi_; ++kc) {
            const xkb_keysym_t s0 = sym(kc, 0);
            if (s0 >= XKB_KEY_a && s0 <= XKB_KEY_z)
                assign(out, kc, static_cast<BYTE>('A' + (s0 - XKB_KEY_a)));
        }
        for (xkb_keycode_t kc = lo_; kc <= hi_; ++kc) {
            if (isKeypad(kc)) continue;
            for (int i = 0; i < 2; ++i) {
                const xkb_keysym_t s = sym(kc, i);
                if (s >= XKB_KEY_0 && s <= XKB_KEY_9 &&
                    assign(out, kc, static_cast<BYTE>('0' + (s - XKB_KEY_0))))
                    break;
            }
        }
        for (xkb_keycode_t kc = lo_; kc <= hi_; ++kc) {
            switch (sym(kc, 0)) {
                case XKB_KEY_plus: assign(out, kc, 0xBB); break;
                case XKB_KEY_comma: assign(out, kc, 0xBC); break;
                case XKB_KEY_minus: assign(out, kc, 0xBD); break;
                case XKB_KEY_period: assign(out, kc, 0xBE); break;
                default: break;
            }
        }
        for (const PlacedKey& p : kUsPlaces) {
            const xkb_keycode_t kc = p.key + 8;
            if (inRange(p.key) && !out.vkOfKey[p.key] && hasCharacter(kc) && !isKeypad(kc) &&
                !assign(out, kc, p.vk))
                assignSpare(out, kc);
        }
        // Keys a PC keyboard lacks get none: Windows would not know them.
        for (xkb_keycode_t kc = lo_; kc <= hi_; ++kc)
            if (!out.vkOfKey[evdev(kc)] && scanCodeOfKey(evdev(kc)) && hasCharacter(kc) && !isKeypad(kc))
                assignSpare(out, kc);
    }

    // The first key, in key order, and the fewest modifiers on it that type
    // each character; the number pad only types what the main block cannot.
    void answerCharacters(Layout& out) {
        for (int pass = 0; pass < 2; ++pass)
            for (xkb_keycode_t kc = lo_; kc <= hi_; ++kc) {
                const BYTE vk = out.vkOfKey[evdev(kc)];
                if (!vk || isKeypad(kc) != (pass == 1)) continue;
                for (int i = 0; i < 4; ++i) {
                    const xkb_keysym_t s = sym(kc, i);
                    if (s == XKB_KEY_NoSymbol) continue;
                    if (i >= 2 && s != sym(kc, i - 2)) out.altGrKey[evdev(kc)] = true;
                    // Delete is Ctrl+Backspace on Windows, not the Delete key.
                    const int b = s == XKB_KEY_Delete ? -1 : cp1252Byte(xkb_keysym_to_utf32(s));
                    if (b > 0 && out.scanOfChar[b] == -1)
                        out.scanOfChar[b] = static_cast<SHORT>((kStates[i] << 8) | vk);
                }
            }
        // Dead keys; the fewest modifiers first (^ on German is the key left
        // of 1, not AltGr with another key).
        for (int i = 0; i < 4; ++i)
            for (xkb_keycode_t kc = lo_; kc <= hi_; ++kc) {
                const BYTE vk = out.vkOfKey[evdev(kc)];
                const xkb_keysym_t s = sym(kc, i);
                if (!vk || !isDeadSym(s)) continue;
                const DeadKey* d = deadKey(s);
                out.dead[{evdev(kc), kStates[i]}] = d ? d->follow : DeadFollow::Space;
                const int b = d ? cp1252Byte(d->character) : -1;
                if (b > 0 && out.scanOfChar[b] == -1)
                    out.scanOfChar[b] = static_cast<SHORT>((kStates[i] << 8) | vk);
            }
        // A layout with nothing on AltGr has no AltGr key to press.
        if (std::find(out.altGrKey.begin(), out.altGrKey.end(), true) == out.altGrKey.end()) out.level3 = 0;
        // Control characters as Windows gives them: Ctrl with Enter, a letter or Backspace.
        if (out.scanOfChar['\n'] == -1 && out.keyOfVk[VK_RETURN]) out.scanOfChar['\n'] = 0x0200 | VK_RETURN;
        if (out.scanOfChar[0x7F] == -1 && out.keyOfVk[VK_BACK]) out.scanOfChar[0x7F] = 0x0200 | VK_BACK;
        for (int c = 1; c <= 0x1A; ++c)
            if (out.scanOfChar[c] == -1 && out.keyOfVk['A' + c - 1])
                out.scanOfChar[c] = static_cast<SHORT>(0x0200 | ('A' + c - 1));
    }

    xkb_keymap* km_;
    xkb_layout_index_t group_ = 0;
    StatePtr plain_;  // the group read, no modifier
    const KnownLayout* known_ = nullptr;
    xkb_keycode_t lo_, hi_;
    StatePtr states_[4];
};

}  // namespace

UINT Layout::scanCode(UINT vk) const { return vk < 256 && keyOfVk[vk] ? scanCodeOfKey(keyOfVk[vk]) : 0; }

Layout readLayout(xkb_keymap* keymap, unsigned group) { return Reader(keymap, group).read(); }

}  // namespace platform::uinput
