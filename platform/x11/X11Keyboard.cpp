// Keyboard service through XTest: keys pressed in the X server's current
// layout, answered from that layout, and never left held down.
//
// Implements: keybd_event (virtual-key code to the key of the current layout;
// every call flushed, no round trip), VkKeyScanA for Windows-1252 characters
// (shift state 1 for the shifted level, 6 for the AltGr level, 7 for both),
// MapVirtualKeyA with the scan code of the key's place in the current layout
// (VK_Z is 0x15 on German, as on Windows), GetKeyState for
// the Caps/Num/Scroll Lock indicators and keys held down.
// A character that only a dead key gives (^ and ` on German) is typed as
// itself: the dead key's press goes to a spare key code lent that character.
// A Windows-1252 character the layout has no key for at all (é, € on US) is
// answered with a virtual-key code Windows leaves unassigned, whose press
// goes to a spare key code lent that character in the same way, on every
// level, so that Shift and Caps Lock leave it as it is. Both are lent when
// VkKeyScanA answers for them, before the script's first key, while spare
// codes are free. Clients read a changed mapping only when they look the key
// up, so a lent code keeps its character until a second after its last key:
// then it may be lent to another character, and at the keyboard's end it is
// given back. A new keymap (setxkbmap) takes the loan back; the next such
// character is lent a spare afresh, and only codes still mapped as we left
// them are given back.
// A guard process (KeyGuard.h) releases the keys and gives back the codes
// when the process ends without doing it.
// Cannot: type a control character the layout has no key for, or such a
// character on a server with no spare key code, or more distinct ones than
// Windows has unassigned virtual-key codes (-1); the scan code passed in is
// ignored;
// left and right modifiers are the same key; number-pad digits are the
// keypad keys, read by the server under its own Num Lock state.
#include "platform/x11/X11Keyboard.h"

#include "platform/Cp1252.h"
#include "platform/layout/LayoutRules.h"
#include "platform/layout/Modifiers.h"
#include "platform/x11/KeyGuard.h"
#include "platform/x11/KeysymUnicode.h"
#include "platform/x11/UsScanCodes.h"
#include "platform/x11/XConnection.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

