// The pointer and joystick devices against the kernel, inside the test VM:
// what they declare and what they send, read back through evdev (libevdev).
#include "platform/uinput/UinputPointer.h"
#include "tests/support/WaitFor.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using platform::JoystickAxis;
using platform::MouseButton;

// The device of that name among /dev/input/event*, opened for reading.
class Reader {
public:
    explicit Reader(const char* name) : name_(name) {}
    ~Reader() {
        if (dev_) libevdev_free(dev_);
        if (fd_ >= 0) close(fd_);
    }

    bool open() {
        DIR* dir = opendir("/dev/input");
        while (dir && !dev_)
            if (dirent* e = readdir(dir)) {
                if (std::string(e->d_name).rfind("event", 0) != 0) continue;
                const std::string p = std::string("/dev/input/") + e->d_name;
                const int f = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                if (f < 0) continue;
                libevdev* d = nullptr;
                if (libevdev_new_from_fd(f, &d) == 0 && name_ == libevdev_get_name(d)) {
                    dev_ = d;
                    fd_ = f;
                    break;
                }
                if (d) libevdev_free(d);
                ::close(f);
            } else {
                break;
            }
        if (dir) closedir(dir);
        return dev_ != nullptr;
    }

    libevdev* dev() { return dev_; }

    // Each relative axis's sum, and the button events, of what has come so far.
    struct Seen {
        std::map<unsigned, int> rel;
        std::vector<std::pair<unsigned, int>> buttons;
    };
    Seen read(bool* gone = nullptr) {
        Seen seen;
        input_event ev;
        for (;;) {
            const int rc = libevdev_next_event(dev_, LIBEVDEV_READ_FLAG_NORMAL, &ev);
            if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
                if (ev.type == EV_REL) seen.rel[ev.code] += ev.value;
                if (ev.type == EV_KEY) seen.buttons.push_back({ev.code, ev.value});
                continue;
            }
            if (rc == LIBEVDEV_READ_STATUS_SYNC) continue;
            if (rc == -ENODEV && gone) *gone = true;
            return seen;
        }
    }

    // Until the device goes away; the button events on the way.
    std::vector<std::pair<unsigned, int>> buttonsUntilGone() {
        std::vector<std::pair<unsigned, int>> buttons;
        bool gone = false;
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!gone && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            poll(&p, 1, 50);
            const Seen more = read(&gone);
            buttons.insert(buttons.end(), more.buttons.begin(), more.buttons.end());
        }
        EXPECT_TRUE(gone) << name_ << " is still there";
        return buttons;
    }

    int value(unsigned type, unsigned code) { return libevdev_get_event_value(dev_, type, code); }

private:
    std::string name_;
    libevdev* dev_ = nullptr;
    int fd_ = -1;
};

bool listed(const char* name) {
    Reader r(name);
    return r.open();
}

TEST(PointerDevice, MadeAtItsFirstEventItMovesScrollsAndClicks) {
    auto pointer = platform::uinput::createPointer();
    pointer->releaseButtons();
    pointer->move(0, 0);
    EXPECT_FALSE(listed(platform::uinput::kPointerName)) << "made before any motion";
    pointer->move(1, 0);
    Reader reader(platform::uinput::kPointerName);
    ASSERT_TRUE(reader.open());
    libevdev* dev = reader.dev();
    EXPECT_EQ(libevdev_get_id_bustype(dev), BUS_VIRTUAL);
    EXPECT_EQ(libevdev_get_id_vendor(dev), 0x1209);
    EXPECT_EQ(libevdev_get_id_product(dev), 0x7e1b);
    for (unsigned rel : {REL_X, REL_Y, REL_WHEEL, REL_WHEEL_HI_RES, REL_HWHEEL, REL_HWHEEL_HI_RES})
        EXPECT_TRUE(libevdev_has_event_code(dev, EV_REL, rel)) << rel;
    for (unsigned button : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE})
        EXPECT_TRUE(libevdev_has_event_code(dev, EV_KEY, button)) << button;
    EXPECT_FALSE(libevdev_has_event_type(dev, EV_ABS));
    EXPECT_FALSE(libevdev_has_event_code(dev, EV_KEY, BTN_SIDE));

    pointer->move(5, -3);
    pointer->move(-2, 0);
    pointer->wheel(60, 0);
    pointer->wheel(60, -120);
    pointer->button(MouseButton::Left, true);
    pointer->button(MouseButton::Middle, true);
    Reader::Seen seen = reader.read();
    EXPECT_EQ(seen.rel, (std::map<unsigned, int>{{REL_X, 3},
                                                 {REL_Y, -3},
                                                 {REL_WHEEL, 1},
                                                 {REL_WHEEL_HI_RES, 120},
                                                 {REL_HWHEEL, -1},
                                                 {REL_HWHEEL_HI_RES, -120}}));
    EXPECT_EQ(reader.value(EV_KEY, BTN_LEFT), 1);
    EXPECT_EQ(reader.value(EV_KEY, BTN_MIDDLE), 1);
    pointer->releaseButtons();
    seen = reader.read();
    EXPECT_EQ(seen.buttons, (std::vector<std::pair<unsigned, int>>{{BTN_LEFT, 0}, {BTN_MIDDLE, 0}}));
    pointer.reset();
    EXPECT_FALSE(listed(platform::uinput::kPointerName));
}

