// The keycodes the X server holds down right now, as a second client sees them.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace testing_x11 {

inline std::string keysDown() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return "(no display)";
    char keys[32] = {};
    XQueryKeymap(d, keys);
    std::string down;
    for (int k = 0; k < 256; ++k)
        if (keys[k / 8] & (1 << (k % 8))) down += std::to_string(k) + " ";
    XCloseDisplay(d);
    return down;
}

}  // namespace testing_x11
