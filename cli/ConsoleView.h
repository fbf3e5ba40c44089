// The console's live view: on a terminal, the eight channels in place, each
// a bar from 0 to 5 V with its value, a mark at its threshold and its state,
// redrawn at most 20 times a second. Printed keys (--keys=print) scroll
// below the bars instead of through them. The terminal is given back as it
// was when the view ends, which the launcher makes happen on every ending
// signal as well.
#pragma once

#include "actions/ReadingFeed.h"
#include "app/StatusLine.h"
#include "cli/HeadlessUi.h"
#include "platform/Clock.h"

#include <array>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace cli {

struct ChannelLook {
    enum class State { Idle, Active, Held };
    float volts = 0;
    long long thresholdMv = 3000;
    bool below = false;  // the rule fires below the threshold
    State state = State::Idle;
};

// The screen's lines for a terminal `width` columns wide; `looks` is null
// until the first reading, and while the module gives none (`quiet`) after
// it. `log` is the printed trace, oldest first; `status` is the window's
// status line, shown under the title.
std::vector<std::string> ConsoleScreen(const std::array<ChannelLook, 8>* looks, int width,
                                       const std::deque<std::string>& log, int height,
                                       const std::string& status = {}, bool quiet = false);

// Where the view draws: curses on Linux, the console's own cells on Windows.
class Terminal {
public:
    virtual ~Terminal() = default;
    // False when the output is no terminal the view can use.
    virtual bool Begin() = 0;
    virtual void Show(const std::vector<std::string>& lines) = 0;
    virtual void End() = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
};

std::unique_ptr<Terminal> MakeTerminal(std::FILE* out);

// The console's view on `out`, taken over; null when it is no terminal.
std::unique_ptr<LiveView> MakeLiveView(std::FILE* out, actions::ReadingFeed& feed,
                                       const app::StatusLine& line);

class ConsoleView : public LiveView {
public:
    // Shows the readings of `feed` and the text of `line`, a dialog's.
    ConsoleView(std::unique_ptr<Terminal> terminal, actions::ReadingFeed& feed, const app::StatusLine& line)
        : terminal_(std::move(terminal)), feed_(feed), feedAlive_(feed.Alive()), line_(line) {}
    ~ConsoleView() override { End(); }
    ConsoleView(const ConsoleView&) = delete;
    ConsoleView& operator=(const ConsoleView&) = delete;

    // Takes the terminal and listens to the readings; false when the
    // terminal cannot be used (the caller prints lines instead).
    bool Begin();
    void End();
    // Any earlier change not yet drawn, when its time has come.
    void DrawIfDue() override;

    static constexpr platform::Clock::duration kMinInterval = std::chrono::milliseconds(50);

private:
    void Reading(const actions::Reading& reading);
    void Missed();
    void Log(const std::string& line);

    std::unique_ptr<Terminal> terminal_;
    actions::ReadingFeed& feed_;
    std::weak_ptr<const void> feedAlive_;
    const app::StatusLine& line_;
    bool on_ = false;
    int listenId_ = 0, missedId_ = 0;
    bool haveReading_ = false, quiet_ = false, dirty_ = false, drawn_ = false;
    std::string status_;
    platform::Clock::duration lastDraw_{};
    std::array<ChannelLook, 8> looks_{};
    std::deque<std::string> log_;
};

}  // namespace cli
