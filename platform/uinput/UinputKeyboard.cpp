// Keyboard service through the kernel's virtual input device: keys pressed
// on a keyboard of our own, chosen from the layout in use, so they reach
// every program, Wayland or X, the console too.
//
// Implements: keybd_event (virtual-key code to the key of the layout; Ctrl
// with Alt becomes AltGr on a key that has an AltGr level, as on Windows),
// VkKeyScanA and MapVirtualKeyA as the Windows layout of the same name,
// GetKeyState for the Caps/Num/Scroll Lock lights (the desktop sets them on
// every keyboard, ours included) and for keys we hold.
// A character that only a dead key gives is typed as the dead key, then
// space (or the dead key again where space would give another character).
// On Wayland the layout follows the compositor's keymap and group as they
// change (KeymapSources.h says when a compositor tells us the group).
// Cannot: follow a layout change made after start elsewhere; see keys held
// on other keyboards. The scan code passed in is ignored.
// The kernel releases our keys when the device goes, however the process ends.
#include "platform/uinput/UinputKeyboard.h"

#include "platform/Report.h"

#include "platform/uinput/KeymapSources.h"
#include "platform/uinput/LayoutKeyboard.h"
#include "platform/uinput/ScanCodes.h"
#include "platform/uinput/SessionGate.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace platform::uinput {

namespace {

using Clock = std::chrono::steady_clock;

// A desktop picks up a new keyboard when udev tells it, a moment after the
// device appears; keys sent before that are lost.
constexpr auto kSettle = std::chrono::milliseconds(300);
// A desktop that has not read the last strokes yet loses them when the
// device goes away, so the device stays this long after the last one.
constexpr auto kLinger = std::chrono::milliseconds(200);

std::string openProblem(const char* path, int err) {
    if (err == ENOENT)
        return std::string("there is no ") + path +
               ": load the kernel's uinput module (sudo modprobe uinput; add uinput to /etc/modules to keep "
               "it)";
    if (err != EACCES && err != EPERM) return std::string("cannot open ") + path + ": " + std::strerror(err);
    std::string why =
        std::string("no permission to open ") + path +
        ": install the package telvanor-uinput (built from source: sudo install -m 644 "
        "dist/linux/uinput/70-telvanor-uinput.rules /etc/udev/rules.d/ && "
        "sudo udevadm control --reload-rules && sudo udevadm trigger), which gives it to the user "
        "logged in at the active local seat (seat0), then run it in that desktop session; mind that "
        "every program of that user may then type anywhere, the lock screen too";
    struct stat st {};
    if (stat(path, &st) == 0 && st.st_gid != 0 && (st.st_mode & S_IWGRP))
        if (const group* g = getgrgid(st.st_gid))
            why += std::string("; or join the group '") + g->gr_name + "' (sudo adduser $USER " + g->gr_name +
                   ") and log in again";
    return why;
}

int openDevice(const char* path, std::string& why) {
    const int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) why = openProblem(path, errno);
    return fd;
}

// The device: a key sink that writes to /dev/uinput.
class Device final : public KeySink {
public:
    explicit Device(int fd) : fd_(fd), created_(Clock::now()) {}
    ~Device() override {
        if (wrote_) std::this_thread::sleep_until(lastWrite_ + kLinger);
        ioctl(fd_, UI_DEV_DESTROY);
        close(fd_);
    }

    void key(unsigned short code, bool down) override {
        code = deviceKey(code);
        if (!code) return;
        if (!wrote_) std::this_thread::sleep_until(created_ + kSettle);
        input_event ev[2] = {};
        ev[0].type = EV_KEY;
        ev[0].code = code;
        ev[0].value = down ? 1 : 0;
        ev[1].type = EV_SYN;
        ev[1].code = SYN_REPORT;
        // A device that is gone has taken its keys with it; nothing to do.
        [[maybe_unused]] const ssize_t n = write(fd_, ev, sizeof ev);
        wrote_ = true;
        lastWrite_ = Clock::now();
    }

    unsigned lights() override {
        input_event ev[16];
        ssize_t n;
        while ((n = read(fd_, ev, sizeof ev)) > 0)
            for (std::size_t i = 0; i < static_cast<std::size_t>(n) / sizeof ev[0]; ++i)
                if (ev[i].type == EV_LED && ev[i].code < 32) {
                    if (ev[i].value)
                        lights_ |= 1u << ev[i].code;
                    else
                        lights_ &= ~(1u << ev[i].code);
                }
        return lights_;
    }

private:
    int fd_;
    Clock::time_point created_, lastWrite_{};
    bool wrote_ = false;
    unsigned lights_ = 0;
};

