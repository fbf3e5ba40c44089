/*
 * Builds the program's resources as constant data: control lists for the main, channel and About
 * dialogs, one string, and a 32- and a 16-pixel icon drawn as hex text that Pixels turns into
 * palette indices at compile time. The dialogs, strings and icons go into one table, kResources,
 * which AppResources hands out and UseAppResources registers with the framework only when no table
 * is there yet. The version record stands apart, outside the anonymous namespace, so other code
 * can reach it through its extern declaration.
 */
#include "app/Resources.h"

#include "app/Resource.h"
#include "platform/CustomControl.h"

#include <array>

namespace {

constexpr DWORD kReadingBox = 0x50010880;  // read-only, auto-scroll, tab stop, no border
constexpr DWORD kTypingBox = 0x50810080;   // editable, auto-scroll, tab stop, border
constexpr DWORD kLabel = 0x50020000;
constexpr DWORD kStatusLine = 0x50020080;   // a label that shows '&' as it is, wrapped to two lines
constexpr DWORD kCustomStyle = 0x50000000;  // no tab stop: the old tab order stays
// Every custom control row names the platform's one registered class; the rows that use it differ
// only by id, place and size.
constexpr const char* kCustom = platform::kCustomControlClass;

// Channel boxes sit 37 units apart from x 7 (7, 44, ... 266), each 23 wide, and each mark starts
// two units after its box ends: box 1 covers 7 to 30, its mark 32 to 36. The labels all share id
// -1, so none of them can be found by id. The custom controls come last, after every control that
// has a tab stop.
const ControlTemplate kMainControls[] = {
    {IDOK, "button", "OK", 239, 31, 50, 14, 0x40010001},
    {-1, "static", "Rate:", 145, 41, 18, 8, 0x50020000},
    {IDC_CHANNEL1 + 0, "edit", "", 7, 57, 23, 14, kReadingBox},
    {IDC_CHANNEL1 + 1, "edit", "", 44, 57, 23, 14, kReadingBox},
    {IDC_CHANNEL1 + 2, "edit", "", 81, 57, 23, 14, kReadingBox},
    {IDC_CHANNEL1 + 3, "edit", "", 118, 57, 23, 14, kReadingBox},
    {IDC_CHANNEL1 + 4, "edit", "", 155, 57, 23, 14, kReadingBox},
    {IDC_CHANNEL1 + 5, "edit", "", 192, 57, 23, 14, kReadingBox},
    {IDC_CHANNEL1 + 6, "edit", "", 229, 57, 23, 14, kReadingBox},
    {IDC_CHANNEL1 + 7, "edit", "", 266, 57, 23, 14, kReadingBox},
    {IDC_RUN, "button", "Run", 67, 40, 28, 10, 0x50020009},
    {IDC_STOP, "button", "Stop", 98, 40, 31, 10, 0x50000009},
    {IDC_RATE, "edit", "", 164, 36, 40, 14, 0x50810880},
    {IDC_RATE_SPIN, "msctls_updown32", "Spin1", 205, 35, 11, 14, 0x50000020},
    {-1, "static", "While channel", 8, 18, 47, 8, 0x50020000},
    {IDC_RULE_CHANNEL, "edit", "", 58, 18, 10, 14, kReadingBox},
    {IDC_RULE_CHANNEL_SPIN, "msctls_updown32", "Spin1", 69, 12, 11, 14, 0x50000020},
    {-1, "static", "is", 86, 18, 8, 8, 0x50020000},
    {IDC_ABOVE, "button", "above", 98, 10, 36, 10, 0x50020009},
    {IDC_BELOW, "button", "below", 98, 20, 35, 10, 0x50000009},
    {IDC_VOLTS, "edit", "", 152, 19, 9, 14, kReadingBox},
    {-1, "static", "volts, send ", 164, 19, 38, 8, 0x50020000},
    {IDC_VOLTS_SPIN, "msctls_updown32", "Spin2", 137, 15, 10, 14, 0x50000020},
    {IDC_KEY, "edit", "", 217, 19, 63, 14, kReadingBox},
    {IDC_KEY_SPIN, "msctls_updown32", "Spin3", 203, 15, 10, 14, 0x50000020},
    {IDC_CHANNEL_SETTINGS, "button", "Channel...", 8, 36, 50, 14, 0x50010000},
    {IDC_STATUS, "static", "", 7, 75, 288, 16, kStatusLine},
    {IDC_PLOT_MARK1 + 0, kCustom, "", 32, 60, 4, 8, kCustomStyle},
    {IDC_PLOT_MARK1 + 1, kCustom, "", 69, 60, 4, 8, kCustomStyle},
    {IDC_PLOT_MARK1 + 2, kCustom, "", 106, 60, 4, 8, kCustomStyle},
    {IDC_PLOT_MARK1 + 3, kCustom, "", 143, 60, 4, 8, kCustomStyle},
    {IDC_PLOT_MARK1 + 4, kCustom, "", 180, 60, 4, 8, kCustomStyle},
    {IDC_PLOT_MARK1 + 5, kCustom, "", 217, 60, 4, 8, kCustomStyle},
    {IDC_PLOT_MARK1 + 6, kCustom, "", 254, 60, 4, 8, kCustomStyle},
    {IDC_PLOT_MARK1 + 7, kCustom, "", 291, 60, 4, 8, kCustomStyle},
    {IDC_PLOT, kCustom, "", 7, 93, 288, 130, kCustomStyle},
    {IDC_RULE_APPLIES, "static", "", 219, 36, 76, 17, kStatusLine},
};

// The typing rows stand 18 units apart, from y 25 down to 183, each label two units below its
// box's top; the script's compiled line is fitted in at 77, and OK and Cancel close the 228-high
// dialog at 207.
const ControlTemplate kChannelControls[] = {
    {IDC_CHANNEL_NAME, "static", "Channel", 7, 9, 40, 8, kLabel},
    {IDC_MODE_LEVEL, "button", "level", 50, 8, 32, 10, 0x50030009},
    {IDC_MODE_CROSSING, "button", "once per crossing", 84, 8, 72, 10, 0x50000009},
    {IDC_MODE_HOLD, "button", "hold", 158, 8, 30, 10, 0x50000009},
    {-1, "static", "Threshold:", 7, 27, 40, 8, kLabel},
    {IDC_THRESHOLD, "edit", "", 50, 25, 34, 14, kTypingBox},
    {IDC_THRESHOLD_SPIN, "msctls_updown32", "Spin1", 85, 25, 11, 14, 0x50000020},
    {-1, "static", "V", 99, 27, 8, 8, kLabel},
    {-1, "static", "Band:", 120, 27, 24, 8, kLabel},
    {IDC_BAND, "edit", "", 146, 25, 30, 14, kTypingBox},
    {-1, "static", "mV", 179, 27, 14, 8, kLabel},
    {-1, "static", "Debounce:", 7, 45, 40, 8, kLabel},
    {IDC_DEBOUNCE, "edit", "", 50, 43, 30, 14, kTypingBox},
    {-1, "static", "readings in a row", 84, 45, 70, 8, kLabel},
    {-1, "static", "Script:", 7, 63, 40, 8, kLabel},
    {IDC_SCRIPT, "edit", "", 50, 61, 203, 14, kTypingBox},
    {IDC_SCRIPT_COMPILED, "edit", "", 50, 77, 203, 12, 0x50000880},
    {-1, "static", "Release:", 7, 95, 40, 8, kLabel},
    {IDC_RELEASE_SCRIPT, "edit", "", 50, 93, 203, 14, kTypingBox},
    {-1, "static", "Target title:", 7, 113, 42, 8, kLabel},
    {IDC_TARGET_TITLE, "edit", "", 50, 111, 203, 14, kTypingBox},
    {-1, "static", "Target class:", 7, 131, 42, 8, kLabel},
    {IDC_TARGET_CLASS, "edit", "", 50, 129, 203, 14, kTypingBox},
    {-1, "static", "Output:", 7, 149, 40, 8, kLabel},
    {IDC_OUTPUT, "edit", "", 50, 147, 70, 14, kTypingBox},
    {-1, "static", "Range:", 126, 149, 24, 8, kLabel},
    {IDC_LOW_MV, "edit", "", 152, 147, 30, 14, kTypingBox},
    {-1, "static", "to", 185, 149, 10, 8, kLabel},
    {IDC_HIGH_MV, "edit", "", 197, 147, 30, 14, kTypingBox},
    {-1, "static", "mV", 230, 149, 14, 8, kLabel},
    {-1, "static", "Centre:", 7, 167, 40, 8, kLabel},
    {IDC_CENTRE_MV, "edit", "", 50, 165, 30, 14, kTypingBox},
    {-1, "static", "mV", 83, 167, 14, 8, kLabel},
    {-1, "static", "Dead zone:", 104, 167, 40, 8, kLabel},
    {IDC_DEAD_ZONE, "edit", "", 146, 165, 30, 14, kTypingBox},
    {-1, "static", "mV", 179, 167, 14, 8, kLabel},
    {-1, "static", "Curve:", 7, 185, 40, 8, kLabel},
    {IDC_CURVE, "edit", "", 50, 183, 30, 14, kTypingBox},
    {-1, "static", "/100", 83, 185, 18, 8, kLabel},
    {-1, "static", "Speed:", 104, 185, 40, 8, kLabel},
    {IDC_SPEED, "edit", "", 146, 183, 30, 14, kTypingBox},
    {IDC_INVERT_NO, "button", "as wired", 182, 181, 40, 10, 0x50030009},
    {IDC_INVERT_YES, "button", "reversed", 182, 191, 40, 10, 0x50000009},
    {IDOK, "button", "OK", 149, 207, 50, 14, 0x50030001},
    {IDCANCEL, "button", "Cancel", 203, 207, 50, 14, 0x50010000},
};

// The first row's text "#128" names the icon by its number, so it must follow IDI_MAIN if that id
// changes.
const ControlTemplate kAboutControls[] = {
    {-1, "static", "#128", 11, 17, 20, 20, 0x50000003},
    {-1, "static", "Telvanor Version 1.0", 40, 10, 119, 8, 0x50020080},
    {-1, "static", "Copyright (C) 2026 Telvanor", 40, 25, 119, 8, 0x50020000},
    {IDOK, "button", "OK", 178, 7, 50, 14, 0x50030001},
};

// The main dialog's width is the last mark's right edge, 291 plus 4, plus the same 7 units as the
// boxes' left edge: 302.
const DialogTemplate kDialogs[] = {
    {IDD_ABOUT, "About Telvanor", 0, 0, 235, 55, "MS Sans Serif", 8, 0, false, 1, 0x80C800C0, 0x00000000,
     kAboutControls},
    // Wider than the old 296: channel 8's mark ends at 295 and needs the same margin as the left edge.
    {IDD_MAIN, "Telvanor Keyboard Emuator", 0, 0, 302, 228, "MS Sans Serif", 8, 0, false, 1, 0x90C800C0,
     0x00040000, kMainControls},
    {IDD_CHANNEL, "Channel", 0, 0, 260, 228, "MS Sans Serif", 8, 0, false, 1, 0x80C800C0, 0x00000000,
     kChannelControls},
};

// The only string in the table; the '&' marks the menu item's access key.
const StringResource kStrings[] = {
    {IDS_ABOUT_MENU, "&About Telvanor..."},
};

// The icon: a grey key cap with a green sine wave on its face. One hex digit
// per pixel, an index into the standard 16-colour palette (0 black, 2 dark
// green, 4 dark blue, 7 light grey, 8 dark grey, F white).
// clang-format off
constexpr const char* kIconArt32[] = {
    "44444444444444444444444444444444",
    "44000000000000000000000000000044",
    "40888888888888888888888888888804",
    "4088FFFFFFFFFFFFFFFFFFFFFFFF8804",
    "4088F777777777777777777777778804",
    "4088F777777777777777777777778804",
    "4088F777772222777777777777778804",
    "4088F777722222277777777777778804",
    "4088F777722772227777777777778804",
    "4088F777227777227777777777778804",
    "4088F777227777727777777777778804",
    "4088F777277777722777777777778804",
    "4088F772277777722777777777778804",
    "4088F772277777772277777777778804",
    "4088F722777777772277777777778804",
    "4088F722777777777277777777778804",
    "4088F777777777777227777777778804",
    "4088F777777777777227777777278804",
    "4088F777777777777722777777278804",
    "4088F777777777777722777777278804",
    "4088F777777777777772777772278804",
    "4088F777777777777772277772278804",
    "4088F777777777777772227722778804",
    "4088F777777777777777222222778804",
    "4088F777777777777777722227778804",
    "4088F777777777777777777777778804",
    "40888888888888888888888888888804",
    "40888888888888888888888888888804",
    "40888888888888888888888888888804",
    "40888888888888888888888888888804",
    "44000000000000000000000000000044",
    "44444444444444444444444444444444",
};
// The 16-pixel icon repeats the large one's frame and wave at half size, without the outer dark
// blue border.
constexpr const char* kIconArt16[] = {
    "0000000000000000",
    "0888888888888880",
    "08FFFFFFFFFFFF80",
    "08F7777777777780",
    "08F7772227777780",
    "08F7722727777780",
    "08F7727722777780",
    "08F7727772777780",
    "08F7227772777780",
    "08F7777772277780",
    "08F7777777272780",
    "08F7777777222780",
    "08F7777777777780",
    "0888888888888880",
    "0888888888888880",
    "0000000000000000",
};
// clang-format on

template <int W, int H>
constexpr std::array<unsigned char, W * H> Pixels(const char* const (&rows)[H]) {
    // Pixels are laid out row by row, the one at column x of row y landing at y * W + x.
    std::array<unsigned char, W * H> pixels{};
    // H is taken from the array of rows itself, so a wrong row count fails to compile; each row
    // needs at least W characters, and any beyond W are ignored.
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            char c = rows[y][x];
            // Only digits and capital A to F map to 0 to 15: '7' gives 7 and 'F' gives 'F' - 'A' +
            // 10 = 15, while a lowercase 'f' would give 47.
            pixels[y * W + x] = static_cast<unsigned char>(c <= '9' ? c - '0' : c - 'A' + 10);
        }
    }
    return pixels;
}

