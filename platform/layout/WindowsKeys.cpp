/*
 * Holds the fixed tables that LayoutRules names keys with and answers VkKeyScanA from, each read
 * through a small function so callers see a span or a lookup and never the arrays. The named keys
 * pair a virtual-key code with the keysym that marks it. The spare codes serve keys that clash,
 * and the US places tie an XKB key name and an evdev code to the US layout's code. The dead-key
 * table says what each known dead key types alone and how. Nothing here holds state, so the
 * functions can be called in any order.
 */
#include "platform/layout/WindowsKeys.h"

#include "platform/Cp1252.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

namespace platform::layout {

namespace {

// Keys that carry no character: Windows names them by what they do, XKB by
// their keysym, and both are the same on every layout. VK_CLEAR is what the
// number pad's 5 gives with Num Lock off, which XKB calls KP_Begin.
// clang-format off
constexpr NamedKey kNamedKeys[] = {
    {VK_BACK, XKB_KEY_BackSpace},   {VK_TAB, XKB_KEY_Tab},          {VK_CLEAR, XKB_KEY_KP_Begin},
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

// The codes are yielded by spareVks() in the order written here.
constexpr BYTE kSpareVks[] = {0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
                              0xE1, 0xE2, 0xE3, 0xE4, 0xE6, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
                              0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0x92, 0x93, 0x94, 0x95, 0x96};

// Each name is four letters, which with its terminator fills the five bytes of Place::name; letter
// and digit places carry the letter or digit itself as their US code.
constexpr Place kUsPlaces[] = {
    {"AE01", KEY_1, '1'},            {"AE02", KEY_2, '2'},          {"AE03", KEY_3, '3'},
    {"AE04", KEY_4, '4'},            {"AE05", KEY_5, '5'},          {"AE06", KEY_6, '6'},
    {"AE07", KEY_7, '7'},            {"AE08", KEY_8, '8'},          {"AE09", KEY_9, '9'},
    {"AE10", KEY_0, '0'},            {"AE11", KEY_MINUS, 0xBD},     {"AE12", KEY_EQUAL, 0xBB},
    {"AD01", KEY_Q, 'Q'},            {"AD02", KEY_W, 'W'},          {"AD03", KEY_E, 'E'},
    {"AD04", KEY_R, 'R'},            {"AD05", KEY_T, 'T'},          {"AD06", KEY_Y, 'Y'},
    {"AD07", KEY_U, 'U'},            {"AD08", KEY_I, 'I'},          {"AD09", KEY_O, 'O'},
    {"AD10", KEY_P, 'P'},            {"AD11", KEY_LEFTBRACE, 0xDB}, {"AD12", KEY_RIGHTBRACE, 0xDD},
    {"AC01", KEY_A, 'A'},            {"AC02", KEY_S, 'S'},          {"AC03", KEY_D, 'D'},
    {"AC04", KEY_F, 'F'},            {"AC05", KEY_G, 'G'},          {"AC06", KEY_H, 'H'},
    {"AC07", KEY_J, 'J'},            {"AC08", KEY_K, 'K'},          {"AC09", KEY_L, 'L'},
    {"AC10", KEY_SEMICOLON, 0xBA},   {"AC11", KEY_APOSTROPHE, 0xDE}, {"TLDE", KEY_GRAVE, 0xC0},
    {"BKSL", KEY_BACKSLASH, 0xDC},   {"AB01", KEY_Z, 'Z'},          {"AB02", KEY_X, 'X'},
    {"AB03", KEY_C, 'C'},            {"AB04", KEY_V, 'V'},          {"AB05", KEY_B, 'B'},
    {"AB06", KEY_N, 'N'},            {"AB07", KEY_M, 'M'},          {"AB08", KEY_COMMA, 0xBC},
    {"AB09", KEY_DOT, 0xBE},         {"AB10", KEY_SLASH, 0xBF},     {"LSGT", KEY_102ND, 0xE2},
};

// Only these seven dead keysyms are known. A keysym in the dead range but not listed here passes
// isDeadSym, yet deadKey returns null for it. Acute and diaeresis are typed by pressing them
// twice, the rest with space.
constexpr DeadKey kDeadKeys[] = {
    {XKB_KEY_dead_grave, XKB_KEY_grave, DeadFollow::Space},
    {XKB_KEY_dead_circumflex, XKB_KEY_asciicircum, DeadFollow::Space},
    {XKB_KEY_dead_tilde, XKB_KEY_asciitilde, DeadFollow::Space},
    {XKB_KEY_dead_macron, XKB_KEY_macron, DeadFollow::Space},
    {XKB_KEY_dead_cedilla, XKB_KEY_cedilla, DeadFollow::Space},
    {XKB_KEY_dead_acute, XKB_KEY_acute, DeadFollow::Again},
    {XKB_KEY_dead_diaeresis, XKB_KEY_diaeresis, DeadFollow::Again},
};
// clang-format on

}  // namespace

// Several keysyms sit under two codes: Shift_L under VK_SHIFT and VK_LSHIFT, Control_L and Alt_L
// likewise, and Print under two codes. The span keeps the table's order, so a reader that takes
// the first match for a keysym gets the earlier code.
std::span<const NamedKey> namedKeys() { return kNamedKeys; }

std::span<const BYTE> spareVks() { return kSpareVks; }

std::span<const Place> usPlaces() { return kUsPlaces; }

// Walks the table in order and returns the first entry whose dead keysym matches; each dead keysym
// appears once, so the first match is the only one.
const DeadKey* deadKey(Keysym sym) {
    for (const DeadKey& d : kDeadKeys)
        if (d.dead == sym) return &d;
    return nullptr;
}

// True for the whole block of dead keysyms from dead_grave to dead_greek, whether or not deadKey
// knows the keysym.
bool isDeadSym(Keysym sym) { return sym >= XKB_KEY_dead_grave && sym <= XKB_KEY_dead_greek; }

// NUL gives -1 before the code page is asked, so a key whose character is 0 counts as typing
// nothing; every other character goes straight to cp1252Byte.
int cp1252ByteOf(char32_t c) { return c == 0 ? -1 : platform::cp1252Byte(c); }

}  // namespace platform::layout
