// Which profile is on: said after the status line's own text ("Profile
// NAME"; nothing for the main set) and checked in the system menu's
// profile items, from the dialog's start and at every switch, whoever made
// it. The menu's items also switch.
#pragma once

#include "platform/Afx.h"

#include <string>
#include <vector>

namespace actions {
class ChannelActions;
}

namespace app {

class StatusLine;

// The main set's item; profile N (from 1, in file order) is N * 0x10 after it.
inline constexpr unsigned IDM_PROFILE_MAIN = 0x1000;
inline constexpr std::size_t kMaxProfileItems = 64;

class ProfileStatus {
public:
    ProfileStatus(StatusLine& line, actions::ChannelActions& actions);
    // At the dialog's start: the items, when the file has profiles (a
    // file without them keeps the menu it had), and what is on.
    void Start(CMenu* pSysMenu);
    // True when nID was a profile item: that profile is turned on; the
    // channels let go and start over at the next reading.
    bool OnCommand(UINT nID);

private:
    void Show(const std::string& name);
    StatusLine& line_;
    CMenu* menu_ = nullptr;
    std::vector<std::string> items_;  // the profiles in the menu, in its order
};

}  // namespace app
