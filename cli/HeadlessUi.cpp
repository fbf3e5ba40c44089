#include "cli/HeadlessUi.h"

#include "app/Resource.h"
#include "platform/Afx.h"

namespace cli {

HeadlessUi::HeadlessUi(Mode mode, std::FILE* out, LiveViewMaker live) : mode_(mode), out_(out), live_(live) {
    host_.setModalListener([this](CDialog& dlg) {
        if (main_) return;  // a nested box (About) is not the main dialog
        main_ = &dlg;
        if (mode_ == Mode::Console && live_) view_ = live_(out_);
        if (onDialogUp_) onDialogUp_(dlg);
    });
    if (mode_ == Mode::Console)
        host_.setPaintListener([this](CWnd& wnd) {
            if (view_)
                view_->DrawIfDue();
            else
                Painted(wnd);
        });
}

void HeadlessUi::Painted(CWnd& wnd) {
    if (&wnd != main_) return;
    std::array<std::string, 8> texts;
    for (int i = 0; i < 8; ++i)
        if (const CControl* c = wnd.GetControl(IDC_CHANNEL1 + i)) texts[i] = c->text;
    if (texts == shown_) return;
    shown_ = texts;
    std::string line;
    for (int i = 0; i < 8; ++i) line += (i ? "\t" : "") + texts[i];
    line += '\n';
    // One write per line, flushed, so it never interleaves with a trace line.
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
}

}  // namespace cli
