#include "platform/uinput/UinputPointer.h"

#include "platform/Report.h"
#include "platform/uinput/UinputKeyboard.h"

#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace platform::uinput {

namespace {

// A desktop picks up a new device when udev tells it, a moment after it
// appears; a click sent before that is lost.
constexpr auto kSettle = std::chrono::milliseconds(300);

constexpr unsigned short kButtonCodes[] = {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE};
constexpr unsigned short kAxisCodes[] = {ABS_X,  ABS_Y,  ABS_Z,        ABS_RX,
                                         ABS_RY, ABS_RZ, ABS_THROTTLE, ABS_RUDDER};
// The kernel's high-resolution wheel unit: 120 to a notch.
constexpr int kNotch = 120;

// Whether the user's session is in front, asked at every call: the first call
// after a switch is where the gate acts.
class Gate {
public:
    explicit Gate(SessionActivity* session) : session_(session) {}
    // True while in front; `leave` and `back` run once at each change.
    template <class Leave, class Back>
    bool inFront(Leave leave, Back back) {
        const bool active = !session_ || session_->active();
        if (!active && !away_) {
            away_ = true;
            leave();
        } else if (active && away_) {
            away_ = false;
            back();
        }
        return active;
    }

private:
    SessionActivity* session_;
    bool away_ = false;
};

class GatedPointer final : public Pointer {
public:
    GatedPointer(std::unique_ptr<FrameSink> sink, SessionActivity* session)
        : sink_(std::move(sink)), gate_(session) {}
    ~GatedPointer() override { releaseButtons(); }

    void move(int dx, int dy) override {
        if (!inFront() || (!dx && !dy)) return;
        std::vector<InputEvent> events;
        if (dx) events.push_back({EV_REL, REL_X, dx});
        if (dy) events.push_back({EV_REL, REL_Y, dy});
        sink_->frame(events);
    }

    // Both units in every frame, whole notches once the steps add up to one,
    // as a high-resolution mouse sends them: a reader of either sees the same
    // scrolling.
    void wheel(int vertical, int horizontal) override {
        if (!inFront() || (!vertical && !horizontal)) return;
        std::vector<InputEvent> events;
        add(events, vertical, verticalRest_, REL_WHEEL_HI_RES, REL_WHEEL);
        add(events, horizontal, horizontalRest_, REL_HWHEEL_HI_RES, REL_HWHEEL);
        sink_->frame(events);
    }

    void button(MouseButton which, bool down) override {
        const auto i = static_cast<std::size_t>(which);
        if (held_[i] == down) return;
        // The gate first: a switch away lets go of what was held before this call.
        const bool front = inFront();
        held_[i] = down;
        if (front) sink_->frame({{EV_KEY, kButtonCodes[i], down ? 1 : 0}});
    }

    void releaseButtons() override {
        for (MouseButton b : {MouseButton::Left, MouseButton::Right, MouseButton::Middle}) button(b, false);
    }

private:
    static void add(std::vector<InputEvent>& events, int steps, int& rest, unsigned short hiRes,
                    unsigned short notches) {
        if (!steps) return;
        events.push_back({EV_REL, hiRes, steps});
        rest += steps;
        // Toward zero either way, so that turning back undoes a part-notch.
        if (const int whole = rest / kNotch) {
            events.push_back({EV_REL, notches, whole});
            rest -= whole * kNotch;
        }
    }

    bool inFront() {
        auto sendHeld = [this](int value) {
            for (std::size_t i = 0; i < held_.size(); ++i)
                if (held_[i]) sink_->frame({{EV_KEY, kButtonCodes[i], value}});
        };
        return gate_.inFront(
            [&] {
                sendHeld(0);
                verticalRest_ = horizontalRest_ = 0;
            },
            [&] { sendHeld(1); });
    }

    std::unique_ptr<FrameSink> sink_;
    Gate gate_;
    std::array<bool, 3> held_{};
    int verticalRest_ = 0, horizontalRest_ = 0;
};

class GatedJoystick final : public Joystick {
public:
    GatedJoystick(std::unique_ptr<FrameSink> sink, SessionActivity* session)
        : sink_(std::move(sink)), gate_(session) {}

    void axis(JoystickAxis which, int value) override {
        const auto i = static_cast<std::size_t>(which);
        wanted_[i] = std::clamp(value, kMin, kMax);
        if (!inFront()) return;
        // The first event makes the device, even at the centre: a channel asked for it.
        if (made_ && sent_[i] == wanted_[i]) return;
        send(i, wanted_[i]);
    }

private:
    void send(std::size_t i, int value) {
        sink_->frame({{EV_ABS, kAxisCodes[i], value}});
        sent_[i] = value;
        made_ = true;
    }

    bool inFront() {
        return gate_.inFront(
            [this] {
                for (std::size_t i = 0; i < sent_.size(); ++i)
                    if (sent_[i] != 0) send(i, 0);
            },
            [this] {
                for (std::size_t i = 0; i < sent_.size(); ++i)
                    if (made_ && sent_[i] != wanted_[i]) send(i, wanted_[i]);
            });
    }

