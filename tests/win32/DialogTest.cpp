// The main dialog on the Win32 host under Wine: a real dialog built from the
// template table, driven from another thread the way a user drives it
// (clicks, arrows, keys, the system menu), with the simulated module, a
// recording keyboard and a real settings file behind it.
#include "acquisition/DeviceLink.h"
#include "acquisition/Settings.h"
#include "app/EmulatorApp.h"
#include "app/MainDialog.h"
#include "app/RecordMenu.h"
#include "app/Resource.h"
#include "app/Resources.h"
#include "platform/Services.h"
#include "platform/ini/IniProfile.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/FakeDesktop.h"
#include "platform/sim/SimulatedModule.h"
#include "platform/sim/Trace.h"
#include "platform/sim/TraceKeyboard.h"
#include "platform/win32/Win32Desktop.h"
#include "platform/win32/Win32Host.h"
#include "tests/support/TempDir.h"
#include "tests/win32/MainDialogFixture.h"
#include "tests/win32/TestWindows.h"

#include <gtest/gtest.h>

#include <dlgs.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

using wintest::Text;
using wintest::WaitFor;

std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// A click on one arrow of an up-down control, as the mouse makes it.
void ClickArrow(HWND spin, bool up) {
    RECT r{};
    GetClientRect(spin, &r);
    const LPARAM at = MAKELPARAM((r.right - r.left) / 2, up ? 2 : r.bottom - 3);
    SendMessageA(spin, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(spin, WM_LBUTTONUP, 0, at);
}

// Typing into an edit box: all of its text selected, then the characters.
void Type(HWND box, const std::string& text) {
    SendMessageA(box, EM_SETSEL, 0, -1);
    if (text.empty()) SendMessageA(box, WM_CHAR, VK_BACK, 1);
    for (char c : text) SendMessageA(box, WM_CHAR, static_cast<unsigned char>(c), 1);
}

std::vector<std::string> ChildTexts(HWND dialog) {
    std::vector<std::string> texts;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) texts.push_back(Text(c));
    return texts;
}

class DialogTest : public wintest::MainDialogFixture<sim::VirtualClock> {
protected:
    DialogTest() : MainDialogFixture("telvanor-win32-dialog") {
        module.setRaw({1023, 0, 512, 1023, 0, 0, 0, 0});
        host.setHelpText("Usage: telvanor [options]");
    }

    // Shows the main dialog; `user` acts on its window from another thread
    // and must end it. Returns DoModal's result.
    INT_PTR Run(const std::function<void(HWND)>& user) {
        CMainDialog dlg;
        return RunDialog(dlg, user);
    }
};

TEST_F(DialogTest, ControlsTextsAndRadioGroupsComeFromTheTemplate) {
    const INT_PTR result = Run([&](HWND dlg) {
        EXPECT_EQ(ClassOf(dlg), "#32770");
        EXPECT_EQ(ClassOf(GetDlgItem(dlg, IDC_RATE_SPIN)), "msctls_updown32");
        EXPECT_EQ(ClassOf(GetDlgItem(dlg, IDC_RATE)), "Edit");
        EXPECT_EQ(Text(GetDlgItem(dlg, IDC_RUN)), "Run");
        EXPECT_EQ(Text(GetDlgItem(dlg, IDC_BELOW)), "below");
        const auto texts = ChildTexts(dlg);
        for (const char* label : {"While channel", "is", "volts, send ", "Rate:"})
            EXPECT_NE(std::find(texts.begin(), texts.end(), label), texts.end()) << label;
        // The default button is there but hidden: Enter reaches it.
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, IDOK)));
        // The dialog opens with Stop selected and the stored rule shown.
        EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_STOP), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_RUN), BST_UNCHECKED);
        EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_ABOVE), BST_CHECKED);
        EXPECT_EQ(Text(GetDlgItem(dlg, IDC_RATE)), "1");
        EXPECT_EQ(Text(GetDlgItem(dlg, IDC_VOLTS)), "3");
        // Two groups: choosing "below" leaves Run/Stop alone, and Run clears Stop.
        SendMessageA(GetDlgItem(dlg, IDC_BELOW), BM_CLICK, 0, 0);
        EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_BELOW), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_ABOVE), BST_UNCHECKED);
        EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_STOP), BST_CHECKED);
        SendMessageA(GetDlgItem(dlg, IDC_RUN), BM_CLICK, 0, 0);
        EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_RUN), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_STOP), BST_UNCHECKED);
        EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_BELOW), BST_CHECKED);
        PostMessageA(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);  // the close box
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_NE(Settings().find("QYRZTKEmuHiLo1=1"), std::string::npos) << Settings();
}

