// The line under the readings that says what the program is doing and what is
// wrong, in words a user can act on. It belongs to the window, not to the
// dialog logic (which stays silent): the main dialog owns one, the parts that
// know something tell it, the window hosts show it.
#pragma once

#include <functional>
#include <string>

class CWnd;

namespace app {

class StatusLine {
public:
    enum class Topic { Module, Setup, Typing, Target, Recording, Settings, Pause, Profile, Count };

    // Each topic says one thing at a time: a state (what the program is
    // doing) or a fault (what is wrong). Any fault outranks every state, so
    // "Recording to FILE" never hides a module that stopped answering. Among
    // faults the module's comes first, as nothing is typed while it lasts,
    // then Settings, Recording, Target, Typing; among states the module's
    // comes last (see kRank in StatusLine.cpp).
    // The profile that is on is no rival: it follows whatever the line says,
    // after " - ".
    // "" clears the topic. Listeners hear only real changes of the line.
    void Set(Topic topic, std::string text);
    void Fault(Topic topic, std::string text);
    const std::string& Text() const { return shown_; }
    void OnChange(std::function<void(const std::string&)> listener) { listener_ = std::move(listener); }

private:
    void Refresh();
    std::string texts_[static_cast<int>(Topic::Count)];
    bool faults_[static_cast<int>(Topic::Count)] = {};
    std::string shown_;
    std::function<void(const std::string&)> listener_;
};

// Keeps a static control of a dialog showing a line, from Show until this
// goes (a member of the dialog, so never past the dialog's life). Set the
// line on the dialog's own thread: a change goes to the window at once.
class StatusLineShown {
public:
    StatusLineShown() = default;
    StatusLineShown(const StatusLineShown&) = delete;
    StatusLineShown& operator=(const StatusLineShown&) = delete;
    ~StatusLineShown();
    void Show(StatusLine& line, CWnd& wnd, int controlId);

private:
    StatusLine* line_ = nullptr;
};

}  // namespace app
