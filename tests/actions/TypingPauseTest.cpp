// No typing into our own window: while a window of this process is in front
// the readings are shown but nothing is typed, and held keys come up.
#include "tests/acquisition/ChannelRunFixture.h"

#include "actions/ReadingFeed.h"
#include "app/StatusLine.h"
#include "app/TypingPause.h"
#include "platform/SessionActivity.h"
#include "platform/sim/FakeDesktop.h"
#include "tests/ShortTrace.h"

namespace {

using tracetest::Short;

class TypingPauseTest : public ChannelRunTest {
protected:
    TypingPauseTest() {
        desktop.SetProcess(ours, sim::FakeDesktop::kOwnProcess);
        desktop.SetProcess(editor, 777);
        desktop.Focus(editor);
    }
    const std::string& status() const { return dlg.m_status.Text(); }

    sim::FakeDesktop desktop;
    platform::ScopedService<platform::Desktop> s6{desktop};
    HWND editor = desktop.AddWindow("notes.txt - Editor", "Editor");
    HWND ours = desktop.AddWindow("Telvanor Keyboard Emuator", "#32770");
    HWND unknown = desktop.AddWindow("a Wayland window", "?");  // its process cannot be told
};

TEST_F(TypingPauseTest, NothingIsTypedWhileAWindowOfOursIsInFront) {
    start("QYRZTKEmuKey1=97\n");
    std::vector<actions::Reading> fed;
    const int id = dlg.m_readings.Listen([&](const actions::Reading& r) { fed.push_back(r); });
    struct Case {
        HWND front;
        const char* typed;
        const char* line;
    };
    // Not paused, the line says what the module is doing.
    const char* polling = "Polling 1 reading a second";
    for (const Case& c : {Case{ours, "", app::kTypingPausedText}, Case{editor, "A .", polling},
                          Case{ours, "", app::kTypingPausedText}, Case{unknown, "A .", polling}}) {
        desktop.Focus(c.front);
        EXPECT_EQ(reading(700), c.typed);
        EXPECT_EQ(dlg.m_strChannel[0], "1: 3.4");  // shown all the same
        EXPECT_EQ(status(), c.line);
    }
    dlg.m_readings.Unlisten(id);
    // Every reading goes out, as one on which nothing played while ours was
    // in front, all on the clock of one run.
    ASSERT_EQ(fed.size(), 4u);
    for (std::size_t i = 0; i < fed.size(); ++i) {
        EXPECT_EQ(fed[i].played, i % 2 ? 1u : 0u) << i;
        if (i > 0) {
            EXPECT_GT(fed[i].sinceRun, fed[i - 1].sinceRun) << i;
        }
    }
    desktop.Focus(ours);
    reading(700);
    dlg.ClickRadio(IDC_STOP);
    EXPECT_EQ(status(), "");
}

// A held key comes up when our window comes in front (a key-up does nothing
// to a dialog) and goes down again once another window is in front.
TEST_F(TypingPauseTest, AHeldKeyComesUpWhileOurWindowIsInFront) {
    start("QYRZTKEmuMode1=2\nQYRZTKEmuKey1=97\n");
    EXPECT_EQ(reading(700), "+A");
    desktop.Focus(ours);
    EXPECT_EQ(reading(700), "-A");
    EXPECT_EQ(reading(700), "");
    desktop.Focus(editor);
    EXPECT_EQ(reading(700), "+A");
    EXPECT_EQ(reading(0), "-A");
}

struct SwitchableSession : platform::SessionActivity {
    bool active() override { return in_front; }
    bool in_front = true;
};

// While the login session is not the one in front nothing is typed, a held
// key comes up, and the line says why; it outranks our own window in front.
TEST_F(TypingPauseTest, NothingIsTypedWhileTheSessionIsNotInFront) {
    SwitchableSession session;
    platform::ScopedService<platform::SessionActivity> slot{session};
    start("QYRZTKEmuMode1=2\nQYRZTKEmuKey1=97\n");
    EXPECT_EQ(reading(700), "+A");
    session.in_front = false;
    EXPECT_EQ(reading(700), "-A");
    EXPECT_EQ(status(), app::kSessionAwayText);
    EXPECT_EQ(reading(700), "");
    desktop.Focus(ours);
    EXPECT_EQ(reading(700), "");
    EXPECT_EQ(status(), app::kSessionAwayText);
    session.in_front = true;
    EXPECT_EQ(reading(700), "");
    EXPECT_EQ(status(), app::kTypingPausedText);
    desktop.Focus(editor);
    EXPECT_EQ(reading(700), "+A");
    EXPECT_EQ(status(), "Polling 1 reading a second");
    EXPECT_EQ(reading(0), "-A");
}

}  // namespace