// Computed at compile time, so the images cost no start-up work and their data() pointers stay
// valid for the whole run.
constexpr auto kIcon32 = Pixels<32, 32>(kIconArt32);
constexpr auto kIcon16 = Pixels<16, 16>(kIconArt16);

// Each image points into one of the constant arrays above, its width and height matching the
// Pixels call that made it.
const IconImage kMainIconImages[] = {
    {32, 32, kIcon32.data()},
    {16, 16, kIcon16.data()},
};

const IconResource kIcons[] = {
    {IDI_MAIN, kMainIconImages},
};

// The one table every dialog host reads: dialogs, strings and icons only, as the version record is
// not part of it.
const ResourceTable kResources = {kDialogs, kStrings, kIcons};

}  // namespace

const VersionResource kVersionResource = {
    {1, 0, 0, 1},
    {1, 0, 0, 1},
    "Telvanor",
    "Telvanor keyboard emulator",
    "1.0.0.1",
    "Telvanor",
    "Copyright (C) 2026 Telvanor",
    "Telvanor.exe",
    "Telvanor",
    "1.0.0.1",
};

// Returns the same table that UseAppResources registers, for callers that read it without going
// through the framework.
const ResourceTable& AppResources() { return kResources; }

void UseAppResources() {
    // A table registered already, by a test for one, is left in place, so calling this twice or
    // after a test's own setup changes nothing.
    if (AfxGetResourceTable() == nullptr) AfxSetResourceTable(&kResources);
}