namespace platform::x11 {

namespace {

using layout::Keysym;

// Windows names the punctuation keys layout by layout. These are the codes
// its US and German layouts give them, by the character on the key's
// unshifted level; a key that none of them names takes the US code of its place.
struct OemKey {
    KeySym sym;
    BYTE vk;
};
constexpr OemKey kOemKeys[] = {
    // Every layout.
    {XK_plus, 0xBB},
    {XK_comma, 0xBC},
    {XK_minus, 0xBD},
    {XK_period, 0xBE},
    {XK_less, 0xE2},
    // US.
    {XK_semicolon, 0xBA},
    {XK_equal, 0xBB},
    {XK_slash, 0xBF},
    {XK_grave, 0xC0},
    {XK_bracketleft, 0xDB},
    {XK_backslash, 0xDC},
    {XK_bracketright, 0xDD},
    {XK_apostrophe, 0xDE},
    // German (with and without dead keys).
    {XK_udiaeresis, 0xBA},
    {XK_numbersign, 0xBF},
    {XK_odiaeresis, 0xC0},
    {XK_ssharp, 0xDB},
    {XK_dead_circumflex, 0xDC},
    {XK_asciicircum, 0xDC},
    {XK_dead_acute, 0xDD},
    {XK_acute, 0xDD},
    {XK_adiaeresis, 0xDE},
};

// Codes Windows assigns to no key, for the characters no key types.
constexpr BYTE kCharVks[] = {0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D,
                             0x8E, 0x8F, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xB8, 0xB9,
                             0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
                             0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE8};

// How far behind the keys a client may read and still find a lent code as
// it was: the same for the loans given back at the end and for those lent
// again to another character (docs/design-notes.md).
constexpr std::chrono::milliseconds kClientLag{1000};

// The character on both levels of the type that Shift and Caps Lock both
// select, so that no client's case logic turns it into another: the core
// request with the keysym alone makes a letter its small form and its
// capital, and Caps Lock changes the case on a key whose type leaves Lock
// alone.
void mapLent(Display* dpy, KeyCode k, KeySym sym) {
    if (XkbDescPtr xkb = XkbGetMap(dpy, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd)) {
        int type = XkbAlphabeticIndex;
        XkbMapChangesRec changes{};
        KeySym* syms = nullptr;
        if (XkbChangeTypesOfKey(xkb, k, 1, XkbGroup1Mask, &type, &changes) == Success)
            syms = XkbResizeKeySyms(xkb, k, 2);
        bool sent = false;
        if (syms) {
            syms[0] = syms[1] = sym;
            changes.changed |= XkbKeySymsMask;
            changes.first_key_sym = k;
            changes.num_key_syms = 1;
            sent = XkbChangeMap(dpy, xkb, &changes);
        }
        XkbFreeKeyboard(xkb, 0, True);
        if (sent) return;
    }
    KeySym both[2] = {sym, sym};
    XChangeKeyboardMapping(dpy, k, 2, both, 1);
}

// Everything the backend needs from one layout, read once per change.
struct Layout {
    std::array<KeyCode, 256> keyOfVk{};
    std::array<BYTE, 256> scanOfVk{};     // MapVirtualKeyA where the place decides; 0: the US table's
    std::array<SHORT, 256> scanOfChar{};  // VkKeyScanA by Windows-1252 byte
    std::array<bool, 256> altGrKey{};     // AltGr changes what the key types
    KeyCode level3 = 0;                   // the AltGr key itself
    std::vector<KeyCode> spares;          // key codes with no symbols, to lend to characters no key types
    // By key and Windows shift state (0, 1, 6, 7): the character a dead key there types.
    std::map<std::pair<KeyCode, int>, KeySym> deadSpacing;
};

// The server's keymap in its current group, as the layout rules see it.
class ServerKeymap final : public layout::KeymapView {
public:
    // `lent`: spare key codes lent out now, which are no keys of the layout.
    ServerKeymap(Display* dpy, const std::vector<KeyCode>& lent) {
        xkb_ = XkbGetMap(dpy, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd);
        XkbStateRec state{};
        if (XkbGetState(dpy, XkbUseCoreKbd, &state) == Success) group_ = state.group;
        if (xkb_ && XkbGetNames(dpy, XkbKeyNamesMask, xkb_) != Success)
            XkbFreeNames(xkb_, XkbKeyNamesMask, True);
        for (KeyCode k : lent) spare_[k] = true;
        if (xkb_) findPlaces();
    }
    ~ServerKeymap() override {
        if (xkb_) XkbFreeKeyboard(xkb_, 0, True);
    }
    ServerKeymap(const ServerKeymap&) = delete;
    ServerKeymap& operator=(const ServerKeymap&) = delete;

    bool read() const { return xkb_; }

    // Every key code with no symbols, from the top of the range, after the lent ones.
    std::vector<KeyCode> spares(std::vector<KeyCode> lent) {
        for (int k = xkb_->max_key_code; k >= xkb_->min_key_code; --k) {
            bool empty = !spare_[k];
            for (int g = 0; g < XkbKeyNumGroups(xkb_, k) && empty; ++g)
                for (int l = 0; l < XkbKeyGroupWidth(xkb_, k, g) && empty; ++l)
                    empty = XkbKeySymEntry(xkb_, k, l, g) == NoSymbol;
            if (empty) {
                lent.push_back(static_cast<KeyCode>(k));
                spare_[k] = true;
            }
        }
        return lent;
    }

    // The right Alt key, where the server names its keys.
    unsigned rightAlt() const { return rightAlt_; }
    // The modifier AltGr sets: the one the server maps to a level-3 shift
    // key (the right Alt key itself is often in no modifier's map).
    void setLevel3(unsigned level3) {
        if (!level3) return;
        level3Mask_ = xkb_->map->modmap[level3];
        for (unsigned k = minKey(); k <= maxKey() && !level3Mask_; ++k)
            if (levels(k) > 0 && sym(k, 0) == XK_ISO_Level3_Shift) level3Mask_ = xkb_->map->modmap[k];
    }

    unsigned minKey() const override { return xkb_->min_key_code; }
    unsigned maxKey() const override { return xkb_->max_key_code; }

    int levels(unsigned k) const override {
        const int g = groupOf(k);
        return g < 0 ? 0 : XkbKeyGroupWidth(xkb_, k, g);
    }