TEST_F(DialogTest, TimerTicksShowTheReadingsWhileRunSelected) {
    // Another program's window is in front: with ours there nothing would be typed.
    sim::FakeDesktop elsewhere;
    platform::ScopedService<platform::Desktop> notOurs{elsewhere};
    Run([&](HWND dlg) {
        EXPECT_EQ(Text(GetDlgItem(dlg, IDC_CHANNEL1)), "");
        SendMessageA(GetDlgItem(dlg, IDC_RUN), BM_CLICK, 0, 0);
        EXPECT_TRUE(WaitFor([&] { return Text(GetDlgItem(dlg, IDC_CHANNEL1)) == "1: 5.0"; }))
            << Text(GetDlgItem(dlg, IDC_CHANNEL1));
        EXPECT_EQ(Text(GetDlgItem(dlg, IDC_CHANNEL1 + 1)), "2: 0.0");
        EXPECT_EQ(Text(GetDlgItem(dlg, IDC_CHANNEL1 + 2)), "3: 2.5");
        SendMessageA(GetDlgItem(dlg, IDC_STOP), BM_CLICK, 0, 0);
        // Esc ends the dialog.
        PostMessageA(GetDlgItem(dlg, IDC_STOP), WM_KEYDOWN, VK_ESCAPE, 0);
    });
    // Channel 1 (5 V, above 3 V) typed its 'A' on the ticks.
    EXPECT_NE(trace.str().find("keybd_event 0x41"), std::string::npos);
}

TEST_F(DialogTest, ArrowsChangeTheValuesAndWriteThemAtOnce) {
    const INT_PTR result = Run([&](HWND dlg) {
        HWND rate = GetDlgItem(dlg, IDC_RATE_SPIN);
        ClickArrow(rate, true);
        EXPECT_EQ(Text(GetDlgItem(dlg, IDC_RATE)), "2");
        ClickArrow(rate, true);
        ClickArrow(rate, false);
        EXPECT_EQ(Text(GetDlgItem(dlg, IDC_RATE)), "2");
        ClickArrow(GetDlgItem(dlg, IDC_VOLTS_SPIN), false);
        EXPECT_EQ(Text(GetDlgItem(dlg, IDC_VOLTS)), "2");
        ClickArrow(GetDlgItem(dlg, IDC_KEY_SPIN), true);
        EXPECT_NE(Text(GetDlgItem(dlg, IDC_KEY)).find("66"), std::string::npos)
            << Text(GetDlgItem(dlg, IDC_KEY));
        ClickArrow(GetDlgItem(dlg, IDC_RULE_CHANNEL_SPIN), true);
        EXPECT_EQ(Text(GetDlgItem(dlg, IDC_RULE_CHANNEL)), "2");
        PostMessageA(GetDlgItem(dlg, IDC_STOP), WM_KEYDOWN, VK_RETURN, 0);  // Enter: the hidden OK
    });
    EXPECT_EQ(result, IDOK);
    const std::string settings = Settings();
    EXPECT_NE(settings.find("QYRZTKEmuRate=2"), std::string::npos) << settings;
    EXPECT_NE(settings.find("QYRZTKEmuVolts1=2"), std::string::npos) << settings;
    EXPECT_NE(settings.find("QYRZTKEmuKey1=66"), std::string::npos) << settings;
}

