// openbox announces itself on the root window before it has finished
// starting, and a window mapped in between may never be managed. Tests wait
// until a probe window of their own has really been taken in.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <thread>

namespace testing_x11 {

inline bool managedByWindowManager(Display* d, Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, w, XInternAtom(d, "WM_STATE", False), 0, 0, False, AnyPropertyType, &type, &format,
                       &n, &after, &data);
    if (data) XFree(data);
    return type != 0;
}

inline bool waitUntilWindowManagerManages(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    bool ready = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ready && std::chrono::steady_clock::now() < deadline) {
        const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(d, probe);
        XSync(d, False);
        for (int i = 0; i < 100 && !ready; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ready = managedByWindowManager(d, probe);
        }
        XDestroyWindow(d, probe);
        XSync(d, False);
    }
    XCloseDisplay(d);
    return ready;
}

}  // namespace testing_x11