    Keysym sym(unsigned k, int level) const override {
        if (spare_[k]) return NoSymbol;
        const int g = groupOf(k);
        if (g < 0 || level >= XkbKeyGroupWidth(xkb_, k, g)) return NoSymbol;
        return static_cast<Keysym>(XkbKeySymEntry(xkb_, k, level, g));
    }

    int stateOf(unsigned k, int level) const override {
        if (level == 0) return 0;
        const XkbKeyTypePtr type = XkbKeyKeyType(xkb_, k, groupOf(k));
        int best = -1;
        for (int i = 0; i < type->map_count; ++i) {
            const XkbKTMapEntryRec& e = type->map[i];
            if (!e.active || e.level != level) continue;
            int s = -1;
            if (e.mods.mask == ShiftMask)
                s = 1;
            else if (level3Mask_ && e.mods.mask == level3Mask_)
                s = 6;
            else if (level3Mask_ && e.mods.mask == (ShiftMask | level3Mask_))
                s = 7;
            if (s >= 0 && (best < 0 || s < best)) best = s;
        }
        return best;
    }

    char32_t character(Keysym sym) const override { return keysymToUtf32(sym); }

    const layout::Place* place(unsigned k) const override { return placeOf_[k]; }

private:
    int groupOf(int k) const {
        const int n = XkbKeyNumGroups(xkb_, k);
        if (n == 0) return -1;
        if (group_ < n) return group_;
        const unsigned char info = XkbKeyGroupInfo(xkb_, k);
        switch (XkbOutOfRangeGroupAction(info)) {
            case XkbClampIntoRange: return n - 1;
            case XkbRedirectIntoRange: {
                const int g = XkbOutOfRangeGroupNumber(info);
                return g < n ? g : 0;
            }
            default: return group_ % n;
        }
    }

    // Each key's place by its XKB name; by evdev key code where the server
    // names no keys.
    void findPlaces() {
        const bool named = xkb_->names && xkb_->names->keys;
        const auto nameOf = [](const char* n) {
            std::uint32_t v = 0;
            std::memcpy(&v, n, strnlen(n, XkbKeyNameLength));
            return v;
        };
        rightAlt_ = named ? 0 : 108;
        for (int k = xkb_->min_key_code; k <= xkb_->max_key_code; ++k) {
            const std::uint32_t name = named ? nameOf(xkb_->names->keys[k].name) : 0;
            if (named && name == nameOf("RALT")) rightAlt_ = static_cast<unsigned>(k);
            for (const layout::Place& p : layout::usPlaces())
                if (named ? name == nameOf(p.name) : k - 8 == p.key) placeOf_[k] = &p;
        }
    }

