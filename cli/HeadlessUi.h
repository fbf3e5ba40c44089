// The headless dialog host as the launcher runs it: silent, or printing the
// eight reading texts, tab-separated, one line each time they change, and on
// standard error once when the module stops giving readings (a replay at its
// end); on a terminal the console shows the live view instead.
#pragma once

#include "cli/Backends.h"
#include "platform/headless/HeadlessHost.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace actions {
class ReadingFeed;
}
namespace app {
class StatusLine;
}

namespace cli {

// What the console shows on a terminal instead of lines (cli/ConsoleView.h).
class LiveView {
public:
    virtual ~LiveView() = default;
    virtual void DrawIfDue() = 0;
};
// Null when `out` is no terminal the view can use.
using LiveViewMaker = std::unique_ptr<LiveView> (*)(std::FILE* out, actions::ReadingFeed& feed,
                                                    const app::StatusLine& line);

class HeadlessUi : public Ui {
public:
    enum class Mode { Silent, Console };
    explicit HeadlessUi(Mode mode, std::FILE* out = stdout, LiveViewMaker live = nullptr,
                        std::FILE* err = stderr);
    ~HeadlessUi() override;

private:
    void MainDialogUp(CDialog& dlg) override;
    void Painted(CWnd& wnd);
    void Missed();
    void Back();

    Mode mode_;
    std::FILE* out_;
    std::FILE* err_;
    int missedId_ = 0, readingId_ = 0;
    actions::ReadingFeed* feed_ = nullptr;
    std::weak_ptr<const void> feedAlive_;
    const app::StatusLine* line_ = nullptr;
    bool quiet_ = false;
    CDialog* main_ = nullptr;
    std::array<std::string, 8> shown_;
    LiveViewMaker live_;
    std::unique_ptr<LiveView> view_;  // while it has the terminal
};

// The records of the two headless hosts: "console" and "none".
extern const Backend<Ui> kConsoleUiBackend;
extern const Backend<Ui> kSilentUiBackend;

}  // namespace cli
