// The records of the uinput backends: the kernel's virtual keyboard, which
// types into whichever session is in front (waiting while that is not ours),
// and the Wayland desktop, which can list no windows. "auto" takes them on a
// Wayland session. In a build without xkbcommon and libwayland-client the
// keyboard's record stays, to say so when it is named; the desktop's is empty
// and the launcher's lists leave it out. The pointer and the joystick are
// kernel devices of their own, made when a channel first drives them.
#pragma once

#include "platform/Backend.h"
#include "platform/Desktop.h"
#include "platform/Keyboard.h"
#include "platform/Pointer.h"

namespace platform::uinput {

#ifdef TELVANOR_HAVE_UINPUT
extern const Backend<Keyboard> kKeyboardBackend;
extern const Backend<Desktop> kDesktopBackend;
extern const Backend<Pointer> kPointerBackend;
extern const Backend<Joystick> kJoystickBackend;
#else
inline std::unique_ptr<Keyboard> createMissingKeyboard(const BackendArgs& args, std::string& why) {
    if (args.chosen)
        why =
            "this build has no uinput keyboard (it needs Linux, xkbcommon and libwayland-client when built)";
    return nullptr;
}
inline constexpr Backend<Keyboard> kKeyboardBackend = {
    .name = "uinput", .automatic = true, .create = &createMissingKeyboard};
inline constexpr Backend<Desktop> kDesktopBackend{};
inline constexpr Backend<Pointer> kPointerBackend{};
inline constexpr Backend<Joystick> kJoystickBackend{};
#endif

}  // namespace platform::uinput