    std::unique_ptr<FrameSink> sink_;
    Gate gate_;
    std::array<int, 8> wanted_{}, sent_{};
    bool made_ = false;
};

// A device of /dev/uinput, made at its first frame. `declare` sets up what
// it has; `what` names it in the one message when it cannot be made.
class DeviceSink final : public FrameSink {
public:
    DeviceSink(const char* path, const char* what, const char* name, unsigned short product,
               bool (*declare)(int fd))
        : path_(path), what_(what), name_(name), product_(product), declare_(declare) {}
    ~DeviceSink() override {
        if (fd_ < 0) return;
        ioctl(fd_, UI_DEV_DESTROY);
        close(fd_);
    }

    void frame(const std::vector<InputEvent>& events) override {
        if (fd_ < 0 && (failed_ || !make())) return;
        std::vector<input_event> out(events.size() + 1);
        for (std::size_t i = 0; i < events.size(); ++i) {
            out[i].type = events[i].type;
            out[i].code = events[i].code;
            out[i].value = events[i].value;
        }
        out.back().type = EV_SYN;
        out.back().code = SYN_REPORT;
        // A device that is gone has taken its buttons with it; nothing to do.
        [[maybe_unused]] const ssize_t n = write(fd_, out.data(), out.size() * sizeof out[0]);
    }

private:
    bool make() {
        std::string why;
        const int fd = openUinput(path_.c_str(), why);
        if (fd >= 0 && !setUp(fd)) {
            why = std::string("cannot create it: ") + std::strerror(errno);
            close(fd);
        } else if (fd >= 0) {
            fd_ = fd;
            std::this_thread::sleep_for(kSettle);
            return true;
        }
        failed_ = true;
        platform::report(std::string("the virtual ") + what_ + ": " + why +
                         "; the channels that drive it stay idle");
        return false;
    }

    bool setUp(int fd) {
        if (!declare_(fd) || ioctl(fd, UI_SET_EVBIT, EV_SYN) != 0) return false;
        uinput_setup setup{};
        setup.id.bustype = BUS_VIRTUAL;
        setup.id.vendor = 0x1209;  // pid.codes, as the keyboard
        setup.id.product = product_;
        setup.id.version = 1;
        std::snprintf(setup.name, sizeof setup.name, "%s", name_);
        return ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ioctl(fd, UI_DEV_CREATE) == 0;
    }

    std::string path_;
    const char* what_;
    const char* name_;
    unsigned short product_;
    bool (*declare_)(int fd);
    int fd_ = -1;
    bool failed_ = false;
};

// Only what the pointer sends: a mouse to the desktop, nothing else.
bool declarePointer(int fd) {
    bool ok = ioctl(fd, UI_SET_EVBIT, EV_REL) == 0 && ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0;
    for (int rel : {REL_X, REL_Y, REL_WHEEL, REL_WHEEL_HI_RES, REL_HWHEEL, REL_HWHEEL_HI_RES})
        if (ok) ok = ioctl(fd, UI_SET_RELBIT, rel) == 0;
    for (int button : kButtonCodes)
        if (ok) ok = ioctl(fd, UI_SET_KEYBIT, button) == 0;
    return ok;
}

// The axes, and two buttons it never presses: without a joystick's or a
// gamepad's button, SDL and udev take a device of absolute axes for a tablet
// or for nothing; with BTN_SOUTH, SDL maps it as a game controller by itself.
// No mouse button, or it would count as a mouse.
bool declareJoystick(int fd) {
    bool ok = ioctl(fd, UI_SET_EVBIT, EV_ABS) == 0 && ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0;
    for (int button : {BTN_TRIGGER, BTN_SOUTH})
        if (ok) ok = ioctl(fd, UI_SET_KEYBIT, button) == 0;
    for (unsigned short code : kAxisCodes) {
        uinput_abs_setup axis{};
        axis.code = code;
        axis.absinfo.minimum = Joystick::kMin;
        axis.absinfo.maximum = Joystick::kMax;
        if (ok) ok = ioctl(fd, UI_SET_ABSBIT, code) == 0 && ioctl(fd, UI_ABS_SETUP, &axis) == 0;
    }
    return ok;
}

}  // namespace

std::unique_ptr<Pointer> makePointer(std::unique_ptr<FrameSink> sink, SessionActivity* session) {
    return std::make_unique<GatedPointer>(std::move(sink), session);
}

std::unique_ptr<Joystick> makeJoystick(std::unique_ptr<FrameSink> sink, SessionActivity* session) {
    return std::make_unique<GatedJoystick>(std::move(sink), session);
}

std::unique_ptr<Pointer> createPointer(const char* path, SessionActivity* session) {
    return makePointer(std::make_unique<DeviceSink>(path, "pointer", kPointerName, 0x7e1b, &declarePointer),
                       session);
}

std::unique_ptr<Joystick> createJoystick(const char* path, SessionActivity* session) {
    return makeJoystick(
        std::make_unique<DeviceSink>(path, "joystick", kJoystickName, 0x7e1c, &declareJoystick), session);
}

}  // namespace platform::uinput
