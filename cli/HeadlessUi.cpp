#include "cli/HeadlessUi.h"

#include "actions/ReadingFeed.h"
#include "app/MainDialog.h"
#include "app/Resource.h"
#include "app/StatusLine.h"
#include "cli/Utf8.h"
#include "platform/Afx.h"
#ifdef TELVANOR_HAVE_LIVE_VIEW
#include "cli/ConsoleView.h"
#endif

namespace cli {

HeadlessUi::HeadlessUi(Mode mode, std::FILE* out, LiveViewMaker live, std::FILE* err)
    : Ui(std::make_unique<headless::HeadlessHost>()), mode_(mode), out_(out), err_(err), live_(live) {
    if (mode_ == Mode::Console)
        static_cast<headless::HeadlessHost&>(host()).setPaintListener([this](CWnd& wnd) {
            if (view_)
                view_->DrawIfDue();
            else
                Painted(wnd);
        });
}

void HeadlessUi::MainDialogUp(CDialog& dlg) {
    main_ = &dlg;
    auto* mainDialog = dynamic_cast<CMainDialog*>(&dlg);
    if (mode_ != Mode::Console || !mainDialog) return;
    feed_ = &mainDialog->m_readings;
    feedAlive_ = feed_->Alive();
    line_ = &mainDialog->m_status;
    if (live_) view_ = live_(out_, *feed_, *line_);
    if (!view_) {
        missedId_ = feed_->ListenMissed([this] { Missed(); });
        readingId_ = feed_->Listen([this](const actions::Reading&) { Back(); });
    }
}

HeadlessUi::~HeadlessUi() {
    // The dialog, and its feed, are gone by now in a whole run.
    if (feedAlive_.expired()) return;
    if (missedId_) feed_->Unlisten(missedId_);
    if (readingId_) feed_->Unlisten(readingId_);
}

void HeadlessUi::Missed() {
    if (quiet_ || !shown_[0].size()) return;
    quiet_ = true;
    // Standard error, so that the readings' lines stay eight texts each.
    std::fprintf(err_, "telvanor: no reading: %s\n", PrintableText(line_->Text()).c_str());
    std::fflush(err_);
}

void HeadlessUi::Back() {
    if (!quiet_) return;
    quiet_ = false;
    // The first reading after the gap is news even when its texts are the last ones.
    shown_ = {};
    if (main_) Painted(*main_);
}

void HeadlessUi::Painted(CWnd& wnd) {
    if (&wnd != main_) return;
    std::array<std::string, 8> texts;
    for (int i = 0; i < 8; ++i)
        if (const CControl* c = wnd.GetControl(IDC_CHANNEL1 + i)) texts[i] = c->text;
    // While quiet the boxes keep the last texts: a repaint then is no reading.
    if (texts == shown_ || quiet_) return;
    shown_ = texts;
    std::string line;
    for (int i = 0; i < 8; ++i) line += (i ? "\t" : "") + texts[i];
    line += '\n';
    // One write per line, flushed, so it never interleaves with a trace line.
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
}

namespace {

std::unique_ptr<Ui> CreateConsoleUi(const BackendArgs&, std::string&) {
#ifdef TELVANOR_HAVE_LIVE_VIEW
    return std::make_unique<HeadlessUi>(HeadlessUi::Mode::Console, stdout, &MakeLiveView);
#else
    return std::make_unique<HeadlessUi>(HeadlessUi::Mode::Console);
#endif
}

std::unique_ptr<Ui> CreateSilentUi(const BackendArgs&, std::string&) {
    return std::make_unique<HeadlessUi>(HeadlessUi::Mode::Silent);
}

}  // namespace

const Backend<Ui> kConsoleUiBackend = {.name = "console", .automatic = true, .create = &CreateConsoleUi};
const Backend<Ui> kSilentUiBackend = {.name = "none", .create = &CreateSilentUi};

}  // namespace cli
