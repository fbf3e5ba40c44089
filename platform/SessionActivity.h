// Whether the user's login session is the one in front at its seat. Where a
// keyboard's keys would reach whichever session is in front (the kernel's
// virtual keyboard), nothing is typed while ours is not.
#pragma once

namespace platform {

class SessionActivity {
public:
    virtual ~SessionActivity() = default;
    // Asked at every stroke and every reading, so it must cost next to nothing.
    virtual bool active() = 0;
};

}  // namespace platform