TEST_F(DialogTest, TheStatusLineSaysWhatIsGoingOnAndTheKeyboardReachesEveryValue) {
    Run([&](HWND dlg) {
        const auto item = [&](int id) { return GetDlgItem(dlg, id); };
        HWND status = item(IDC_STATUS);
        EXPECT_EQ(Text(status), "QYR-ZTK module found: Run starts polling");
        RECT line{}, reading{};
        GetWindowRect(status, &line);
        GetWindowRect(item(IDC_CHANNEL1), &reading);
        EXPECT_GE(line.top, reading.bottom);  // under the readings
        SendMessageA(item(IDC_RUN), BM_CLICK, 0, 0);
        EXPECT_EQ(Text(status), "Polling 1 reading a second");

        // Keys as the dialog's own thread gets them, so the dialog manager sees them first.
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        const auto focused = [&] {
            return GetGUIThreadInfo(GetWindowThreadProcessId(dlg, nullptr), &info) ? info.hwndFocus : nullptr;
        };
        const auto focus = [&](int id) {
            PostMessageA(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(id)), TRUE);
            return WaitFor([&] { return focused() == item(id); });
        };
        const auto key = [&](WORD vk) {
            PostMessageA(focused(), WM_KEYDOWN, vk, 1);
            PostMessageA(focused(), WM_KEYUP, vk, 0xC0000001);
        };
        const auto checked = [&](int id) { return SendMessageA(item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; };

        ASSERT_TRUE(focus(IDC_RATE));
        key(VK_UP);
        EXPECT_TRUE(WaitFor([&] { return Text(item(IDC_RATE)) == "2"; })) << Text(item(IDC_RATE));
        EXPECT_TRUE(WaitFor([&] { return Text(status) == "Polling 2 readings a second"; })) << Text(status);
        ASSERT_TRUE(focus(IDC_VOLTS));
        key(VK_DOWN);
        EXPECT_TRUE(WaitFor([&] { return Text(item(IDC_VOLTS)) == "2"; })) << Text(item(IDC_VOLTS));
        ASSERT_TRUE(focus(IDC_KEY));
        key(VK_UP);
        EXPECT_TRUE(WaitFor([&] { return Text(item(IDC_KEY)) == "ascii: 66, char: B"; }))
            << Text(item(IDC_KEY));

        // Tab from the channel box reaches the selected direction; Down selects the other.
        ASSERT_TRUE(focus(IDC_RULE_CHANNEL));
        key(VK_TAB);
        EXPECT_TRUE(WaitFor([&] { return focused() == item(IDC_ABOVE); }));
        key(VK_DOWN);
        EXPECT_TRUE(WaitFor([&] { return focused() == item(IDC_BELOW) && checked(IDC_BELOW); }));
        EXPECT_FALSE(checked(IDC_ABOVE));
        PostMessageA(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    const std::string settings = Settings();
    for (const char* line : {"QYRZTKEmuRate=2", "QYRZTKEmuVolts1=2", "QYRZTKEmuKey1=66", "QYRZTKEmuHiLo1=1"})
        EXPECT_NE(settings.find(line), std::string::npos) << line << "\n" << settings;
}

TEST_F(DialogTest, SystemMenuAboutBoxHelpAndTheIcons) {
    Run([&](HWND dlg) {
        char item[64] = {};
        GetMenuStringA(GetSystemMenu(dlg, FALSE), IDM_ABOUT, item, sizeof item, MF_BYCOMMAND);
        EXPECT_STREQ(item, "&About Telvanor...");
        PostMessageA(dlg, WM_SYSCOMMAND, IDM_ABOUT, 0);
        HWND about = nullptr;
        // Found by its title as soon as it is made; shown once its controls are there.
        ASSERT_TRUE(WaitFor(
            [&] { return (about = FindWindowA(nullptr, "About Telvanor")) && IsWindowVisible(about); }));
        const auto texts = ChildTexts(about);
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Telvanor Version 1.0"), texts.end());
        HWND icon = FindWindowExA(about, nullptr, "Static", nullptr);
        EXPECT_NE(SendMessageA(icon, STM_GETICON, 0, 0), 0);
        SendMessageA(GetDlgItem(about, IDOK), BM_CLICK, 0, 0);
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(about); }));
        EXPECT_TRUE(IsWindow(dlg));

        // F1 (WM_HELP, which carries a pointer, so it is sent) shows the help text.
        std::thread f1([dlg] {
            HELPINFO help{};
            help.cbSize = sizeof help;
            SendMessageA(dlg, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
        });
        HWND box = nullptr;
        EXPECT_TRUE(WaitFor([&] {
            return (box = FindWindowA(nullptr, "Telvanor Keyboard Emuator Help")) && IsWindowVisible(box);
        }));
        const auto boxTexts = box ? ChildTexts(box) : std::vector<std::string>{};
        EXPECT_NE(std::find(boxTexts.begin(), boxTexts.end(), "Usage: telvanor [options]"), boxTexts.end());
        if (box) PostMessageA(box, WM_COMMAND, IDOK, 0);
        f1.join();

        // The icon a minimised dialog is dragged by and shows (minimising itself
        // needs a window manager, which this X server has not).
        HICON dragIcon = reinterpret_cast<HICON>(SendMessageA(dlg, WM_QUERYDRAGICON, 0, 0));
        ICONINFO info{};
        EXPECT_TRUE(dragIcon && GetIconInfo(dragIcon, &info));
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
        EXPECT_NE(SendMessageA(dlg, WM_GETICON, ICON_BIG, 0), 0);
        PostMessageA(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
}

// Record... opens the system's file chooser; the file chosen gets a row per
// reading until Stop recording, and the item's check follows.
TEST_F(DialogTest, RecordThroughTheSystemsFileChooser) {
    // Another program's window is in front, so the channels play (the actions column).
    sim::FakeDesktop elsewhere;
    platform::ScopedService<platform::Desktop> notOurs{elsewhere};
    const std::string file = (std::filesystem::path(dir) / "chosen.csv").make_preferred().string();
    const auto rows = [&] {
        std::ifstream in(file);
        return std::count(std::istreambuf_iterator<char>(in), {}, '\n');
    };
    const auto checked = [](HWND dlg) {
        return (GetMenuState(GetSystemMenu(dlg, FALSE), IDM_RECORD, MF_BYCOMMAND) & MF_CHECKED) != 0;
    };
    Run([&](HWND dlg) {
        char item[64] = {};
        GetMenuStringA(GetSystemMenu(dlg, FALSE), IDM_STOP_RECORDING, item, sizeof item, MF_BYCOMMAND);
        EXPECT_STREQ(item, "&Stop recording");
        EXPECT_FALSE(checked(dlg));
        SendMessageA(GetDlgItem(dlg, IDC_RUN), BM_CLICK, 0, 0);
        PostMessageA(dlg, WM_SYSCOMMAND, IDM_RECORD, 0);
        HWND chooser = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            return (chooser = FindWindowA(nullptr, "Record the readings to")) && IsWindowVisible(chooser);
        }));
        SetDlgItemTextA(chooser, cmb13, file.c_str());
        PostMessageA(chooser, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(chooser); }));
        EXPECT_TRUE(WaitFor([&] { return checked(dlg); }));
        EXPECT_TRUE(WaitFor([&] { return rows() >= 3; }, 10000ms)) << "the header and two readings";
        SendMessageA(dlg, WM_SYSCOMMAND, IDM_STOP_RECORDING, 0);
        EXPECT_FALSE(checked(dlg));
        PostMessageA(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    std::ifstream in(file);
    std::string header, row;
    std::getline(in, header);
    std::getline(in, row);
    EXPECT_EQ(header, "ms,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,actions");
    EXPECT_EQ(row.substr(row.find(',')), ",5.000,0.000,2.502,5.000,0.000,0.000,0.000,0.000,1 4");
}

TEST_F(DialogTest, TheChannelDialogTakesTypedTextAndWritesOnlyWhatWasSet) {
    std::vector<std::string> lines;
    bool stayedOnRefusal = false;
    Run([&](HWND dlg) {
        // Posted: the click opens a modal dialog of its own.
        PostMessageA(GetDlgItem(dlg, IDC_CHANNEL_SETTINGS), BM_CLICK, 0, 0);
        HWND ch = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (ch = FindWindowA(nullptr, "Channel")) && IsWindowVisible(ch); }));
        SendMessageA(ch, WM_NULL, 0, 0);
        EXPECT_EQ(Text(GetDlgItem(ch, IDC_CHANNEL_NAME)), "Channel 1");
        EXPECT_EQ(Text(GetDlgItem(ch, IDC_THRESHOLD)), "3.00");
        EXPECT_EQ(Text(GetDlgItem(ch, IDC_DEBOUNCE)), "1");
        EXPECT_EQ(IsDlgButtonChecked(ch, IDC_MODE_LEVEL), BST_CHECKED);

        SendMessageA(GetDlgItem(ch, IDC_MODE_HOLD), BM_CLICK, 0, 0);
        EXPECT_EQ(IsDlgButtonChecked(ch, IDC_MODE_LEVEL), BST_UNCHECKED);
        Type(GetDlgItem(ch, IDC_SCRIPT), "ab");
        lines.push_back(Text(GetDlgItem(ch, IDC_SCRIPT_COMPILED)));
        SendMessageA(GetDlgItem(ch, IDOK), BM_CLICK, 0, 0);
        stayedOnRefusal = IsWindow(ch) && IsWindowVisible(ch);
        Type(GetDlgItem(ch, IDC_SCRIPT), "<SHIFT>");
        lines.push_back(Text(GetDlgItem(ch, IDC_SCRIPT_COMPILED)));
        EXPECT_EQ(Text(GetDlgItem(ch, IDC_SCRIPT)), "<SHIFT>");  // typing is not undone by the model
        ClickArrow(GetDlgItem(ch, IDC_THRESHOLD_SPIN), true);
        ClickArrow(GetDlgItem(ch, IDC_THRESHOLD_SPIN), true);
        EXPECT_EQ(Text(GetDlgItem(ch, IDC_THRESHOLD)), "3.02");
        Type(GetDlgItem(ch, IDC_DEBOUNCE), "2");
        SendMessageA(GetDlgItem(ch, IDOK), BM_CLICK, 0, 0);
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(ch); }));
        PostMessageA(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"Refused for a hold: it presses more than one key",
                                               "Holds Shift while active"}));
    EXPECT_TRUE(stayedOnRefusal);
    const std::string settings = Settings();
    for (const char* line : {"QYRZTKEmuMode1=2", "QYRZTKEmuScript1=<SHIFT>", "QYRZTKEmuMilliVolts1=3020",
                             "QYRZTKEmuVolts1=3", "QYRZTKEmuDebounce1=2"})
        EXPECT_NE(settings.find(line), std::string::npos) << line << "\n" << settings;
    for (const char* key : {"Hysteresis", "ReleaseScript", "TargetTitle", "TargetClass"})
        EXPECT_EQ(settings.find(key), std::string::npos) << key << "\n" << settings;
}

