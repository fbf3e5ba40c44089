#include "platform/win32/Win32Backends.h"

#include "platform/win32/Win32Desktop.h"
#include "platform/win32/Win32Host.h"
#include "platform/win32/Win32Keyboard.h"
#include "platform/win32/Win32Pointer.h"

namespace win32 {

namespace {

std::unique_ptr<platform::Keyboard> CreateKeyboard(const platform::BackendArgs&, std::string&) {
    return createKeyboard();
}

std::unique_ptr<platform::Desktop> CreateDesktop(const platform::BackendArgs&, std::string&) {
    return createDesktop();
}

std::unique_ptr<platform::DialogHost> CreateDialogHost(const platform::BackendArgs&, std::string&) {
    return std::make_unique<Win32Host>();
}

std::unique_ptr<platform::Pointer> CreatePointer(const platform::BackendArgs&, std::string&) {
    return createPointer();
}

std::unique_ptr<platform::Joystick> CreateJoystick(const platform::BackendArgs&, std::string& why) {
    why = kNoJoystickText;
    return nullptr;
}

}  // namespace

const platform::Backend<platform::Keyboard> kKeyboardBackend = {
    .name = "win32", .automatic = true, .create = &CreateKeyboard};
const platform::Backend<platform::Desktop> kDesktopBackend = {
    .name = "win32", .automatic = true, .create = &CreateDesktop};
const platform::Backend<platform::DialogHost> kDialogHostBackend = {
    .name = "win32", .automatic = true, .create = &CreateDialogHost};
const platform::Backend<platform::Pointer> kPointerBackend = {
    .name = "win32", .automatic = true, .create = &CreatePointer};
const platform::Backend<platform::Joystick> kJoystickBackend = {
    .name = "win32", .automatic = true, .create = &CreateJoystick};

}  // namespace win32