struct DeviceHolder {
    DeviceHolder(std::unique_ptr<Device> d, std::unique_ptr<CompositorKeyboard> c, SessionActivity* session)
        : device(std::move(d)),
          compositor(std::move(c)),
          gate(session ? std::make_unique<SessionGate>(*device, *session) : nullptr) {}
    KeySink& sink() { return gate ? static_cast<KeySink&>(*gate) : *device; }

    std::unique_ptr<Device> device;
    std::unique_ptr<CompositorKeyboard> compositor;
    std::unique_ptr<SessionGate> gate;
};

// The device base comes first, so it outlives the keyboard, which releases
// its keys into it.
class UinputKeyboard final : private DeviceHolder, public LayoutKeyboard {
public:
    UinputKeyboard(std::unique_ptr<Device> d, std::unique_ptr<CompositorKeyboard> c, SessionActivity* session,
                   Layout layout)
        : DeviceHolder(std::move(d), std::move(c), session),
          LayoutKeyboard(sink(), std::move(layout), compositor.get()) {}
};

bool setUp(int fd, std::string& why) {
    bool ok = ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0 &&
              ioctl(fd, UI_SET_EVBIT, EV_LED) == 0;
    // Only the keys a layout can have us press: a keyboard of its own that
    // nothing else may use.
    for (unsigned k = KEY_ESC; ok && k < kKeyCount; ++k)
        if (deviceKey(static_cast<unsigned short>(k)) == k) ok = ioctl(fd, UI_SET_KEYBIT, k) == 0;
    for (int led : {LED_NUML, LED_CAPSL, LED_SCROLLL})
        if (ok) ok = ioctl(fd, UI_SET_LEDBIT, led) == 0;
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x1209;  // pid.codes, for open projects
    setup.id.product = 0x7e1a;
    setup.id.version = 1;
    std::snprintf(setup.name, sizeof setup.name, "%s", kDeviceName);
    if (ok) ok = ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ioctl(fd, UI_DEV_CREATE) == 0;
    if (!ok) why = std::string("cannot create the virtual keyboard: ") + std::strerror(errno);
    return ok;
}

}  // namespace

int openUinput(const char* path, std::string& why) { return openDevice(path, why); }

bool canOpen(std::string& why, const char* path) {
    const int fd = openDevice(path, why);
    if (fd < 0) return false;
    close(fd);
    return true;
}

unsigned short deviceKey(unsigned short key) {
    // Print Screen is SysRq to the kernel, and Alt with it runs the kernel's
    // own commands: the device presses the other Print key, which xkb reads
    // as the same Print.
    if (key == KEY_SYSRQ) return KEY_PRINT;
    // Beyond a PC keyboard's keys, those xkb's keymaps name keys for: Help,
    // and the key it gives the AltGr of layouts without a right Alt for it.
    constexpr unsigned short kLevel3Key = 84;
    if (key == KEY_PRINT || key == KEY_HELP || key == kLevel3Key) return key;
    return key < kKeyCount && scanCodeOfKey(key) ? key : 0;
}

std::unique_ptr<Keyboard> createKeyboard(std::string& why, const char* path, SessionActivity* session) {
    const int fd = openDevice(path, why);
    if (fd < 0) return nullptr;
    if (!setUp(fd, why)) {
        close(fd);
        return nullptr;
    }
    ContextPtr ctx = quietContext();
    CurrentKeymap keymap = ctx ? currentKeymap(ctx.get()) : CurrentKeymap{};
    if (!keymap.problems.empty())
        platform::report("keyboard layout: " + keymap.problems + "; using " + keymap.origin);
    if (!keymap.keymap) {
        why = "no keyboard layout to type in: xkbcommon cannot build one (is xkb-data installed?)";
        ioctl(fd, UI_DEV_DESTROY);
        close(fd);
        return nullptr;
    }
    Layout layout = keymap.compositor ? keymap.compositor->layout() : readLayout(keymap.keymap.get());
    return std::make_unique<UinputKeyboard>(std::make_unique<Device>(fd), std::move(keymap.compositor),
                                            session, std::move(layout));
}

}  // namespace platform::uinput
