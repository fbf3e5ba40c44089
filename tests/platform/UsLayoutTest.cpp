#include "platform/sim/TraceKeyboard.h"
#include "platform/sim/UsLayout.h"

#include <gtest/gtest.h>

namespace {

struct CharCase {
    int ch;
    int expected;
};

// What VkKeyScanA answers on Windows' US layout.
constexpr CharCase kCharCases[] = {
    {'a', 0x041},  {'z', 0x05A},  {'m', 0x04D},  {'A', 0x141},  {'Z', 0x15A}, {'0', 0x030}, {'5', 0x035},
    {'9', 0x039},  {')', 0x130},  {'!', 0x131},  {'@', 0x132},  {'#', 0x133}, {'$', 0x134}, {'%', 0x135},
    {'^', 0x136},  {'&', 0x137},  {'*', 0x138},  {'(', 0x139},  {';', 0x0BA}, {':', 0x1BA}, {'=', 0x0BB},
    {'+', 0x1BB},  {',', 0x0BC},  {'<', 0x1BC},  {'-', 0x0BD},  {'_', 0x1BD}, {'.', 0x0BE}, {'>', 0x1BE},
    {'/', 0x0BF},  {'?', 0x1BF},  {'`', 0x0C0},  {'~', 0x1C0},  {'[', 0x0DB}, {'{', 0x1DB}, {'\\', 0x0DC},
    {'|', 0x1DC},  {']', 0x0DD},  {'}', 0x1DD},  {'\'', 0x0DE}, {'"', 0x1DE}, {' ', 0x020}, {'\t', 0x009},
    {'\r', 0x00D}, {'\n', 0x20D}, {'\b', 0x008}, {0x7F, 0x208},  // CTRL+BACKSPACE
    {0x01, 0x241}, {0x02, 0x242}, {0x1A, 0x25A},                 // CTRL+letter
    {0x03, 0x003},                                               // the layout's own VK_CANCEL comes first
    {0x1B, 0x2DB}, {0x1C, 0x2DC}, {0x1D, 0x2DD},                 // CTRL+[ \ ] come before ESC in the layout
    {0x1E, 0x336}, {0x1F, 0x3BD},                                // SHIFT+CTRL+6 and SHIFT+CTRL+-
    {0x80, -1},    {0xA3, -1},    {0xE9, -1},    {0xFF, -1},
};

TEST(UsLayout, VkKeyScanAnswersAsWindows) {
    for (const CharCase& c : kCharCases) {
        EXPECT_EQ(sim::UsVkKeyScan(static_cast<char>(c.ch)), static_cast<SHORT>(c.expected))
            << "character 0x" << std::hex << c.ch;
    }
}

TEST(UsLayout, EveryPrintableCharacterHasAKey) {
    for (int ch = 0x20; ch < 0x7F; ++ch) {
        SHORT r = sim::UsVkKeyScan(static_cast<char>(ch));
        EXPECT_NE(r, -1) << ch;
        EXPECT_EQ(r >> 8 & ~1, 0) << "printable character needs at most SHIFT: " << ch;
    }
}

struct ScanCase {
    UINT vk;
    UINT scan;
};

// Every key the script tokens name, and the character keys: MapVirtualKeyA(vk, 0).
constexpr ScanCase kScanCases[] = {
    {0x0D, 0x1C}, {0x08, 0x0E}, {0x09, 0x0F}, {0x10, 0x2A}, {0x11, 0x1D}, {0x12, 0x38}, {0x13, 0x45},
    {0x14, 0x3A}, {0x1B, 0x01}, {0x21, 0x49}, {0x22, 0x51}, {0x23, 0x4F}, {0x24, 0x47}, {0x25, 0x4B},
    {0x26, 0x48}, {0x27, 0x4D}, {0x28, 0x50}, {0x2C, 0x54}, {0x2D, 0x52}, {0x2E, 0x53}, {0x5B, 0x5B},
    {0x5C, 0x5C}, {0x5D, 0x5D}, {0x60, 0x52}, {0x61, 0x4F}, {0x62, 0x50}, {0x63, 0x51}, {0x64, 0x4B},
    {0x65, 0x4C}, {0x66, 0x4D}, {0x67, 0x47}, {0x68, 0x48}, {0x69, 0x49}, {0x70, 0x3B}, {0x71, 0x3C},
    {0x72, 0x3D}, {0x73, 0x3E}, {0x74, 0x3F}, {0x75, 0x40}, {0x76, 0x41}, {0x77, 0x42}, {0x78, 0x43},
    {0x79, 0x44}, {0x7A, 0x57}, {0x7B, 0x58}, {0x90, 0x45}, {0x91, 0x46}, {0x20, 0x39}, {'A', 0x1E},
    {'Q', 0x10},  {'Z', 0x2C},  {'M', 0x32},  {'1', 0x02},  {'0', 0x0B},  {0xBA, 0x27}, {0xBB, 0x0D},
    {0xBC, 0x33}, {0xBD, 0x0C}, {0xBE, 0x34}, {0xBF, 0x35}, {0xC0, 0x29}, {0xDB, 0x1A}, {0xDC, 0x2B},
    {0xDD, 0x1B}, {0xDE, 0x28}, {0xFF, 0},    {0x00, 0},    {0x07, 0},    {0x1000, 0},
};

TEST(UsLayout, MapVirtualKeyGivesSetOneScanCodes) {
    for (const ScanCase& c : kScanCases) {
        EXPECT_EQ(sim::UsMapVirtualKey(c.vk, 0), c.scan) << "vk 0x" << std::hex << c.vk;
    }
}

TEST(UsLayout, EveryCharacterKeyHasAScanCode) {
    for (int ch = 0x20; ch < 0x7F; ++ch) {
        UINT vk = static_cast<UINT>(sim::UsVkKeyScan(static_cast<char>(ch)) & 0xFF);
        EXPECT_NE(sim::UsMapVirtualKey(vk, 0), 0u) << "character " << static_cast<char>(ch);
    }
}

TEST(UsLayout, OtherMapTypes) {
    EXPECT_EQ(sim::UsMapVirtualKey(0x1E, 1), UINT{'A'});
    EXPECT_EQ(sim::UsMapVirtualKey(0x4B, 1), 0x25u);  // without its prefix the code means LEFT
    EXPECT_EQ(sim::UsMapVirtualKey('A', 2), UINT{'A'});
    EXPECT_EQ(sim::UsMapVirtualKey(0xBC, 2), UINT{','});
    EXPECT_EQ(sim::UsMapVirtualKey('A', 7), 0u);
}

TEST(TraceKeyboard, WritesEachStrokeInTraceFormat) {
    sim::MemoryTrace trace;
    sim::TraceKeyboard keyboard(trace);
    keyboard.keybd_event(0x10, 0x2a, 1, 0);
    keyboard.keybd_event(0x41, 0x1e, 3, 0);
    keyboard.keybd_event(0x05, 0x00, 0x1f, 7);
    EXPECT_EQ(trace.str(),
              "keybd_event 0x10 0x2a 0x1\n"
              "keybd_event 0x41 0x1e 0x3\n"
              "keybd_event 0x05 0x00 0x1f");
    ASSERT_EQ(keyboard.strokes.size(), 3u);
    EXPECT_EQ(keyboard.strokes[2], (sim::KeyStroke{0x05, 0x00, 0x1f, 7}));
    trace.clear();
    EXPECT_EQ(trace.str(), "");
}

TEST(TraceKeyboard, TogglesAreOffUntilSet) {
    sim::MemoryTrace trace;
    sim::TraceKeyboard keyboard(trace);
    for (int vk : {0x14, 0x90, 0x91}) EXPECT_EQ(keyboard.GetKeyState(vk), 0);
    keyboard.setToggled(0x14, true);
    EXPECT_EQ(keyboard.GetKeyState(0x14), 1);
    EXPECT_EQ(keyboard.GetKeyState(0x90), 0);
    keyboard.setToggled(0x14, false);
    EXPECT_EQ(keyboard.GetKeyState(0x14), 0);
    EXPECT_EQ(keyboard.GetKeyState(-1), 0);
    EXPECT_EQ(keyboard.GetKeyState(4096), 0);
    EXPECT_TRUE(trace.lines.empty());
}

TEST(StreamTrace, WritesLinesToTheStream) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    sim::StreamTrace trace(f);
    sim::TraceKeyboard keyboard(trace);
    keyboard.keybd_event(0x41, 0x1e, 1, 0);
    trace.line("Sleep 10");
    std::rewind(f);
    char buffer[128] = {};
    size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buffer, n), "keybd_event 0x41 0x1e 0x1\nSleep 10\n");
}

}  // namespace
