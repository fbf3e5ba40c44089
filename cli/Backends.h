// The launcher's choice of backends. Each service has one ordered list of
// records (platform/Backend.h); "auto" tries the automatic ones in list order
// and takes the first that creates (as SDL's video bootstrap does). A create
// returns nothing where its platform is missing, and says why in `why`.
//
// To add a backend: write it and its records in its own folder
// (platform/<name>/), then put each record in its place in the lists of
// Backends.cpp.
#pragma once

#include "platform/Backend.h"
#include "platform/Desktop.h"
#include "platform/DeviceDriver.h"
#include "platform/DialogHost.h"
#include "platform/Keyboard.h"
#include "platform/Pointer.h"

#include <functional>
#include <memory>
#include <span>
#include <string>

class CDialog;

namespace cli {

using platform::Argument;
using platform::BackendArgs;
template <class Service>
using Backend = platform::Backend<Service>;

// A dialog host together with what the launcher needs from it, the same for
// every host.
class Ui {
public:
    explicit Ui(std::unique_ptr<platform::DialogHost> host);
    virtual ~Ui() = default;
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

    platform::DialogHost& host() { return *host_; }
    // `f` runs once, when the first dialog (the main one) is up: created,
    // initialised and about to take input.
    void onDialogUp(std::function<void(CDialog&)> f) { onDialogUp_ = std::move(f); }
    // Ends the running dialog the way its close box does, after the message
    // under way has finished. Async-signal-safe.
    void requestClose() { host_->requestClose(); }
    // Clicks a button of the running dialog (Run, Stop) between two messages;
    // async-signal-safe. Hosts that take real clicks ignore it.
    void postClick(int id) { host_->postClick(id); }

protected:
    // The main dialog is up: runs before the function given to onDialogUp.
    virtual void MainDialogUp(CDialog&) {}

private:
    std::unique_ptr<platform::DialogHost> host_;
    CDialog* main_ = nullptr;
    std::function<void(CDialog&)> onDialogUp_;
};

inline Ui::Ui(std::unique_ptr<platform::DialogHost> host) : host_(std::move(host)) {
    host_->setModalListener([this](CDialog& dlg) {
        if (main_) return;  // a nested box (About) is not the main dialog
        main_ = &dlg;
        MainDialogUp(dlg);
        if (onDialogUp_) onDialogUp_(dlg);
    });
}

std::span<const Backend<platform::Keyboard>> KeyboardBackends();
std::span<const Backend<platform::DeviceDriver>> DeviceBackends();
std::span<const Backend<Ui>> UiBackends();
std::span<const Backend<platform::Desktop>> DesktopBackends();
// The pointer and the joystick that go with each keys backend, by its name.
std::span<const Backend<platform::Pointer>> PointerBackends();
std::span<const Backend<platform::Joystick>> JoystickBackends();

// The pointer and the joystick that the keys backend named `keys` brings
// (by the record of the same name); null where it brings none, with the
// reason in `why` when one was tried and failed.
std::unique_ptr<platform::Pointer> PointerFor(const std::string& keys, const BackendArgs& args,
                                              std::string& why);
std::unique_ptr<platform::Joystick> JoystickFor(const std::string& keys, const BackendArgs& args,
                                                std::string& why);

// Sends the strokes that a keyboard made with batchKeys holds back.
void FlushKeys();

// For --device=auto when no automatic driver found the module: says once on
// standard error what was looked for (`reasons`, as Create gave them) and
// gives the driver that Run will look through again; null where none is built.
std::unique_ptr<platform::DeviceDriver> NoModuleFound(const std::string& reasons);

// A choice made on the command line ("auto", "name" or "name:argument").
// Checks it against the list; false with a message naming the values that
// are accepted.
template <class Service>
bool IsValidChoice(std::span<const Backend<Service>> table, const std::string& choice, std::string& error);

// Creates the chosen backend, or for "auto" the first automatic one that
// creates. Null with the reason in `error` when none could be made; `taken`,
// when given, gets the name of the one made.
template <class Service>
std::unique_ptr<Service> Create(std::span<const Backend<Service>> table, const std::string& choice,
                                BackendArgs args, std::string& error, std::string* taken = nullptr);

}  // namespace cli