    XkbDescPtr xkb_ = nullptr;
    int group_ = 0;
    unsigned level3Mask_ = 0;
    unsigned rightAlt_ = 0;
    std::array<bool, 256> spare_{};
    std::array<const layout::Place*, 256> placeOf_{};
};

// Which key each virtual-key code presses: named keys by keysym; the rest as
// Windows names them: a letter key by its letter, digits by digit,
// punctuation by the character on the key, the others by their place on the
// US keyboard. Dead keys where a spare key code can stand in for them.
Layout readLayout(Display* dpy, const std::vector<KeyCode>& lent) {
    Layout out;
    out.scanOfChar.fill(-1);
    ServerKeymap keymap(dpy, lent);
    if (!keymap.read()) return out;
    const unsigned level3 = layout::findLevel3(keymap, keymap.rightAlt());
    keymap.setLevel3(level3);
    out.spares = keymap.spares(lent);

    layout::LayoutRules rules(keymap);
    layout::KeyTable& t = rules.table();
    t.level3 = level3;
    rules.nameNamedKeys();
    rules.nameLetters();
    rules.nameDigits();
    for (unsigned k = keymap.minKey(); k <= keymap.maxKey(); ++k) {
        if (t.vkOfKey[k] || rules.isKeypad(k)) continue;
        for (const OemKey& o : kOemKeys)
            if (keymap.sym(k, 0) == o.sym && rules.assign(k, o.vk)) break;
    }
    rules.nameTheRest([](unsigned) { return true; });
    using Dead = layout::LayoutRules::Dead;
    rules.answerCharacters(out.spares.empty() ? Dead::Skipped : Dead::Known);

    out.scanOfChar = t.scanOfChar;
    out.level3 = static_cast<KeyCode>(t.level3);
    for (int vk = 0; vk < 256; ++vk) {
        const unsigned k = t.keyOfVk[vk];
        out.keyOfVk[vk] = static_cast<KeyCode>(k);
        if (const layout::Place* p = k ? keymap.place(k) : nullptr)
            out.scanOfVk[vk] = static_cast<BYTE>(p->key);
    }
    for (unsigned k = keymap.minKey(); k <= keymap.maxKey(); ++k) out.altGrKey[k] = t.altGrKey[k];
    for (const auto& [where, dead] : t.dead)
        out.deadSpacing[{static_cast<KeyCode>(where.first), where.second}] = dead.spacing;
    return out;
}

class XTestKeyboard;
XTestKeyboard* g_batchedKeyboard = nullptr;
GuardPage* g_sharedGuardPage = nullptr;

class XTestKeyboard final : public Keyboard, private layout::KeyPresser {
public:
    XTestKeyboard(Display* dpy, int xtest, int xkbEvent, bool batched)
        : dpy_(dpy), xtest_(xtest), xkbEvent_(xkbEvent), batched_(batched) {
        if (batched_) g_batchedKeyboard = this;
        XkbSelectEvents(dpy_, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                        XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
        XkbSelectEventDetails(dpy_, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
        layout_ = readLayout(dpy_, {});
        lostId_ = onConnectionLost(dpy_, [this](const char* name) { releaseThrough(name); });
        guard_ = KeyGuard::start(DisplayString(dpy_));
        if (guard_) {
            page_ = &guard_->page();
            // Freed by the server with this connection: the guard's sign that
            // the connection is gone.
            const Window root = DefaultRootWindow(dpy_);
            page_->marker.store(static_cast<std::uint32_t>(
                XCreatePixmap(dpy_, root, 1, 1, DefaultDepth(dpy_, DefaultScreen(dpy_)))));
            XFlush(dpy_);
        }
    }

    ~XTestKeyboard() override {
        if (g_batchedKeyboard == this) g_batchedKeyboard = nullptr;
        if (g_sharedGuardPage == page_) g_sharedGuardPage = nullptr;
        forgetLostHandler(lostId_);
        if (lost_) return;
        for (auto it = held_.rbegin(); it != held_.rend(); ++it) fakeKey(dpy_, xtest_, *it, false);
        held_.clear();
        // Make sure the releases are handled even if the process ends right away.
        XSync(dpy_, False);
        for (auto& d : page_->down) d.store(0, std::memory_order_relaxed);
        if (!lent_.empty()) {
            // Clients look a key code up when they read the event, maybe well
            // after it was sent, and read in order: keep the loan a second
            // past the last key, so a client that lags behind the keys that
            // followed the lent one still finds its character.
            std::this_thread::sleep_until(lastPressOnLoan_ + kClientLag);
            giveBackSpares(dpy_);
            XSync(dpy_, False);
            for (auto& l : page_->lent) l.store(0, std::memory_order_relaxed);
        }
        if (guard_ && page_->marker.load()) XFreePixmap(dpy_, page_->marker.load());
        XFlush(dpy_);
    }

    GuardPage* guardPage() { return guard_ ? page_ : nullptr; }

    // Every stroke so far has left for the server.
    void flush() {
        XFlush(dpy_);
        settle();
        syncReleases();
    }

    void keybd_event(BYTE vk, BYTE, DWORD flags, ULONG_PTR) override {
        refresh();
        const bool down = !(flags & KEYEVENTF_KEYUP);
        if (!modifiers_.event(vk, down, modifierKeys(), *this)) key(vk, down);
        if (!batched_) flush();
    }

    SHORT VkKeyScanA(char ch) override {
        refresh();
        const auto b = static_cast<unsigned char>(ch);
        const SHORT answer = layout_.scanOfChar[b];
        if (answer == -1) return codeToLend(b);
        // A dead key's character is lent its code now too, for the reason codeToLend gives.
        const auto dead = layout_.deadSpacing.find({layout_.keyOfVk[LOBYTE(answer)], HIBYTE(answer)});
        if (dead != layout_.deadSpacing.end() && lend(dead->second, false) && !batched_) XFlush(dpy_);
        return answer;
    }

    // The scan code of the place where the layout has the key; keys that
    // name no character sit in the same place on every layout.
    UINT MapVirtualKeyA(UINT code, UINT mapType) override {
        if (mapType != MAPVK_VK_TO_VSC) return 0;
        refresh();
        return code < 256 && layout_.scanOfVk[code] ? layout_.scanOfVk[code] : usScanCode(code);
    }

    SHORT GetKeyState(int vk) override {
        if (vk < 0 || vk > 255) return 0;
        refresh();
        int result = 0;
        const char* indicator = vk == VK_CAPITAL   ? "Caps Lock"
                                : vk == VK_NUMLOCK ? "Num Lock"
                                : vk == VK_SCROLL  ? "Scroll Lock"
                                                   : nullptr;
        if (indicator) {
            Bool on = False;
            if (XkbGetNamedIndicator(dpy_, XInternAtom(dpy_, indicator, False), nullptr, &on, nullptr,
                                     nullptr) &&
                on)
                result |= 1;
        }
        const KeyCode k = layout_.keyOfVk[vk];
        char keys[32] = {};
        XQueryKeymap(dpy_, keys);
        // Held down: Windows sets the whole high byte.
        if (k && (keys[k / 8] & (1 << (k % 8)))) result |= 0xFF80;
        return static_cast<SHORT>(result);
    }

private:
    // Any key but Shift, Ctrl and Alt.
    void key(BYTE vk, bool down) {
        if (const auto c = charOfVk_.find(vk); c != charOfVk_.end()) {
            typeLent(vk, c->second, down);
            return;
        }
        const KeyCode k = layout_.keyOfVk[vk];
        if (!k) return;
        if (down) {
            modifiers_.beforeKey(layout_.altGrKey[k], modifierKeys(), *this);
            const int state = modifiers_.state();
            auto dead = layout_.deadSpacing.find({k, state});
            // A keymap loaded since the last look may have taken the lent code back.
            if (dead != layout_.deadSpacing.end() && !lent_.empty()) {
                refresh(true);
                dead = layout_.deadSpacing.find({k, state});
            }
            // The character itself, where the dead key would wait for the next one.
            const KeyCode spare = dead != layout_.deadSpacing.end() ? lend(dead->second) : 0;
            if (spare) pressedFor_[k] = spare;
            if (!lent_.empty()) lastPressOnLoan_ = std::chrono::steady_clock::now();
            if (spare)
                pressLent(spare);
            else
                press(k);
        } else if (const auto it = pressedFor_.find(k); it != pressedFor_.end()) {
            releaseLent(it->second);
            pressedFor_.erase(it);
        } else {
            release(k);
        }
    }

    // A layout change reaches us as an XKB event. Looking for one on the
    // socket costs several system calls, so that is done at most every 50 ms
    // (nobody changes layouts faster).
    void refresh(bool now = false) {
        const auto time = std::chrono::steady_clock::now();
        if (!now && time - lastLook_ < std::chrono::milliseconds(50)) return;
        lastLook_ = time;
        XEvent ev;
        bool changed = false;
        while (XCheckTypedEvent(dpy_, xkbEvent_, &ev)) changed = true;
        // Lending the spare key sends every client these; ours are of no use.
        while (XCheckTypedEvent(dpy_, MappingNotify, &ev)) {
        }
        if (changed) {
            forgetTakenLoans();
            std::vector<KeyCode> lent;
            for (const auto& [sym, key] : lent_) lent.push_back(key);
            layout_ = readLayout(dpy_, lent);
        }
    }

    // The virtual-key code of character b, which no key types, with a spare
    // key code lent it now if one is free; -1 for a control character, or
    // when the server has no spare key code at all. Lent when the script is
    // compiled, before its first key: an Xlib client that has looked up no
    // key yet when a mapping changes misses the changes after it. A character
    // that finds none free is lent one when it is typed.
    SHORT codeToLend(unsigned char b) {
        if (vkOfChar_[b]) return vkOfChar_[b];
        const char32_t c = platform::cp1252CodePoint(b);
        if (b < 0x20 || b == 0x7F || c == 0 || (c >= 0x80 && c < 0xA0)) return -1;
        const KeySym sym = keysymOfCp1252(b);
        if (sym == NoSymbol || layout_.spares.empty()) return -1;
        for (BYTE vk : kCharVks) {
            if (layout_.keyOfVk[vk] || charOfVk_.count(vk)) continue;
            if (lend(sym, false) && !batched_) XFlush(dpy_);
            charOfVk_[vk] = sym;
            vkOfChar_[b] = vk;
            return vk;
        }
        return -1;
    }

    void typeLent(BYTE vk, KeySym sym, bool down) {
        if (!down) {
            if (const auto it = pressedForChar_.find(vk); it != pressedForChar_.end()) {
                releaseLent(it->second);
                pressedForChar_.erase(it);
            }
            return;
        }
        // A keymap loaded since the last look may have taken the loan back.
        if (!lent_.empty()) refresh(true);
        const KeyCode spare = lend(sym);
        if (!spare) return;
        // A lent code has one level: Ctrl+Alt stay Ctrl+Alt on it.
        modifiers_.beforeKey(false, modifierKeys(), *this);
        pressedForChar_[vk] = spare;
        lastPressOnLoan_ = std::chrono::steady_clock::now();
        pressLent(spare);
    }

    // A new keymap rewrites every key code, the lent ones too: what it gave
    // another meaning is no longer ours to type with or to give back.
    void forgetTakenLoans() {
        for (auto it = lent_.begin(); it != lent_.end();) {
            if (stillLent(dpy_, it->second, it->first)) {
                ++it;
                continue;
            }
            page_->lent[it->second].store(0, std::memory_order_relaxed);
            it = lent_.erase(it);
        }
    }

    // The spare key code that types `sym`, lent now if it is not yet; 0 when
    // none is free and `reuse` is false, or when every one is held down.
    // With every spare lent, the loan whose last key left longest ago is
    // lent to `sym` instead, once no client can still be reading that key.
    KeyCode lend(KeySym sym, bool reuse = true) {
        if (const auto it = lent_.find(sym); it != lent_.end()) return it->second;
        KeyCode k = 0;
        for (KeyCode spare : layout_.spares) {
            bool taken = false;
            for (const auto& [s, key] : lent_) taken = taken || key == spare;
            if (!taken) {
                k = spare;
                break;
            }
        }
        if (!k) {
            if (!reuse) return 0;
            syncReleases();
            auto oldest = lent_.end();
            for (auto it = lent_.begin(); it != lent_.end(); ++it)
                if (!held(it->second) &&
                    (oldest == lent_.end() || reusableAt_[it->second] < reusableAt_[oldest->second]))
                    oldest = it;
            if (oldest == lent_.end()) return 0;
            k = oldest->second;
            // The strokes waiting in the buffer keep their time.
            XFlush(dpy_);
            std::this_thread::sleep_until(reusableAt_[k]);
            lent_.erase(oldest);
        }
        page_->lent[k].store(static_cast<std::uint32_t>(sym), std::memory_order_relaxed);
        mapLent(dpy_, k, sym);
        lent_[sym] = k;
        reusableAt_[k] = {};  // no key of it has left yet
        return k;
    }

    // A lent code is in use from its press until the server has its release.
    void pressLent(KeyCode k) {
        reusableAt_[k] = std::chrono::steady_clock::time_point::max();
        press(k);
    }

    void releaseLent(KeyCode k) {
        release(k);
        releasedLent_.push_back(k);
    }

    // A round trip proves the server has sent the clients the releases of
    // lent codes: from then on they have kClientLag to read them.
    void syncReleases() {
        if (releasedLent_.empty()) return;
        XSync(dpy_, False);
        const auto at = std::chrono::steady_clock::now() + kClientLag;
        for (KeyCode k : releasedLent_)
            if (!held(k)) reusableAt_[k] = at;
        releasedLent_.clear();
    }

    void giveBackSpares(Display* dpy) {
        for (const auto& [sym, key] : lent_) {
            if (!stillLent(dpy, key, sym)) continue;
            KeySym none = NoSymbol;
            XChangeKeyboardMapping(dpy, key, 1, &none, 1);
        }
        lent_.clear();
    }

    bool held(unsigned k) const override { return std::find(held_.begin(), held_.end(), k) != held_.end(); }

    void press(unsigned key) override {
        const auto k = static_cast<KeyCode>(key);
        page_->down[k].store(1, std::memory_order_relaxed);
        fakeKey(dpy_, xtest_, k, true);
        if (!held(k)) held_.push_back(k);
    }

    // Only keys we pressed: a key the user holds is the user's.
    void release(unsigned key) override {
        const auto k = static_cast<KeyCode>(key);
        if (!held(k)) return;
        fakeKey(dpy_, xtest_, k, false);
        held_.erase(std::find(held_.begin(), held_.end(), k));
        // Still ours for the guard until the release has left the buffer.
        leaving_.push_back(k);
    }

    void settle() {
        for (KeyCode k : leaving_)
            if (!held(k)) page_->down[k].store(0, std::memory_order_relaxed);
        leaving_.clear();
    }

    layout::ModifierKeys modifierKeys() const {
        return {layout_.keyOfVk[VK_SHIFT], layout_.keyOfVk[VK_CONTROL], layout_.keyOfVk[VK_MENU],
                layout_.level3};
    }

    // The connection is gone: release through a new one, when the server is
    // still there to listen.
    void releaseThrough(const char* name) {
        lost_ = true;
        if (held_.empty() && lent_.empty()) return;
        if (Display* d = XOpenDisplay(name)) {
            for (KeyCode k : held_) page_->down[k].store(1, std::memory_order_relaxed);
            releaseForGone(d, *page_, 0);
            XCloseDisplay(d);
            page_->finished.store(1);
        }
        held_.clear();
        lent_.clear();
    }

    Display* dpy_;
    int xtest_;
    int xkbEvent_;
    bool batched_;
    std::chrono::steady_clock::time_point lastLook_{};
    std::chrono::steady_clock::time_point lastPressOnLoan_{};  // the last key pressed while a code was lent
    std::unique_ptr<KeyGuard> guard_;
    GuardPage unguarded_{};  // written to when no guard runs
    GuardPage* page_ = &unguarded_;
    std::vector<KeyCode> leaving_;  // released since the last flush
    int lostId_ = 0;
    bool lost_ = false;
    Layout layout_;
    layout::Modifiers modifiers_;
    std::vector<KeyCode> held_;       // in the order pressed
    std::map<KeySym, KeyCode> lent_;  // spare key codes lent, by the character they type
    // By lent key code: when it may be lent to another character.
    std::array<std::chrono::steady_clock::time_point, 256> reusableAt_{};
    std::vector<KeyCode> releasedLent_;       // lent codes released since the last round trip
    std::map<KeyCode, KeyCode> pressedFor_;   // a dead key held down, and the spare pressed for it
    std::map<BYTE, KeyCode> pressedForChar_;  // the same by the virtual-key code of a character no key types
    std::map<BYTE, KeySym> charOfVk_;         // the virtual-key codes of characters no key types
    std::array<BYTE, 256> vkOfChar_{};        // by Windows-1252 byte; 0 where none was taken
};

std::unique_ptr<Keyboard> createKeyboard(Display* dpy, bool batched) {
    if (!dpy) return nullptr;
    const int xtest = xtestOpcode(dpy);
    if (!xtest) {
        std::fprintf(stderr, "%s: the X server %s has no XTEST extension, so keys cannot be typed into it\n",
                     program_invocation_short_name, DisplayString(dpy));
        return nullptr;
    }
    int opcode, xkbEvent, xkbError;
    int major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(dpy, &opcode, &xkbEvent, &xkbError, &major, &minor)) {
        std::fprintf(stderr, "%s: the X server %s has no XKEYBOARD extension, so its layout cannot be read\n",
                     program_invocation_short_name, DisplayString(dpy));
        return nullptr;
    }
    return std::make_unique<XTestKeyboard>(dpy, xtest, xkbEvent, batched);
}

}  // namespace

std::unique_ptr<Keyboard> createKeyboard(Display* dpy) { return createKeyboard(dpy, false); }

std::unique_ptr<Keyboard> createKeyboard(bool batched) {
    auto keyboard = createKeyboard(display(), batched);
    if (keyboard) g_sharedGuardPage = static_cast<XTestKeyboard*>(keyboard.get())->guardPage();
    return keyboard;
}

GuardPage* keyboardGuardPage() { return g_sharedGuardPage; }

void flushKeys() {
    if (g_batchedKeyboard) g_batchedKeyboard->flush();
}

}  // namespace platform::x11
