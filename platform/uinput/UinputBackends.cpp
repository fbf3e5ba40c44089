#include "platform/uinput/UinputBackends.h"

#include "platform/Services.h"
#include "platform/uinput/SessionGate.h"
#include "platform/uinput/UinputKeyboard.h"
#include "platform/uinput/WaylandDesktop.h"

namespace platform::uinput {

namespace {

// "auto" takes it on a Wayland session; named, it types wherever the device can be made.
std::unique_ptr<Keyboard> CreateKeyboard(const BackendArgs& args, std::string& why) {
    if (!args.chosen && !environmentSet("WAYLAND_DISPLAY")) {
        // With DISPLAY set, x11 was tried first and said what is wrong.
        if (!environmentSet("DISPLAY"))
            why =
                "WAYLAND_DISPLAY is not set either: run it inside a desktop session; --keys=uinput types "
                "through the kernel's virtual keyboard without one, --keys=print shows the keys instead";
        return nullptr;
    }
    // Its keys reach whichever session is in front: typing waits while that is
    // not ours, and the window's status line says so (app/TypingPause.cpp).
    static const std::unique_ptr<SessionActivity> session = logindSession();
    auto keyboard = createKeyboard(why, "/dev/uinput", session.get());
    if (keyboard) install<SessionActivity>(*session);
    // Not x11 in its place: XTest under XWayland reaches only X programs, and
    // while a Wayland window is in front the keys are lost or go to an X
    // window behind it, which the program cannot tell. The user may choose that.
    if (!keyboard && !args.chosen && environmentSet("DISPLAY"))
        why += "; or, to type only into the session's X programs (XWayland), name --keys=x11";
    return keyboard;
}

std::unique_ptr<Desktop> CreateDesktop(const BackendArgs&, std::string&) {
    if (!environmentSet("WAYLAND_DISPLAY")) return nullptr;
    return std::make_unique<WaylandDesktop>();
}

}  // namespace

const Backend<Keyboard> kKeyboardBackend = {.name = "uinput", .automatic = true, .create = &CreateKeyboard};
const Backend<Desktop> kDesktopBackend = {.name = "wayland", .automatic = true, .create = &CreateDesktop};

}  // namespace platform::uinput