// Every axis at the low end, the centre and the high end, on a device games
// and SDL take for a joystick: absolute X and Y, joystick and gamepad
// buttons, and no mouse button.
TEST(JoystickDevice, EveryAxisReadsBackAtLowCentreAndHigh) {
    auto joystick = platform::uinput::createJoystick();
    EXPECT_FALSE(listed(platform::uinput::kJoystickName));
    joystick->axis(JoystickAxis::X, 0);
    Reader reader(platform::uinput::kJoystickName);
    ASSERT_TRUE(reader.open());
    libevdev* dev = reader.dev();
    EXPECT_EQ(libevdev_get_id_vendor(dev), 0x1209);
    EXPECT_EQ(libevdev_get_id_product(dev), 0x7e1c);
    EXPECT_TRUE(libevdev_has_event_code(dev, EV_KEY, BTN_TRIGGER));
    EXPECT_TRUE(libevdev_has_event_code(dev, EV_KEY, BTN_SOUTH));
    EXPECT_FALSE(libevdev_has_event_code(dev, EV_KEY, BTN_LEFT));
    EXPECT_FALSE(libevdev_has_event_type(dev, EV_REL));
    const std::pair<JoystickAxis, unsigned> axes[] = {{JoystickAxis::X, ABS_X},
                                                      {JoystickAxis::Y, ABS_Y},
                                                      {JoystickAxis::Z, ABS_Z},
                                                      {JoystickAxis::Rx, ABS_RX},
                                                      {JoystickAxis::Ry, ABS_RY},
                                                      {JoystickAxis::Rz, ABS_RZ},
                                                      {JoystickAxis::Throttle, ABS_THROTTLE},
                                                      {JoystickAxis::Rudder, ABS_RUDDER}};
    for (auto [axis, code] : axes) {
        SCOPED_TRACE(code);
        const input_absinfo* info = libevdev_get_abs_info(dev, code);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->minimum, -32767);
        EXPECT_EQ(info->maximum, 32767);
        EXPECT_EQ(info->value, 0);
        for (int value : {-32767, 0, 32767, 1234}) {
            joystick->axis(axis, value);
            reader.read();
            EXPECT_EQ(reader.value(EV_ABS, code), value);
        }
    }
}

// SDL, as a game loads it (libSDL2 at run time, by its documented calls).
struct Sdl {
    Sdl() : lib(dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL)) {
        if (!lib) return;
        auto get = [this](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            return fn != nullptr;
        };
        ok = get(init, "SDL_Init") && get(quit, "SDL_Quit") && get(error, "SDL_GetError") &&
             get(count, "SDL_NumJoysticks") && get(name, "SDL_JoystickNameForIndex") &&
             get(isController, "SDL_IsGameController") && get(open, "SDL_GameControllerOpen") &&
             get(close, "SDL_GameControllerClose") && get(update, "SDL_GameControllerUpdate") &&
             get(axis, "SDL_GameControllerGetAxis");
    }
    ~Sdl() {
        if (lib) dlclose(lib);
    }
    static constexpr unsigned kInitJoystick = 0x200, kInitGameController = 0x2000;
    static constexpr int kLeftX = 0;

    void* lib;
    bool ok = false;
    int (*init)(unsigned) = nullptr;
    void (*quit)() = nullptr;
    const char* (*error)() = nullptr;
    int (*count)() = nullptr;
    const char* (*name)(int) = nullptr;
    int (*isController)(int) = nullptr;
    void* (*open)(int) = nullptr;
    void (*close)(void*) = nullptr;
    void (*update)() = nullptr;
    short (*axis)(void*, int) = nullptr;
};

