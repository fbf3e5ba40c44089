// The desktop of a Wayland session: Wayland gives programs no list of other
// programs' windows, so the target gate finds none and stops, after saying
// why once.
#pragma once

#include "platform/NoDesktop.h"

#include <cstdio>
#include <string>

namespace platform::uinput {

class WaylandDesktop : public NoDesktop {
public:
    explicit WaylandDesktop(std::string program) : program_(std::move(program)) {}

    BOOL EnumWindows(WNDENUMPROC, LPARAM) override {
        if (!told_)
            std::fprintf(
                stderr,
                "%s: Wayland shows programs no list of windows, so no target window can be found; leave "
                "out --target-title and --target-class and put the focus on the window yourself\n",
                program_.c_str());
        told_ = true;
        return TRUE;
    }

private:
    std::string program_;
    bool told_ = false;
};

}  // namespace platform::uinput
