// Which profile is on, said after the status line's own text ("Profile
// NAME"; nothing for the main set), from the dialog's start and at every
// switch, whoever made it.
#pragma once

#include <string>

namespace actions {
class ChannelActions;
}

namespace app {

class StatusLine;

class ProfileStatus {
public:
    ProfileStatus(StatusLine& line, actions::ChannelActions& actions);
    // At the dialog's start, and after a switch the channels do not see (the menu).
    void Show();
    void Show(const std::string& name);

private:
    StatusLine& line_;
};

}  // namespace app