// A game that uses SDL finds the joystick, takes it for a game controller
// and reads its X axis as the channel sets it. No udev runs here: SDL looks
// at the device itself, as udev's own rules do.
TEST(JoystickDevice, SdlTakesItForAGameControllerAndReadsItsAxes) {
    Sdl sdl;
    ASSERT_TRUE(sdl.ok) << "libSDL2-2.0.so.0 is needed (tools/install-deps.sh installs it): " << dlerror();
    auto joystick = platform::uinput::createJoystick();
    joystick->axis(JoystickAxis::X, 32767);
    setenv("SDL_JOYSTICK_DISABLE_UDEV", "1", 1);
    ASSERT_EQ(sdl.init(Sdl::kInitJoystick | Sdl::kInitGameController), 0) << sdl.error();
    int index = -1;
    for (int i = 0; i < sdl.count(); ++i)
        if (const char* n = sdl.name(i); n && std::string(n) == platform::uinput::kJoystickName) index = i;
    ASSERT_GE(index, 0) << "SDL sees " << sdl.count() << " joysticks, not ours";
    EXPECT_TRUE(sdl.isController(index));
    void* controller = sdl.open(index);
    ASSERT_NE(controller, nullptr) << sdl.error();
    auto reads = [&](int low, int high) {
        return testsupport::WaitFor(
            [&] {
                sdl.update();
                const int v = sdl.axis(controller, Sdl::kLeftX);
                return v >= low && v <= high;
            },
            5s, 5ms);
    };
    EXPECT_TRUE(reads(32000, 32767));
    joystick->axis(JoystickAxis::X, -32767);
    EXPECT_TRUE(reads(-32768, -32000));
    joystick->axis(JoystickAxis::X, 0);
    EXPECT_TRUE(reads(-300, 300));
    sdl.close(controller);
    sdl.quit();
}

// The left button as every mouse together gives it (the kernel's
// /dev/input/mice, PS/2 packets of three bytes): the last packet's, or -1
// before any.
class AllMice {
public:
    AllMice() : fd_(open("/dev/input/mice", O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~AllMice() {
        if (fd_ >= 0) close(fd_);
    }
    bool opened() const { return fd_ >= 0; }
    // Waits for a packet with the left button `down`.
    bool waitLeft(bool down) {
        return testsupport::WaitFor(
            [&] {
                unsigned char packet[3];
                while (::read(fd_, packet, sizeof packet) == sizeof packet)
                    if (((packet[0] & 1) != 0) == down) return true;
                return false;
            },
            10s, 5ms);
    }

private:
    int fd_;
};

// A process holding the left button is killed: the kernel lets go of it as
// the device goes. (An evdev reader of the device itself is told only that
// the device is gone: the kernel's mouse state tells the release.)
TEST(PointerDevice, KernelLetsGoOfAHeldButtonAfterKill9) {
    AllMice mice;
    ASSERT_TRUE(mice.opened()) << "the kernel's mousedev is needed (/dev/input/mice)";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        auto pointer = platform::uinput::createPointer();
        pointer->button(MouseButton::Left, true);
        [[maybe_unused]] const ssize_t n = write(ready[1], "x", 1);
        for (;;) pause();
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    Reader reader(platform::uinput::kPointerName);
    ASSERT_TRUE(reader.open());
    EXPECT_EQ(reader.value(EV_KEY, BTN_LEFT), 1);
    ASSERT_TRUE(mice.waitLeft(true));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_TRUE(mice.waitLeft(false)) << "the left button is still down";
    reader.buttonsUntilGone();
    EXPECT_FALSE(listed(platform::uinput::kPointerName));
}

}  // namespace