// After Channel... the line beside Rate says what the channel really does;
// channel 8's mark keeps the left edge's margin from the right edge.
TEST_F(DialogTest, TheLineBesideTheRuleFollowsTheChannelDialogAndChannelEightsMarkFits) {
    std::string before, after;
    Run([&](HWND dlg) {
        const auto inClient = [&](int id) {
            RECT r{};
            GetWindowRect(GetDlgItem(dlg, id), &r);
            MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
            return r;
        };
        RECT client{};
        GetClientRect(dlg, &client);
        const LONG margin = inClient(IDC_CHANNEL1).left;
        // Dialog units round to pixels on either side: one pixel either way.
        for (int id = IDC_PLOT_MARK1; id < IDC_PLOT_MARK1 + 8; ++id)
            EXPECT_LE(inClient(id).right + margin, client.right + 1) << id;
        const RECT line = inClient(IDC_RULE_APPLIES);
        EXPECT_LE(line.right, client.right);
        EXPECT_GT(line.left, inClient(IDC_RATE_SPIN).right);
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(dlg, IDC_RULE_APPLIES)));
        before = Text(GetDlgItem(dlg, IDC_RULE_APPLIES));

        PostMessageA(GetDlgItem(dlg, IDC_CHANNEL_SETTINGS), BM_CLICK, 0, 0);
        HWND ch = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (ch = FindWindowA(nullptr, "Channel")) && IsWindowVisible(ch); }));
        SendMessageA(ch, WM_NULL, 0, 0);
        Type(GetDlgItem(ch, IDC_THRESHOLD), "3.5");
        Type(GetDlgItem(ch, IDC_SCRIPT), "<CTRL>s");
        SendMessageA(GetDlgItem(ch, IDOK), BM_CLICK, 0, 0);
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(ch); }));
        SendMessageA(dlg, WM_NULL, 0, 0);
        after = Text(GetDlgItem(dlg, IDC_RULE_APPLIES));
        PostMessageA(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    EXPECT_EQ(before, "");
    EXPECT_EQ(after, "3.50 V, plays Ctrl+S");
}

}  // namespace
