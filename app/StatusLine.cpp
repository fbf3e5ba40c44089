/*
 * Picks one text for the status line from the per-topic texts and fault flags, adds the profile's
 * text, and pushes each change to a dialog control through the listener that StatusLineShown sets
 * and clears.
 */
#include "app/StatusLine.h"

#include "platform/Afx.h"

namespace app {

void StatusLine::Set(Topic topic, std::string text) {
    texts_[static_cast<int>(topic)] = std::move(text);
    faults_[static_cast<int>(topic)] = false;
    Refresh();
}

void StatusLine::Fault(Topic topic, std::string text) {
    texts_[static_cast<int>(topic)] = std::move(text);
    faults_[static_cast<int>(topic)] = true;
    Refresh();
}

void StatusLine::Refresh() {
    using T = Topic;
    // Faults first, then states, each highest first.
    static constexpr T kRank[2][7] = {
        {T::Module, T::Settings, T::Recording, T::Target, T::Typing, T::Pause, T::Setup},
        {T::Settings, T::Recording, T::Pause, T::Target, T::Typing, T::Setup, T::Module}};
    std::string line;
    for (int pass = 0; pass < 2; ++pass)
        for (T topic : kRank[pass]) {
            const auto t = static_cast<int>(topic);
            // An empty text never wins: line stays empty and the next topic is tried. With a
            // Target fault and a Recording state, the fault pass settles on Target and the state
            // pass changes nothing.
            if (line.empty() && faults_[t] == (pass == 0)) line = texts_[t];
        }
    if (const std::string& profile = texts_[static_cast<int>(T::Profile)]; !profile.empty())
        line = line.empty() ? profile : line + " - " + profile;
    // An equal result notifies no one, so repeating a Set with the same text costs no redraw.
    if (line == shown_) return;
    shown_ = std::move(line);
    if (listener_) listener_(shown_);
}

void StatusLineShown::Show(StatusLine& line, CWnd& wnd, int controlId) {
    line_ = &line;
    auto show = [&wnd, controlId](const std::string& text) {
        if (CControl* c = wnd.GetControl(controlId)) c->text = text;
        if (wnd.m_hWnd) wnd.UpdateWindow();
    };
    show(line.Text());
    line.OnChange(show);
}

StatusLineShown::~StatusLineShown() {
    // Clears the listener so the line no longer calls into a dialog that is gone.
    if (line_) line_->OnChange(nullptr);
}

}  // namespace app
