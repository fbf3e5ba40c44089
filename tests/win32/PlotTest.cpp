// The plot in the Win32 host under Wine, as a person uses it: its picture
// read back from the window (GDI, double-buffered), a threshold dragged with
// mouse messages and written to a real settings file, and the fold.
#include "acquisition/DeviceLink.h"
#include "app/EmulatorApp.h"
#include "app/MainDialog.h"
#include "app/Resource.h"
#include "app/Resources.h"
#include "platform/Services.h"
#include "platform/ini/IniProfile.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/SimulatedModule.h"
#include "platform/sim/TraceKeyboard.h"
#include "platform/win32/Win32Desktop.h"
#include "platform/win32/Win32Host.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Polls the predicate every 10 ms and gives up once the deadline has passed; the predicate is
// always tried at least once, so an already true condition succeeds even with a zero timeout.
template <class F>
bool WaitFor(F f, std::chrono::milliseconds timeout = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!f()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Sleep(10);
    }
    return true;
}

// WM_GETTEXT is sent to the window's own thread, which answers with at most 511 characters plus
// the terminator; longer captions come back cut short.
std::string Text(HWND window) {
    char text[512] = {};
    SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

// Turns the plot's colour for a channel into a COLORREF so it compares directly with what GetPixel
// returns.
COLORREF Ref(int channel) {
    const auto c = views::ChannelColour(channel);
    return RGB(c.r, c.g, c.b);
}

class PlotTest : public ::testing::Test {
protected:
    // The profile path must be set before any dialog exists, so the dialog reads and writes only
    // this fixture's file.
    PlotTest() {
        dir = MakeTempDir("telvanor-win32-plot");
        theApp.m_pszProfileName = dir + "/Telvanor.INI";
        UseAppResources();
        // Channel 1 at 2 V, channel 2 at 4 V.
        module.setRaw({409, 818, 0, 0, 0, 0, 0, 0});
    }
    ~PlotTest() override { std::filesystem::remove_all(dir); }
    // Overwrites the whole file: the section header followed by exactly the given lines.
    void WriteSettings(const std::string& lines) {
        std::ofstream(theApp.m_pszProfileName) << "[MyQYRZTKEmuAp]\n" << lines;
    }
    std::string Settings() const {
        std::ifstream in(theApp.m_pszProfileName);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The driver thread finds the dialog by caption, waits until the dialog thread answers WM_NULL
    // (its message loop is running), lets `user` act, then posts SC_CLOSE so DoModal returns and
    // the thread can be joined; posting keeps the driver from blocking on the close.
    void Run(CMainDialog& dlg, const std::function<void(HWND)>& user) {
        std::atomic<HWND> shown{nullptr};
        std::thread driver([&] {
            if (!WaitFor(
                    [&] { return (shown = FindWindowA(nullptr, "Telvanor Keyboard Emuator")) != nullptr; })) {
                ADD_FAILURE() << "the dialog did not appear";
                return;
            }
            SendMessageA(shown, WM_NULL, 0, 0);
            user(shown);
            PostMessageA(shown, WM_SYSCOMMAND, SC_CLOSE, 0);
        });
        dlg.DoModal();
        driver.join();
    }
    // Painted now, then read back from the window.
    static int Count(HWND plot, int y, int x0, int x1, COLORREF colour) {
        // The paint runs on the dialog's thread; the WM_NULL round trip waits for that thread
        // before pixels are read. The range x0..x1 is inclusive, so Count(plot, 0, 0, 0, c) tests
        // one pixel.
        RedrawWindow(plot, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        SendMessageA(plot, WM_NULL, 0, 0);
        HDC dc = GetDC(plot);
        int n = 0;
        for (int x = x0; x <= x1; ++x) n += GetPixel(dc, x, y) == colour;
        ReleaseDC(plot, dc);
        return n;
    }
    // A client rectangle always starts at 0, 0, so its bottom is the height.
    static int ClientHeight(HWND window) {
        RECT r{};
        GetClientRect(window, &r);
        return r.bottom;
    }

    std::string dir;
    sim::MemoryTrace trace;
    // The real clock is needed here because painting and timers must run by themselves; the six
    // scoped services are declared last, so they are destroyed first, before the objects they
    // refer to.
    sim::RealClock clock;
    sim::TraceKeyboard keyboard{trace};
    sim::SimulatedModule module;
    ini::IniProfile profile;
    std::unique_ptr<platform::Desktop> desktop = win32::createDesktop();
    win32::Win32Host host;
    platform::ScopedService<platform::Clock> s1{clock};
    platform::ScopedService<platform::Keyboard> s2{keyboard};
    platform::ScopedService<platform::DeviceDriver> s3{module};
    platform::ScopedService<platform::Profile> s4{profile};
    platform::ScopedService<platform::Desktop> s5{*desktop};
    platform::ScopedService<platform::DialogHost> s6{host};
};

TEST_F(PlotTest, TracesAndDashedThresholdsInTheChannelsColoursAndADraggedLineIsWritten) {
    WriteSettings("QYRZTKEmuRate=10\n");
    CMainDialog dlg;
    Run(dlg, [&](HWND window) {
        HWND plot = GetDlgItem(window, IDC_PLOT);
        ASSERT_NE(plot, nullptr);
        SendMessageA(GetDlgItem(window, IDC_RUN), BM_CLICK, 0, 0);
        // The first reading shows that acquisition has started at the configured rate.
        EXPECT_TRUE(WaitFor([&] { return Text(GetDlgItem(window, IDC_CHANNEL1)) == "1: 2.0"; }));
        // Ten more readings, however long a busy machine takes: the traces then fill the
        // last 10 pixels (three readings covered only three).
        const int first = module.readCommands();
        EXPECT_TRUE(WaitFor([&] { return module.readCommands() >= first + 10; }, 20000ms));
        SendMessageA(GetDlgItem(window, IDC_STOP), BM_CLICK, 0, 0);
        const auto& m = dlg.m_plot.model();
        // Only forces a first paint so that the model's layout is filled in; the result is
        // ignored.
        Count(plot, 0, 0, 0, 0);  // painted once, so the layout is known
        const auto& l = m.layout();
        // The range right-10..right covers 11 pixels; more than 3 of them in the channel's colour
        // on the 2000 mV row means the trace is there.
        EXPECT_GT(Count(plot, m.Y(2000), l.right - 10, l.right, Ref(1)), 3);
        EXPECT_GT(Count(plot, m.Y(4000), l.right - 10, l.right, Ref(2)), 3);
        // A dashed line covers part of the row but not all of it: with a 300 pixel plot, between
        // 101 and 269 matching pixels pass.
        const int dashes = Count(plot, m.Y(3000), l.left, l.right, Ref(8));
        EXPECT_GT(dashes, (l.right - l.left) / 3);
        EXPECT_LT(dashes, (l.right - l.left) * 9 / 10);

        // A click on channel 2's reading hides its trace.
        SendMessageA(GetDlgItem(window, IDC_CHANNEL1 + 1), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        SendMessageA(GetDlgItem(window, IDC_CHANNEL1 + 1), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
        // Counted over the whole width, since a hidden trace must leave no pixel of its colour on
        // its row.
        EXPECT_EQ(Count(plot, m.Y(4000), l.left, l.right, Ref(2)), 0);

        // The press lands one pixel below channel 1's 3000 mV line and drags it to 1500 mV; the
        // file must stay untouched until the button comes up, and only then does it gain the new
        // threshold and the Volts entry shown in the IDC_VOLTS box.
        const int x = (l.left + l.right) / 2;
        SendMessageA(plot, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, m.Y(3000) + 1));
        SendMessageA(plot, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, m.Y(1500)));
        EXPECT_EQ(Settings().find("MilliVolts"), std::string::npos);
        SendMessageA(plot, WM_LBUTTONUP, 0, MAKELPARAM(x, m.Y(1500)));
        EXPECT_EQ(Settings(),
                  "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\nQYRZTKEmuMilliVolts1=1500\nQYRZTKEmuVolts1=2\n");
        EXPECT_EQ(Text(GetDlgItem(window, IDC_VOLTS)), "2");
        EXPECT_GT(Count(plot, m.Y(1500), l.left, l.right, Ref(1)), (l.right - l.left) / 3);
    });
}

// A click at 8, 8 lands in the plot's header and folds it down to the header's height, which
// shrinks the dialog by more than 100 pixels.
TEST_F(PlotTest, FoldingShrinksTheDialogAndIsRemembered) {
    int full = 0;
    CMainDialog dlg;
    Run(dlg, [&](HWND window) {
        HWND plot = GetDlgItem(window, IDC_PLOT);
        full = ClientHeight(window);
        SendMessageA(plot, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 8));
        SendMessageA(plot, WM_LBUTTONUP, 0, MAKELPARAM(8, 8));
        EXPECT_EQ(ClientHeight(plot), views::PlotModel::kHeaderHeight);
        EXPECT_LT(ClientHeight(window), full - 100);
    });
    // Read after the dialog has closed, so the folded state has been saved.
    EXPECT_EQ(Settings(), "[MyQYRZTKEmuAp]\nQYRZTKEmuPlot=0\n");
    // A second dialog starts folded, and a button-down alone unfolds it back to the full height.
    CMainDialog again;
    Run(again, [&](HWND window) {
        EXPECT_LT(ClientHeight(window), full - 100);
        HWND plot = GetDlgItem(window, IDC_PLOT);
        SendMessageA(plot, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 8));
        EXPECT_EQ(ClientHeight(window), full);
    });
}

}  // namespace
