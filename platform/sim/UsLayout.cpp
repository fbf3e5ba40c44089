#include "platform/sim/UsLayout.h"

#include <array>

namespace sim {
namespace {

// Characters per key in the order Windows' US layout searches them: the
// three-column keys first, then the four-column ones, then the two-column
// ones. VkKeyScan answers with the first key and column that gives the
// character, which is why '\n' comes out as CTRL+ENTER and '+' from the main
// keyboard rather than the keypad. Columns: none, SHIFT, CTRL, SHIFT+CTRL.
constexpr int kNone = -1;
struct CharKey {
    BYTE vk;
    int chars[4];
};

constexpr CharKey kCharKeys[] = {
    // three columns
    {0xDB, {'[', '{', 0x1B, kNone}},
    {0xDD, {']', '}', 0x1D, kNone}},
    {0xDC, {'\\', '|', 0x1C, kNone}},
    {0xE2, {'\\', '|', 0x1C, kNone}},
    {0x08, {'\b', '\b', 0x7F, kNone}},
    {0x1B, {0x1B, 0x1B, 0x1B, kNone}},
    {0x0D, {'\r', '\r', '\n', kNone}},
    {0x20, {' ', ' ', ' ', kNone}},
    {0x03, {0x03, 0x03, 0x03, kNone}},
    // four columns
    {'2', {'2', '@', kNone, 0x00}},
    {'6', {'6', '^', kNone, 0x1E}},
    {0xBD, {'-', '_', kNone, 0x1F}},
    // two columns
    {0xC0, {'`', '~', kNone, kNone}},
    {'1', {'1', '!', kNone, kNone}},
    {'3', {'3', '#', kNone, kNone}},
    {'4', {'4', '$', kNone, kNone}},
    {'5', {'5', '%', kNone, kNone}},
    {'7', {'7', '&', kNone, kNone}},
    {'8', {'8', '*', kNone, kNone}},
    {'9', {'9', '(', kNone, kNone}},
    {'0', {'0', ')', kNone, kNone}},
    {0xBB, {'=', '+', kNone, kNone}},
    {'Q', {'q', 'Q', kNone, kNone}},
    {'W', {'w', 'W', kNone, kNone}},
    {'E', {'e', 'E', kNone, kNone}},
    {'R', {'r', 'R', kNone, kNone}},
    {'T', {'t', 'T', kNone, kNone}},
    {'Y', {'y', 'Y', kNone, kNone}},
    {'U', {'u', 'U', kNone, kNone}},
    {'I', {'i', 'I', kNone, kNone}},
    {'O', {'o', 'O', kNone, kNone}},
    {'P', {'p', 'P', kNone, kNone}},
    {'A', {'a', 'A', kNone, kNone}},
    {'S', {'s', 'S', kNone, kNone}},
    {'D', {'d', 'D', kNone, kNone}},
    {'F', {'f', 'F', kNone, kNone}},
    {'G', {'g', 'G', kNone, kNone}},
    {'H', {'h', 'H', kNone, kNone}},
    {'J', {'j', 'J', kNone, kNone}},
    {'K', {'k', 'K', kNone, kNone}},
    {'L', {'l', 'L', kNone, kNone}},
    {0xBA, {';', ':', kNone, kNone}},
    {0xDE, {'\'', '"', kNone, kNone}},
    {'Z', {'z', 'Z', kNone, kNone}},
    {'X', {'x', 'X', kNone, kNone}},
    {'C', {'c', 'C', kNone, kNone}},
    {'V', {'v', 'V', kNone, kNone}},
    {'B', {'b', 'B', kNone, kNone}},
    {'N', {'n', 'N', kNone, kNone}},
    {'M', {'m', 'M', kNone, kNone}},
    {0xBC, {',', '<', kNone, kNone}},
    {0xBE, {'.', '>', kNone, kNone}},
    {0xBF, {'/', '?', kNone, kNone}},
    {0x6E, {'.', '.', kNone, kNone}},
    {0x09, {'\t', '\t', kNone, kNone}},
    {0x6B, {'+', '+', kNone, kNone}},
    {0x6F, {'/', '/', kNone, kNone}},
    {0x6A, {'*', '*', kNone, kNone}},
    {0x6D, {'-', '-', kNone, kNone}},
    // the keypad digits, searched last
    {0x60, {'0', kNone, kNone, kNone}},
    {0x61, {'1', kNone, kNone, kNone}},
    {0x62, {'2', kNone, kNone, kNone}},
    {0x63, {'3', kNone, kNone, kNone}},
    {0x64, {'4', kNone, kNone, kNone}},
    {0x65, {'5', kNone, kNone, kNone}},
    {0x66, {'6', kNone, kNone, kNone}},
    {0x67, {'7', kNone, kNone, kNone}},
    {0x68, {'8', kNone, kNone, kNone}},
    {0x69, {'9', kNone, kNone, kNone}},
};

// Virtual key to set-1 scan code, as MapVirtualKey type 0 answers: the
// extended keys (arrows, navigation block, Windows keys) give the code
// without their E0 prefix, so they share it with the keypad keys.
struct ScanKey {
    BYTE vk;
    BYTE scan;
};

// clang-format off
constexpr ScanKey kScanKeys[] = {
    {0x03, 0x46},  // VK_CANCEL
    {0x08, 0x0E}, {0x09, 0x0F}, {0x0C, 0x4C}, {0x0D, 0x1C},
    {0x10, 0x2A}, {0x11, 0x1D}, {0x12, 0x38}, {0x13, 0x45}, {0x14, 0x3A},
    {0x1B, 0x01}, {0x20, 0x39},
    {0x21, 0x49}, {0x22, 0x51}, {0x23, 0x4F}, {0x24, 0x47},
    {0x25, 0x4B}, {0x26, 0x48}, {0x27, 0x4D}, {0x28, 0x50},
    {0x2C, 0x54}, {0x2D, 0x52}, {0x2E, 0x53},
    {'0', 0x0B}, {'1', 0x02}, {'2', 0x03}, {'3', 0x04}, {'4', 0x05},
    {'5', 0x06}, {'6', 0x07}, {'7', 0x08}, {'8', 0x09}, {'9', 0x0A},
    {'A', 0x1E}, {'B', 0x30}, {'C', 0x2E}, {'D', 0x20}, {'E', 0x12}, {'F', 0x21},
    {'G', 0x22}, {'H', 0x23}, {'I', 0x17}, {'J', 0x24}, {'K', 0x25}, {'L', 0x26},
    {'M', 0x32}, {'N', 0x31}, {'O', 0x18}, {'P', 0x19}, {'Q', 0x10}, {'R', 0x13},
    {'S', 0x1F}, {'T', 0x14}, {'U', 0x16}, {'V', 0x2F}, {'W', 0x11}, {'X', 0x2D},
    {'Y', 0x15}, {'Z', 0x2C},
    {0x5B, 0x5B}, {0x5C, 0x5C}, {0x5D, 0x5D},
    {0x60, 0x52}, {0x61, 0x4F}, {0x62, 0x50}, {0x63, 0x51}, {0x64, 0x4B},
    {0x65, 0x4C}, {0x66, 0x4D}, {0x67, 0x47}, {0x68, 0x48}, {0x69, 0x49},
    {0x6A, 0x37}, {0x6B, 0x4E}, {0x6D, 0x4A}, {0x6E, 0x53}, {0x6F, 0x35},
    {0x70, 0x3B}, {0x71, 0x3C}, {0x72, 0x3D}, {0x73, 0x3E}, {0x74, 0x3F}, {0x75, 0x40},
    {0x76, 0x41}, {0x77, 0x42}, {0x78, 0x43}, {0x79, 0x44}, {0x7A, 0x57}, {0x7B, 0x58},
    {0x7C, 0x64}, {0x7D, 0x65}, {0x7E, 0x66}, {0x7F, 0x67}, {0x80, 0x68}, {0x81, 0x69},
    {0x82, 0x6A}, {0x83, 0x6B}, {0x84, 0x6C}, {0x85, 0x6D}, {0x86, 0x6E}, {0x87, 0x76},
    {0x90, 0x45}, {0x91, 0x46},
    {0xA0, 0x2A}, {0xA1, 0x36}, {0xA2, 0x1D}, {0xA3, 0x1D}, {0xA4, 0x38}, {0xA5, 0x38},
    {0xBA, 0x27}, {0xBB, 0x0D}, {0xBC, 0x33}, {0xBD, 0x0C}, {0xBE, 0x34}, {0xBF, 0x35},
    {0xC0, 0x29}, {0xDB, 0x1A}, {0xDC, 0x2B}, {0xDD, 0x1B}, {0xDE, 0x28}, {0xE2, 0x56},
};
// clang-format on

// Both tables indexed by virtual key / character once, so a lookup is one load.
struct Tables {
    std::array<SHORT, 256> keyScan{};
    std::array<BYTE, 256> vkToScan{};
    std::array<BYTE, 256> scanToVk{};
    std::array<BYTE, 256> vkToChar{};

