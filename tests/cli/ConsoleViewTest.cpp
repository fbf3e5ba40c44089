// The console's live view without a terminal: the lines it draws, and how
// often it draws them, on the virtual clock with a real settings file.
#include "cli/ConsoleView.h"

#include "actions/ChannelActions.h"
#include "app/EmulatorApp.h"
#include "app/StatusLine.h"
#include "cli/Backends.h"
#include "platform/Services.h"
#include "platform/ini/IniProfile.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/SimBackends.h"
#include "tests/support/Services.h"
#include "tests/support/SettingsFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using State = cli::ChannelLook::State;

std::array<cli::ChannelLook, 8> Looks(cli::ChannelLook first) {
    std::array<cli::ChannelLook, 8> looks{};
    looks[0] = first;
    return looks;
}

// Width 60 gives a bar of 24 cells, 0.208 V each; 3 V falls in cell 14.
TEST(ConsoleScreen, ABarPerChannelWithItsValueThresholdMarkAndState) {
    const struct {
        const char* name;
        cli::ChannelLook look;
        const char* line;
    } kCases[] = {
        {"nothing",
         {0.0f, 3000, false, State::Idle},
         " 1  0.000 V [              |         ] > 3.000 V  idle"},
        {"half way",
         {2.5f, 3000, false, State::Idle},
         " 1  2.500 V [############  |         ] > 3.000 V  idle"},
        {"beyond the mark",
         {3.9f, 3000, false, State::Active},
         " 1  3.900 V [##############|####     ] > 3.000 V  active"},
        {"held, below",
         {0.4f, 1250, true, State::Held},
         " 1  0.400 V [##    |                 ] < 1.250 V  held"},
        {"beyond 5 V fills the bar",
         {9.775f, 3000, false, State::Active},
         " 1  9.775 V [##############|#########] > 3.000 V  active"},
        {"a threshold of 5 V marks the last cell",
         {0.0f, 5000, false, State::Idle},
         " 1  0.000 V [                       |] > 5.000 V  idle"},
    };
    for (const auto& c : kCases) {
        const auto looks = Looks(c.look);
        const auto lines = cli::ConsoleScreen(&looks, 60, {}, 24);
        ASSERT_EQ(lines.size(), 10u) << c.name;
        EXPECT_EQ(lines[2], c.line) << c.name;
        EXPECT_EQ(lines[9], " 8  0.000 V [              |         ] > 3.000 V  idle") << c.name;
    }
}

TEST(ConsoleScreen, BeforeTheFirstReadingNarrowAndShortTerminals) {
    const auto waiting = cli::ConsoleScreen(nullptr, 60, {}, 24);
    EXPECT_EQ(waiting[0], "Telvanor  waiting for the first reading  (Ctrl+C ends)");
    EXPECT_EQ(waiting[2], " 1  -.--- V [              |         ] > 3.000 V");

    // Too narrow for the smallest bar: every line is cut at the edge, none wraps.
    const auto looks = Looks({1.0f, 3000, false, State::Idle});
    for (const auto& l : cli::ConsoleScreen(&looks, 30, {"keybd_event 0x41 0x1e 0x1"}, 24))
        EXPECT_LE(l.size(), 30u) << l;

    // The printed keys under the bars: the newest ones that fit.
    const std::deque<std::string> log = {"one", "two", "three", "four"};
    auto lines = cli::ConsoleScreen(&looks, 60, log, 13);
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 10, lines.end()),
              (std::vector<std::string>{"", "three", "four"}));
    EXPECT_EQ(cli::ConsoleScreen(&looks, 60, log, 11).size(), 10u);
}

TEST(ConsoleScreen, NoReadingShowsNoValuesAndTheStatusLineSaysWhy) {
    const auto looks = Looks({4.0f, 3000, false, State::Held});
    const auto lines = cli::ConsoleScreen(&looks, 60, {}, 24, "The module does not answer", true);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "Telvanor  no reading  (Ctrl+C ends)");
    EXPECT_EQ(lines[1], "  The module does not answer");
    EXPECT_EQ(lines[2], " 1  -.--- V [              |         ] > 3.000 V");
}

// What reached the screen, kept by the test: the view owns its terminal.
struct Screen {
    std::vector<std::pair<platform::Clock::duration, std::vector<std::string>>> frames;
    bool ended = false;
};

