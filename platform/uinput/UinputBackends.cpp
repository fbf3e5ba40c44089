#include "platform/uinput/UinputBackends.h"

#include "platform/Services.h"
#include "platform/uinput/SessionGate.h"
#include "platform/uinput/UinputKeyboard.h"
#include "platform/uinput/UinputPointer.h"
#include "platform/uinput/WaylandDesktop.h"

namespace platform::uinput {

namespace {

// The user's login session, whose being in front the keyboard and the pointer
// devices wait for (their events reach whichever session is in front).
SessionActivity& Session() {
    static const std::unique_ptr<SessionActivity> session = logindSession();
    return *session;
}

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
    auto keyboard = createKeyboard(why, "/dev/uinput", &Session());
    if (keyboard) install<SessionActivity>(Session());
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

// Nothing is made until a channel drives them, and whatever is wrong then
// (the keyboard's own device already opened) is said at that moment.
std::unique_ptr<Pointer> CreatePointer(const BackendArgs&, std::string&) {
    return createPointer("/dev/uinput", &Session());
}

std::unique_ptr<Joystick> CreateJoystick(const BackendArgs&, std::string&) {
    return createJoystick("/dev/uinput", &Session());
}

}  // namespace

const Backend<Keyboard> kKeyboardBackend = {.name = "uinput", .automatic = true, .create = &CreateKeyboard};
const Backend<Desktop> kDesktopBackend = {.name = "wayland", .automatic = true, .create = &CreateDesktop};
const Backend<Pointer> kPointerBackend = {.name = "uinput", .automatic = true, .create = &CreatePointer};
const Backend<Joystick> kJoystickBackend = {.name = "uinput", .automatic = true, .create = &CreateJoystick};

}  // namespace platform::uinput