    Tables() {
        keyScan.fill(-1);
        for (const CharKey& key : kCharKeys) {
            for (int column = 0; column < 4; ++column) {
                int ch = key.chars[column];
                if (ch == kNone || keyScan[ch] != -1) continue;
                keyScan[ch] = static_cast<SHORT>((column << 8) | key.vk);
            }
            if (key.chars[0] != kNone && vkToChar[key.vk] == 0) {
                int ch = key.chars[0];
                vkToChar[key.vk] = static_cast<BYTE>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
            }
        }
        // CTRL+letter gives the control characters the table does not name.
        for (int ch = 0x01; ch <= 0x1A; ++ch) {
            if (keyScan[ch] == -1) keyScan[ch] = static_cast<SHORT>(0x200 | ('A' + ch - 1));
        }
        for (const ScanKey& key : kScanKeys) {
            vkToScan[key.vk] = key.scan;
            if (scanToVk[key.scan] == 0) scanToVk[key.scan] = key.vk;
        }
        // The scan codes shared by a keypad key and an extended key: without
        // the prefix, Windows answers with the keypad's navigation meaning.
        for (const ScanKey& key :
             {ScanKey{0x24, 0x47}, ScanKey{0x26, 0x48}, ScanKey{0x21, 0x49}, ScanKey{0x25, 0x4B},
              ScanKey{0x0C, 0x4C}, ScanKey{0x27, 0x4D}, ScanKey{0x23, 0x4F}, ScanKey{0x28, 0x50},
              ScanKey{0x22, 0x51}, ScanKey{0x2D, 0x52}, ScanKey{0x2E, 0x53}, ScanKey{0x10, 0x2A},
              ScanKey{0x11, 0x1D}, ScanKey{0x12, 0x38}, ScanKey{0xA1, 0x36}, ScanKey{0x6A, 0x37},
              ScanKey{0x90, 0x45}, ScanKey{0xBF, 0x35}}) {
            scanToVk[key.scan] = key.vk;
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

}  // namespace

SHORT UsVkKeyScan(char ch) { return tables().keyScan[static_cast<unsigned char>(ch)]; }

UINT UsMapVirtualKey(UINT code, UINT mapType) {
    if (code > 0xFF) return 0;
    switch (mapType) {
        case 0: return tables().vkToScan[code];
        case 1: return tables().scanToVk[code];
        case 2: return tables().vkToChar[code];
        default: return 0;
    }
}

}  // namespace sim
