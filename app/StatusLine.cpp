#include "app/StatusLine.h"

#include "platform/Afx.h"

namespace app {

void StatusLine::Set(Topic topic, std::string text) {
    texts_[static_cast<int>(topic)] = std::move(text);
    Refresh();
}

void StatusLine::Refresh() {
    std::string line;
    for (int t = static_cast<int>(Topic::Count) - 1; t >= 0 && line.empty(); --t) line = texts_[t];
    if (line == shown_) return;
    shown_ = std::move(line);
    if (listener_) listener_(shown_);
}

StatusLine& Status() {
    static StatusLine line;
    return line;
}

void StatusLineShown::Show(CWnd& wnd, int controlId) {
    wnd_ = &wnd;
    auto show = [&wnd, controlId](const std::string& text) {
        if (CControl* c = wnd.GetControl(controlId)) c->text = text;
        if (wnd.m_hWnd) wnd.UpdateWindow();
    };
    show(Status().Text());
    Status().OnChange(show);
}

StatusLineShown::~StatusLineShown() {
    if (wnd_) Status().OnChange(nullptr);
}

}  // namespace app
