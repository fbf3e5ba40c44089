/*
 * Keeps the status line and the system menu's profile checks in step with the active profile.
 * Start builds the items from the profile list, and OnCommand maps an item back to a profile and
 * switches to it. The callback registered by the constructor calls Show, so switches made
 * elsewhere also reach the line and the checks.
 */
#include "app/ProfileStatus.h"

#include "acquisition/Profiles.h"
#include "actions/ChannelActions.h"
#include "app/StatusLine.h"

#include <cctype>

namespace app {
namespace {

// Names match without regard to ASCII case; each byte goes through unsigned char because toupper
// takes no negative value other than EOF.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Index 0 is the main set; index 3 gives IDM_PROFILE_MAIN + 0x30.
UINT ItemId(std::size_t index) { return static_cast<UINT>(IDM_PROFILE_MAIN + 0x10 * index); }

}  // namespace

ProfileStatus::ProfileStatus(StatusLine& line, actions::ChannelActions& actions) : line_(line) {
    actions.OnProfileSwitch([this](const std::string& name, bool) { Show(name); });
}

void ProfileStatus::Start(CMenu* pSysMenu) {
    items_ = profiles::List();
    if (items_.size() > kMaxProfileItems) items_.resize(kMaxProfileItems);
    if (pSysMenu && !items_.empty()) {
        menu_ = pSysMenu;
        menu_->AppendMenu(MF_SEPARATOR);
        menu_->AppendMenu(MF_STRING, ItemId(0), "Profile: main set");
        for (std::size_t i = 0; i < items_.size(); ++i)
            menu_->AppendMenu(MF_STRING, ItemId(i + 1), ("Profile: " + items_[i]).c_str());
    }
    Show(profiles::Active());
}

bool ProfileStatus::OnCommand(UINT nID) {
    const UINT id = nID & 0xFFF0;
    if (id < IDM_PROFILE_MAIN || id > ItemId(items_.size())) return false;
    // With the low four bits masked, id is a multiple of 0x10 from IDM_PROFILE_MAIN: 0x1030 gives
    // index 3, the third listed profile.
    const std::size_t index = (id - IDM_PROFILE_MAIN) / 0x10;
    const std::string name = index == 0 ? std::string() : items_[index - 1];
    profiles::Choose(name);
    // Read back: a switch the file did not take is not on.
    Show(profiles::Active());
    return true;
}

void ProfileStatus::Show(const std::string& name) {
    line_.Set(StatusLine::Topic::Profile, name.empty() ? std::string() : "Profile " + name);
    if (!menu_) return;
    for (std::size_t i = 0; i <= items_.size(); ++i) {
        const bool on = i == 0 ? name.empty() : SameName(items_[i - 1], name);
        menu_->CheckMenuItem(ItemId(i), MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
    }
}

}  // namespace app
