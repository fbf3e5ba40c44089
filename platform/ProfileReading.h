// One reading's view of the settings file. The poll tick holds one of these
// for the whole reading: the profile may then look at the file once and
// serve every key from that look, where it used to look at the file for
// every key (a hundred looks a reading). A key the reading types, or a wait,
// hands the world the chance to change the file, so after either the next
// key read looks again: a rule read after a channel's typing sees the file as
// it is then, as before.
#pragma once

#include "platform/Clock.h"
#include "platform/Keyboard.h"
#include "platform/Profile.h"

#include <memory>

namespace platform {

class ProfileReading {
public:
    // Nothing is held when no profile is installed.
    ProfileReading();
    ~ProfileReading();
    ProfileReading(const ProfileReading&) = delete;
    ProfileReading& operator=(const ProfileReading&) = delete;

private:
    struct Watch;
    Profile* profile_ = nullptr;
    std::unique_ptr<Watch> watch_;
};

}  // namespace platform
