#include "platform/x11/X11Backends.h"

#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11Keyboard.h"
#include "platform/x11/X11Pointer.h"

namespace platform::x11 {

namespace {

std::unique_ptr<Keyboard> CreateKeyboard(const BackendArgs& args, std::string& why) {
    // On Wayland, XTest reaches only the XWayland windows: "auto" leaves it to uinput.
    if (!args.chosen && environmentSet("WAYLAND_DISPLAY")) return nullptr;
    if (!environmentSet("DISPLAY")) {
        why = args.chosen
                  ? "keys need an X display, and DISPLAY is not set: run it inside the desktop session, or "
                    "set DISPLAY (for example DISPLAY=:0); --keys=uinput types through the kernel instead "
                    "of X; --keys=print shows the keys instead"
                  : "DISPLAY is not set";
        return nullptr;
    }
    auto keyboard = createKeyboard(args.batchKeys);
    // The connection has said what is wrong with the display.
    if (!keyboard) why = "no X display to type into";
    return keyboard;
}

std::unique_ptr<Desktop> CreateDesktop(const BackendArgs&, std::string& why) {
    // Without DISPLAY "auto" quietly takes no desktop; a display that is set
    // but cannot be opened has been explained on stderr by the connection.
    // On Wayland X lists only the XWayland windows, so that is left to wayland.
    if (environmentSet("WAYLAND_DISPLAY")) return nullptr;
    if (!environmentSet("DISPLAY")) {
        why = "DISPLAY is not set";
        return nullptr;
    }
    auto desktop = createDesktop();
    if (!desktop) why = "cannot open the X display";
    return desktop;
}

// Only ever made beside the x11 keys, which have checked the display.
std::unique_ptr<Pointer> CreatePointer(const BackendArgs&, std::string& why) {
    auto pointer = createPointer();
    if (!pointer) why = "no X display to move the pointer in";
    return pointer;
}

}  // namespace

const Backend<Keyboard> kKeyboardBackend = {
    .name = "x11", .automatic = true, .create = &CreateKeyboard, .flush = &flushKeys};
const Backend<Desktop> kDesktopBackend = {.name = "x11", .automatic = true, .create = &CreateDesktop};
const Backend<Pointer> kPointerBackend = {.name = "x11", .create = &CreatePointer};

}  // namespace platform::x11
