#include "app/ProfileStatus.h"

#include "acquisition/Profiles.h"
#include "actions/ChannelActions.h"
#include "app/StatusLine.h"

namespace app {

ProfileStatus::ProfileStatus(StatusLine& line, actions::ChannelActions& actions) : line_(line) {
    actions.OnProfileSwitch([this](const std::string& name, bool) { Show(name); });
}

void ProfileStatus::Show() { Show(profiles::Active()); }

void ProfileStatus::Show(const std::string& name) {
    line_.Set(StatusLine::Topic::Profile, name.empty() ? std::string() : "Profile " + name);
}

}  // namespace app
