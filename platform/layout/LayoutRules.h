// The rules that give a layout's keys Windows' names and answer Windows'
// questions about it (VkKeyScanA), worked over a small view of a keymap so
// that the X server's keymap and an xkbcommon one are read alike.
#pragma once

#include "platform/layout/WindowsKeys.h"

#include <array>
#include <map>
#include <utility>
#include <vector>

namespace platform::layout {

// One group of a keymap. Keys are numbered as XKB numbers them.
class KeymapView {
public:
    virtual ~KeymapView() = default;
    virtual unsigned minKey() const = 0;
    virtual unsigned maxKey() const = 0;
    // How many levels the key has in the group read; 0 for none.
    virtual int levels(unsigned key) const = 0;
    virtual Keysym sym(unsigned key, int level) const = 0;
    // The Windows shift state that reaches `level` of the key: 0, 1 (Shift),
    // 6 (AltGr), 7 (Shift and AltGr); -1 when only other modifiers do.
    virtual int stateOf(unsigned key, int level) const = 0;
    // The character keysym `sym` types; 0 for none.
    virtual char32_t character(Keysym sym) const = 0;
    // The PC key at the key's place; null for keys elsewhere.
    virtual const Place* place(unsigned key) const = 0;
};

// What the rules found, by XKB key code.
struct KeyTable {
    std::array<unsigned, 256> keyOfVk{};  // the key each virtual-key code presses; 0 for none
    std::vector<BYTE> vkOfKey;
    std::array<SHORT, 256> scanOfChar{};  // VkKeyScanA by Windows-1252 byte
    std::vector<bool> altGrKey;           // AltGr changes what the key types
    unsigned level3 = 0;                  // the AltGr key
    // By key and Windows shift state (0, 1, 6, 7): the dead key there.
    std::map<std::pair<unsigned, int>, DeadKey> dead;
};

// The AltGr key: the right Alt key's place where it is AltGr, as on a PC
// keyboard, else the first key that is.
unsigned findLevel3(const KeymapView& view, unsigned rightAlt);

class LayoutRules {
public:
    explicit LayoutRules(const KeymapView& view);

    KeyTable& table() { return t_; }
    bool isKeypad(unsigned key) const { return keypad_[key]; }
    bool hasCharacter(unsigned key) const { return character_[key]; }

    // Both free: the key takes the code.
    bool assign(unsigned key, BYTE vk);
    void assignSpare(unsigned key);
    // A key that carries no character presses `vk` wherever it is; the key
    // answers to the first code that named it.
    void name(BYTE vk, unsigned key);

    // The naming rules, in the order they are applied: the keys that carry
    // no character, by keysym (the lowest key with it on its first level,
    // else on any other); letter keys by their letter (z and y swap on
    // German); digit keys by digit.
    void nameNamedKeys();
    void nameLetters();
    void nameDigits();
    // The keys still unnamed that have a character, outside the number pad:
    // by the US code of their place, else, like those that `others` allows,
    // with a spare code.
    template <class Others>
    void nameTheRest(Others others) {
        for (unsigned k = lo_; k <= hi_; ++k)
            if (const Place* p = view_.place(k); p && unnamed(k) && !assign(k, p->usVk)) assignSpare(k);
        for (unsigned k = lo_; k <= hi_; ++k)
            if (unnamed(k) && others(k)) assignSpare(k);
    }
    bool unnamed(unsigned key) const { return !t_.vkOfKey[key] && character_[key] && !keypad_[key]; }

    // Which dead keys a keyboard can type its own character with.
    enum class Dead { Skipped, Known, Every };
    // VkKeyScanA: the first key, in key order, and the fewest modifiers on
    // it that type each character; the number pad only types what the main
    // block cannot. Then the dead keys, the fewest modifiers first; control
    // characters as Windows gives them.
    void answerCharacters(Dead dead);

private:
    void answerDeadKeys(Dead dead);
    Keysym symReachedBy(unsigned key, int state) const;

    const KeymapView& view_;
    unsigned lo_, hi_;
    KeyTable t_;
    std::vector<bool> keypad_, character_;
};

}  // namespace platform::layout