class FakeTerminal : public cli::Terminal {
public:
    FakeTerminal(platform::Clock& clock, Screen& screen) : clock_(clock), screen_(screen) {}
    bool Begin() override { return true; }
    void Show(const std::vector<std::string>& lines) override {
        screen_.frames.emplace_back(clock_.now(), lines);
    }
    void End() override { screen_.ended = true; }
    int Width() const override { return 60; }
    int Height() const override { return 24; }

private:
    platform::Clock& clock_;
    Screen& screen_;
};

// A real settings file in a temporary folder and the virtual clock.
class ConsoleView : public ::testing::Test {
protected:
    ConsoleView() { theApp.m_pszProfileName = (dir / "telvanor.ini").string(); }
    void WriteSettings(const std::string& lines) {
        testsupport::WriteSettings(theApp.m_pszProfileName, lines);
    }

    testsupport::TempDir dir{"telvanor-console"};
    sim::VirtualClock clock;
    ini::IniProfile profile;
    testsupport::Services services{clock, profile};
};

// Readings at 100 a second: no two frames closer than 50 ms, and the last
// reading is on screen once its time has come.
TEST_F(ConsoleView, DrawsAtMostTwentyTimesASecondAndNeverLeavesTheLastReadingOut) {
    WriteSettings("QYRZTKEmuMilliVolts1=1500\n");

    Screen screen;
    {
        actions::ReadingFeed feed;
        app::StatusLine line;
        cli::ConsoleView view(std::make_unique<FakeTerminal>(clock, screen), feed, line);
        ASSERT_TRUE(view.Begin());
        actions::ChannelActions channels(feed, line);
        for (int i = 0; i < 100; ++i) {
            clock.advance(std::chrono::milliseconds(10));
            const float volts[8] = {static_cast<float>(i) / 100, 0, 0, 0, 0, 0, 0, 0};
            feed.Publish(volts, channels);
        }
        clock.advance(std::chrono::milliseconds(50));
        view.DrawIfDue();
        // A printed key goes under the bars, not through them.
        sim::StdoutTrace().line("keybd_event 0x41 0x1e 0x1");
        clock.advance(std::chrono::milliseconds(50));
        view.DrawIfDue();
    }
    EXPECT_TRUE(screen.ended);
    ASSERT_GE(screen.frames.size(), 3u);
    for (std::size_t i = 1; i < screen.frames.size(); ++i)
        EXPECT_GE(screen.frames[i].first - screen.frames[i - 1].first, cli::ConsoleView::kMinInterval) << i;
    EXPECT_LE(screen.frames.size(), 1u + 1000 / 50 + 2);
    const auto& last = screen.frames.back().second;
    EXPECT_EQ(last[2], " 1  0.990 V [#####  |                ] > 1.500 V  idle");
    EXPECT_EQ(last.back(), "keybd_event 0x41 0x1e 0x1");
}

// The module goes quiet: the view stops showing the last volts and states,
// and shows what the window's status line says, until readings come again.
TEST_F(ConsoleView, AModuleGoneQuietShowsNoReadingUntilOneComes) {
    WriteSettings("");
    Screen screen;
    actions::ReadingFeed feed;
    app::StatusLine line;
    cli::ConsoleView view(std::make_unique<FakeTerminal>(clock, screen), feed, line);
    ASSERT_TRUE(view.Begin());
    const auto tick = [&](bool reading) {
        clock.advance(std::chrono::milliseconds(100));
        if (reading) {
            actions::ChannelActions channels(feed, line);
            const float volts[8] = {4, 0, 0, 0, 0, 0, 0, 0};
            feed.Publish(volts, channels);
        } else {
            line.Fault(app::StatusLine::Topic::Module, "The module does not answer");
            view.DrawIfDue();  // the status line's repaint
            feed.Missed();
        }
        return screen.frames.back().second;
    };
    EXPECT_EQ(tick(true)[2], " 1  4.000 V [##############|####     ] > 3.000 V  idle");
    tick(false);
    const auto quiet = tick(false);
    EXPECT_EQ(quiet[0], "Telvanor  no reading  (Ctrl+C ends)");
    EXPECT_EQ(quiet[1], "  The module does not answer");
    EXPECT_EQ(quiet[2], " 1  -.--- V [              |         ] > 3.000 V");
    line.Set(app::StatusLine::Topic::Module, "");
    EXPECT_EQ(tick(true)[2], " 1  4.000 V [##############|####     ] > 3.000 V  idle");
    view.End();
}

}  // namespace
