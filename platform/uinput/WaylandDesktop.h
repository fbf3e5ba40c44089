// The desktop of a Wayland session: Wayland gives programs no list of other
// programs' windows, so the target gate finds none and stops, after saying
// why once.
#pragma once

#include "platform/NoDesktop.h"
#include "platform/Report.h"

namespace platform::uinput {

class WaylandDesktop : public NoDesktop {
public:
    BOOL EnumWindows(WNDENUMPROC, LPARAM) override {
        if (!told_)
            platform::report(
                "Wayland shows programs no list of windows, so no target window can be found; leave out "
                "--target-title and --target-class and put the focus on the window yourself");
        told_ = true;
        return TRUE;
    }

private:
    bool told_ = false;
};

}  // namespace platform::uinput
