#include "cli/ConsoleView.h"

#include "acquisition/Settings.h"
#include "actions/ChannelSettings.h"
#include "app/StatusLine.h"
#include "platform/sim/SimBackends.h"

#include <algorithm>
#include <cmath>

#ifdef _WIN32
#include <io.h>
#include "platform/Win32Types.h"
#else
#include <curses.h>
#include <unistd.h>
#endif

namespace cli {

namespace {

constexpr int kBarMin = 10, kBarMax = 100;
constexpr std::size_t kLogKept = 200;

std::string Volts(double volts) {
    char text[32];
    std::snprintf(text, sizeof text, "%6.3f", volts);
    return text;
}

const char* StateName(ChannelLook::State s) {
    switch (s) {
        case ChannelLook::State::Active: return "active";
        case ChannelLook::State::Held: return "held";
        default: return "idle";
    }
}

}  // namespace

std::vector<std::string> ConsoleScreen(const std::array<ChannelLook, 8>* looks, int width,
                                       const std::deque<std::string>& log, int height,
                                       const std::string& status, bool quiet) {
    const int bar = std::clamp(width - 36, kBarMin, kBarMax);
    std::vector<std::string> lines;
    // The last values stay off the screen while none come: they are not the module's now.
    if (quiet) looks = nullptr;
    lines.push_back(looks   ? "Telvanor  channel, volts, 0..5 V with | at the threshold, state  (Ctrl+C ends)"
                    : quiet ? "Telvanor  no reading  (Ctrl+C ends)"
                            : "Telvanor  waiting for the first reading  (Ctrl+C ends)");
    lines.push_back(status.empty() ? std::string() : "  " + status);
    for (int ch = 1; ch <= 8; ++ch) {
        const ChannelLook look = looks ? (*looks)[static_cast<std::size_t>(ch - 1)] : ChannelLook{};
        std::string cells(static_cast<std::size_t>(bar), ' ');
        if (looks) {
            const double filled =
                std::round(std::clamp(static_cast<double>(look.volts), 0.0, 5.0) / 5.0 * bar);
            std::fill_n(cells.begin(), static_cast<int>(filled), '#');
        }
        const long long mark =
            std::clamp(look.thresholdMv * bar / 5000, 0LL, static_cast<long long>(bar - 1));
        cells[static_cast<std::size_t>(mark)] = '|';
        // Appended, not added up from a literal: GCC 12's -O3 sees a false overlap there.
        std::string line(" ");
        line.append(std::to_string(ch))
            .append(" ")
            .append(looks ? Volts(look.volts) : std::string(" -.---"))
            .append(" V [")
            .append(cells)
            .append("] ")
            .append(1, look.below ? '<' : '>')
            .append(Volts(look.thresholdMv / 1000.0))
            .append(" V  ")
            .append(looks ? StateName(look.state) : "");
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    const int room = height - static_cast<int>(lines.size()) - 1;
    if (room > 0 && !log.empty()) {
        lines.emplace_back();
        const std::size_t shown = std::min(log.size(), static_cast<std::size_t>(room));
        lines.insert(lines.end(), log.end() - static_cast<std::ptrdiff_t>(shown), log.end());
    }
    for (auto& l : lines)
        if (static_cast<int>(l.size()) > width) l.resize(static_cast<std::size_t>(std::max(width, 0)));
    return lines;
}

bool ConsoleView::Begin() {
    if (on_ || !terminal_ || !terminal_->Begin()) return false;
    on_ = true;
    listenId_ = feed_.Listen([this](const actions::Reading& r) { Reading(r); });
    missedId_ = feed_.ListenMissed([this] { Missed(); });
    sim::DivertStdoutTrace([this](const std::string& line) { Log(line); });
    dirty_ = true;
    DrawIfDue();
    return true;
}

void ConsoleView::End() {
    if (!on_) return;
    on_ = false;
    sim::DivertStdoutTrace(nullptr);
    // The view may outlive the dialog whose feed it watched.
    if (!feedAlive_.expired()) {
        feed_.Unlisten(listenId_);
        feed_.Unlisten(missedId_);
    }
    terminal_->End();
}

void ConsoleView::Reading(const actions::Reading& reading) {
    haveReading_ = true;
    quiet_ = false;
    for (int ch = 1; ch <= 8; ++ch) {
        ChannelLook& look = looks_[static_cast<std::size_t>(ch - 1)];
        look.volts = reading.volts[static_cast<std::size_t>(ch - 1)];
        look.state = reading.heldBy(ch)     ? ChannelLook::State::Held
                     : reading.activeBy(ch) ? ChannelLook::State::Active
                                            : ChannelLook::State::Idle;
    }
    dirty_ = true;
    DrawIfDue();
}

void ConsoleView::Missed() {
    if (haveReading_ && !quiet_) {
        quiet_ = true;
        dirty_ = true;
    }
    // Nothing else paints while the module is quiet: a frame held back is drawn at the next tick.
    DrawIfDue();
}

void ConsoleView::Log(const std::string& line) {
    log_.push_back(line);
    if (log_.size() > kLogKept) log_.pop_front();
    dirty_ = true;
    DrawIfDue();
}

void ConsoleView::DrawIfDue() {
    if (!on_ || feedAlive_.expired()) return;
    // The line changes without a reading: "The module does not answer" when a replay ends.
    if (line_.Text() != status_) {
        status_ = line_.Text();
        dirty_ = true;
    }
    if (!dirty_) return;
    const auto now = platform::clock().now();
    if (drawn_ && now - lastDraw_ < kMinInterval) return;
    // As the poll cycle reads them, so an edit shows at the next frame.
    for (int ch = 1; ch <= 8; ++ch) {
        const actions::ChannelSettings s = actions::ReadChannelSettings(ch, ReadChannelRule(ch));
        looks_[static_cast<std::size_t>(ch - 1)].thresholdMv = s.thresholdMv;
        looks_[static_cast<std::size_t>(ch - 1)].below = s.direction != 0;
    }
    terminal_->Show(ConsoleScreen(haveReading_ ? &looks_ : nullptr, terminal_->Width(), log_,
                                  terminal_->Height(), status_, quiet_));
    drawn_ = true;
    dirty_ = false;
    lastDraw_ = now;
}

namespace {

#ifdef _WIN32
// The console's own cells: the window's are kept when the view starts and
// written back, with the cursor, when it ends (an alternate screen by hand);
// in between each line is written into its cells in place, so nothing
// flickers. Not VT sequences, which Wine's console takes the flag for and
// then prints as text; nor a second screen buffer, since Wine's console does
// not draw the first one again when it is made active.
class ConsoleCellsTerminal : public Terminal {
public:
    explicit ConsoleCellsTerminal(std::FILE* out) : out_(out) {}
    bool Begin() override {
        console_ = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(out_)));
        DWORD mode = 0;
        if (!GetConsoleMode(console_, &mode) || !GetConsoleScreenBufferInfo(console_, &before_) ||
            !GetConsoleCursorInfo(console_, &cursor_))
            return false;
        std::fflush(out_);
        window_ = before_.srWindow;
        cells_.resize(static_cast<std::size_t>(Width()) * static_cast<std::size_t>(Height()));
        SMALL_RECT read = window_;
        if (!ReadConsoleOutputA(console_, cells_.data(), Size(), COORD{0, 0}, &read)) return false;
        DWORD n = 0;
        for (SHORT row = window_.Top; row <= window_.Bottom; ++row)
            FillConsoleOutputAttribute(console_, before_.wAttributes, static_cast<DWORD>(Width()),
                                       COORD{window_.Left, row}, &n);
        const CONSOLE_CURSOR_INFO hidden{cursor_.dwSize, FALSE};
        SetConsoleCursorInfo(console_, &hidden);
        on_ = true;
        return true;
    }
    void Show(const std::vector<std::string>& lines) override {
        const auto width = static_cast<std::size_t>(Width());
        shown_.resize(static_cast<std::size_t>(Height()));
        for (std::size_t row = 0; row < shown_.size(); ++row) {
            std::string cells = row < lines.size() ? lines[row] : std::string();
            cells.resize(width, ' ');
            // Only the rows that changed: Wine's console sends every cell written to the terminal.
            if (cells == shown_[row]) continue;
            DWORD written = 0;
            WriteConsoleOutputCharacterA(console_, cells.data(), static_cast<DWORD>(width),
                                         COORD{window_.Left, static_cast<SHORT>(window_.Top + row)},
                                         &written);
            shown_[row] = std::move(cells);
        }
    }
    void End() override {
        if (!on_) return;
        on_ = false;
        SMALL_RECT write = window_;
        WriteConsoleOutputA(console_, cells_.data(), Size(), COORD{0, 0}, &write);
        SetConsoleCursorPosition(console_, before_.dwCursorPosition);
        SetConsoleCursorInfo(console_, &cursor_);
    }
    // The window as it was when the view started: the console's own size
    // changes are not followed.
    int Width() const override { return window_.Right - window_.Left + 1; }
    int Height() const override { return window_.Bottom - window_.Top + 1; }

private:
    COORD Size() const { return COORD{static_cast<SHORT>(Width()), static_cast<SHORT>(Height())}; }

    std::FILE* out_;
    HANDLE console_ = nullptr;
    bool on_ = false;
    CONSOLE_SCREEN_BUFFER_INFO before_{};
    CONSOLE_CURSOR_INFO cursor_{};
    SMALL_RECT window_{};
    std::vector<CHAR_INFO> cells_;
    std::vector<std::string> shown_;
};
#else
// curses keeps the screen and writes only what changed between two frames.
class CursesTerminal : public Terminal {
public:
    explicit CursesTerminal(std::FILE* out) : out_(out) {}
    bool Begin() override {
        if (!isatty(fileno(out_))) return false;
        std::fflush(out_);
        screen_ = newterm(nullptr, out_, stdin);
        if (!screen_) return false;
        set_term(screen_);
        // Keys are not echoed over the view; Ctrl+C still signals, Ctrl+Z still stops.
        cbreak();
        noecho();
        nodelay(stdscr, TRUE);
        keypad(stdscr, TRUE);
        leaveok(stdscr, TRUE);
        curs_set(0);
        return true;
    }
    void Show(const std::vector<std::string>& lines) override {
        // Typed keys are dropped; a resize arrives here as KEY_RESIZE and curses takes the new size.
        while (wgetch(stdscr) != ERR) {
        }
        werase(stdscr);
        for (std::size_t i = 0; i < lines.size() && static_cast<int>(i) < LINES; ++i)
            mvwaddnstr(stdscr, static_cast<int>(i), 0, lines[i].c_str(), COLS);
        wrefresh(stdscr);
    }
    void End() override {
        if (!screen_) return;
        curs_set(1);
        endwin();
        delscreen(screen_);
        screen_ = nullptr;
        std::fflush(out_);
    }
    int Width() const override { return COLS; }
    int Height() const override { return LINES; }

private:
    std::FILE* out_;
    SCREEN* screen_ = nullptr;
};
#endif

}  // namespace

std::unique_ptr<Terminal> MakeTerminal(std::FILE* out) {
#ifdef _WIN32
    return std::make_unique<ConsoleCellsTerminal>(out);
#else
    return std::make_unique<CursesTerminal>(out);
#endif
}

std::unique_ptr<LiveView> MakeLiveView(std::FILE* out, actions::ReadingFeed& feed,
                                       const app::StatusLine& line) {
    auto view = std::make_unique<ConsoleView>(MakeTerminal(out), feed, line);
    if (!view->Begin()) return nullptr;
    return view;
}

}  // namespace cli
