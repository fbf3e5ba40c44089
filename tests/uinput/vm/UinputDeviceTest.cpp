// The uinput keyboard against the kernel, inside the test VM: the device's
// events read back through evdev (libevdev), the console's keyboard state
// for what the kernel itself holds down.
#include "keys/KeySequence.h"
#include "platform/Services.h"
#include "platform/sim/Clocks.h"
#include "platform/uinput/KeymapSources.h"
#include "platform/uinput/UinputKeyboard.h"
#include "tests/support/Services.h"
#include "tests/support/WaitFor.h"
#include "tests/uinput/Typist.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <libevdev/libevdev.h>
#include <linux/tiocl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using uinputtest::KeyEvent;

// Our device among /dev/input/event*, opened for reading; null while there is none.
struct Reader {
    libevdev* dev = nullptr;
    int fd = -1;
    std::string path;

    ~Reader() { close(); }
    void close() {
        if (dev) libevdev_free(dev);
        if (fd >= 0) ::close(fd);
        dev = nullptr;
        fd = -1;
    }

    bool open() {
        DIR* dir = opendir("/dev/input");
        if (!dir) return false;
        while (dirent* e = readdir(dir)) {
            if (std::string(e->d_name).rfind("event", 0) != 0) continue;
            const std::string p = std::string("/dev/input/") + e->d_name;
            const int f = ::open(p.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (f < 0) continue;
            libevdev* d = nullptr;
            if (libevdev_new_from_fd(f, &d) == 0 &&
                std::string(libevdev_get_name(d)) == platform::uinput::kDeviceName) {
                dev = d;
                fd = f;
                path = p;
                break;
            }
            if (d) libevdev_free(d);
            ::close(f);
        }
        closedir(dir);
        return dev != nullptr;
    }

    bool waitOpen(std::chrono::milliseconds limit = 10s) {
        return testsupport::WaitFor([&] { return open(); }, limit, 5ms);
    }

    // Key events so far; `gone` is set when the device has gone away.
    std::vector<KeyEvent> read(bool* gone = nullptr) {
        std::vector<KeyEvent> out;
        input_event ev;
        for (;;) {
            const int rc = libevdev_next_event(dev, LIBEVDEV_READ_FLAG_NORMAL, &ev);
            if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
                if (ev.type == EV_KEY && ev.value != 2)
                    out.push_back({static_cast<unsigned short>(ev.code), ev.value == 1});
                continue;
            }
            if (rc == LIBEVDEV_READ_STATUS_SYNC) continue;
            if (rc == -ENODEV && gone) *gone = true;
            return out;
        }
    }

    // Key events until `count` have come or `limit` has passed.
    std::vector<KeyEvent> readAtLeast(std::size_t count, std::chrono::milliseconds limit = 10s) {
        std::vector<KeyEvent> events;
        testsupport::WaitFor(
            [&] {
                auto more = read();
                events.insert(events.end(), more.begin(), more.end());
                return events.size() >= count;
            },
            limit, 5ms);
        return events;
    }

    // Everything until the device goes away.
    std::vector<KeyEvent> readUntilGone(std::chrono::milliseconds limit = 20s) {
        std::vector<KeyEvent> out;
        bool gone = false;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!gone && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 50);
            auto more = read(&gone);
            out.insert(out.end(), more.begin(), more.end());
        }
        EXPECT_TRUE(gone) << "the device is still there";
        return out;
    }

    std::vector<unsigned short> keysDown() const {
        std::vector<unsigned short> down;
        for (unsigned k = 0; k < KEY_CNT; ++k)
            if (libevdev_get_event_value(dev, EV_KEY, k)) down.push_back(static_cast<unsigned short>(k));
        return down;
    }
};

// What the kernel's console keyboard holds: Shift, AltGr, Ctrl, Alt, one bit each.
int consoleShiftState() {
    const int fd = open("/dev/tty0", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char arg = TIOCL_GETSHIFTSTATE;
    const int rc = ioctl(fd, TIOCLINUX, &arg);
    close(fd);
    return rc < 0 ? -1 : arg;
}

bool deviceListed() {
    DIR* dir = opendir("/sys/class/input");
    bool found = false;
    while (dir && !found)
        if (dirent* e = readdir(dir)) {
            const std::string name = std::string("/sys/class/input/") + e->d_name + "/name";
            char buf[128] = {};
            if (FILE* f = std::fopen(name.c_str(), "r")) {
                found = std::fgets(buf, sizeof buf, f) &&
                        std::string(buf) == std::string(platform::uinput::kDeviceName) + "\n";
                std::fclose(f);
            }
        } else {
            break;
        }
    if (dir) closedir(dir);
    return found;
}

class Env {
public:
    Env(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value, 1);
    }
    ~Env() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The device made for `layout` with a virtual clock, installed as the
// keyboard, and a reader of what it sends.
struct DeviceOnLayout {
    explicit DeviceOnLayout(const char* layout) : env("XKB_DEFAULT_LAYOUT", layout) {
        if (keyboard) {
            services.add(*keyboard);
            opened = reader.open();
        }
    }

    sim::VirtualClock clock;
    testsupport::Services services{clock};
    Env env;
    std::string why;
    std::unique_ptr<platform::Keyboard> keyboard = platform::uinput::createKeyboard(why);
    Reader reader;
    bool opened = false;
};

TEST(UinputDevice, EveryPrintableCharacterGivesItsKeysOnUsAndGerman) {
    for (const char* layout : {"us", "de"}) {
        SCOPED_TRACE(layout);
        DeviceOnLayout device(layout);
        ASSERT_TRUE(device.keyboard) << device.why;
        ASSERT_TRUE(device.opened);
        auto& keyboard = device.keyboard;
        Reader& reader = device.reader;
        auto ctx = platform::uinput::quietContext();
        auto keymap = platform::uinput::keymapFromNames(ctx.get(), {"", layout, "", ""});
        ASSERT_TRUE(keymap);
        // One reader of the whole text: each character leaves no key down, so it starts afresh.
        uinputtest::Typist typist(ctx.get(), keymap.get());
        ASSERT_TRUE(typist.composes());
        for (int c = 0x20; c < 0x7F; ++c) {
            {
                CKeySequence seq(std::string(1, static_cast<char>(c)).c_str());
                seq.SetKeyDelay(true, 1);
                seq.Send();
            }
            const std::vector<KeyEvent> events = reader.read();
            typist.text.clear();
            typist.feed(events);
            EXPECT_EQ(typist.text, std::string(1, static_cast<char>(c))) << "character " << char(c);
            EXPECT_TRUE(reader.keysDown().empty()) << "character " << char(c);
            // AltGr where the layout has it, never Ctrl and Alt under it.
            const SHORT scan = keyboard->VkKeyScanA(static_cast<char>(c));
            const bool altGr = ((scan >> 8) & 6) == 6;
            bool sawAltGr = false, sawCtrlAlt = false;
            std::set<unsigned short> down;
            for (const KeyEvent& e : events) {
                if (e.down && e.code != KEY_LEFTCTRL && e.code != KEY_LEFTALT && e.code != KEY_RIGHTALT &&
                    e.code != KEY_LEFTSHIFT) {
                    sawAltGr = sawAltGr || down.count(KEY_RIGHTALT);
                    sawCtrlAlt = sawCtrlAlt || down.count(KEY_LEFTCTRL) || down.count(KEY_LEFTALT);
                }
                if (e.down)
                    down.insert(e.code);
                else
                    down.erase(e.code);
            }
            EXPECT_EQ(sawAltGr, altGr) << "character " << char(c);
            EXPECT_FALSE(sawCtrlAlt) << "character " << char(c);
        }
    }
}

// The device has no SysRq key (Alt with it runs the kernel's commands):
// Print Screen goes out as the other Print key, and nothing beyond a
// keyboard's keys is declared.
TEST(UinputDevice, DeclaresNoSysRqAndPrintsThroughThePrintKey) {
    DeviceOnLayout device("us");
    ASSERT_TRUE(device.keyboard) << device.why;
    ASSERT_TRUE(device.opened);
    Reader& reader = device.reader;
    EXPECT_FALSE(libevdev_has_event_code(reader.dev, EV_KEY, KEY_SYSRQ));
    for (unsigned k : {KEY_POWER, KEY_SLEEP, KEY_SCREENLOCK})
        EXPECT_FALSE(libevdev_has_event_code(reader.dev, EV_KEY, k)) << k;
    for (unsigned k : {KEY_ESC, KEY_A, KEY_F12, KEY_PRINT, KEY_RIGHTALT})
        EXPECT_TRUE(libevdev_has_event_code(reader.dev, EV_KEY, k)) << k;
    {
        CKeySequence seq("<ALT><PRINTSCRN>");
        seq.SetKeyDelay(true, 1);
        seq.Send();
    }
    std::set<unsigned short> pressed;
    for (const KeyEvent& e : reader.read())
        if (e.down) pressed.insert(e.code);
    EXPECT_EQ(pressed, (std::set<unsigned short>{KEY_LEFTALT, KEY_PRINT}));
    EXPECT_TRUE(reader.keysDown().empty());
}

TEST(UinputDevice, LockKeysFollowTheLights) {
    DeviceOnLayout device("us");
    ASSERT_TRUE(device.keyboard) << device.why;
    ASSERT_TRUE(device.opened);
    auto& keyboard = device.keyboard;
    Reader& reader = device.reader;
    auto litWithin = [&](int vk, bool on) {
        return testsupport::WaitFor([&] { return ((keyboard->GetKeyState(vk) & 1) != 0) == on; }, 3s, 5ms);
    };
    // A light set on the device, as a desktop sets it on every keyboard.
    libevdev_kernel_set_led_value(reader.dev, LED_SCROLLL, LIBEVDEV_LED_ON);
    EXPECT_TRUE(litWithin(VK_SCROLL, true));
    libevdev_kernel_set_led_value(reader.dev, LED_SCROLLL, LIBEVDEV_LED_OFF);
    EXPECT_TRUE(litWithin(VK_SCROLL, false));
    // Caps Lock pressed on our keyboard: the console turns its light on, on ours too.
    const bool before = keyboard->GetKeyState(VK_CAPITAL) & 1;
    for (bool expected : {!before, before}) {
        keyboard->keybd_event(VK_CAPITAL, 0, KEYEVENTF_EXTENDEDKEY, 0);
        keyboard->keybd_event(VK_CAPITAL, 0, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
        EXPECT_TRUE(litWithin(VK_CAPITAL, expected)) << "Caps Lock light should be " << expected;
    }
}

struct Child {
    pid_t pid = -1;
    int err = -1;  // its standard error

    Child(const std::vector<std::string>& args, const std::vector<std::pair<const char*, const char*>>& env) {
        int pipes[2];
        if (pipe(pipes) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(pipes[1], 2);
            for (const auto& [k, v] : env) setenv(k, v, 1);
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        ::close(pipes[1]);
        err = pipes[0];
    }
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (err >= 0) ::close(err);
    }
    // As waitpid gives it: an exit of its own and a death by a signal stay apart.
    int wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }
    std::string stderrText() {
        std::string out;
        char buf[512];
        ssize_t n;
        while ((n = ::read(err, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
        return out;
    }
};

std::string typedText(const std::vector<KeyEvent>& events, const char* layout) {
    auto ctx = platform::uinput::quietContext();
    auto keymap = platform::uinput::keymapFromNames(ctx.get(), {"", layout, "", ""});
    uinputtest::Typist typist(ctx.get(), keymap.get());
    typist.feed(events);
    return typist.text;
}

bool holdsNothing(const std::vector<KeyEvent>& events) {
    std::set<unsigned short> down;
    for (const KeyEvent& e : events) {
        if (e.down)
            down.insert(e.code);
        else
            down.erase(e.code);
    }
    return down.empty();
}

// telvanor-send as a user runs it on a Wayland desktop (whose compositor is
// not reachable here, so the layout comes from the environment).
TEST(UinputDevice, SendTypesAndTakesTheDeviceAwayAtItsEnd) {
    Child send({TELVANOR_SEND, "--keys=auto", "<DELAY 1500>Hello, World<SHIFT_LOCK>z"},
               {{"WAYLAND_DISPLAY", "telvanor-test-none"}, {"XKB_DEFAULT_LAYOUT", "de"}});
    Reader reader;
    ASSERT_TRUE(reader.waitOpen());
    const auto events = reader.readUntilGone();
    const int status = send.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(typedText(events, "de"), "Hello, WorldZ");
    EXPECT_TRUE(holdsNothing(events));
    EXPECT_FALSE(deviceListed());
    EXPECT_NE(access(reader.path.c_str(), F_OK), 0) << reader.path << " is still there";
    const std::string err = send.stderrText();
    EXPECT_NE(err.find("cannot reach the Wayland compositor at WAYLAND_DISPLAY=telvanor-test-none"),
              std::string::npos)
        << err;
}

// The device presses only the layout's keys: a character the layout lacks is
// named, with why, and --strict refuses the script before any key.
TEST(UinputDevice, SendSaysWhatTheLayoutCannotType) {
    Child send({TELVANOR_SEND, "--keys=uinput", "--strict", "caf\xC3\xA9"}, {{"XKB_DEFAULT_LAYOUT", "us"}});
    const int status = send.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    const std::string err = send.stderrText();
    EXPECT_NE(
        err.find("telvanor-send: character 4: '\xC3\xA9' (U+00E9) has no key in the keyboard layout; it is "
                 "left out, and Shift, Ctrl and Alt are pressed and released in its place (the kernel's "
                 "virtual keyboard can press only the layout's keys"),
        std::string::npos)
        << err;
    EXPECT_NE(err.find("telvanor-send: --strict: nothing typed\n"), std::string::npos) << err;
}

TEST(UinputDevice, CtrlCLeavesNoKeyDown) {
    Child send({TELVANOR_SEND, "--keys=uinput", "<SHIFT_LOCK><CTRL_LOCK>a<DELAY 60000>b"},
               {{"XKB_DEFAULT_LAYOUT", "us"}});
    Reader reader;
    ASSERT_TRUE(reader.waitOpen());
    std::vector<KeyEvent> events = reader.readAtLeast(4);
    ASSERT_EQ(events.size(), 4u);  // Shift, Ctrl, a down and up
    kill(send.pid, SIGINT);
    auto rest = reader.readUntilGone();
    events.insert(events.end(), rest.begin(), rest.end());
    // Its own exit once the keys are up, not a death by the signal.
    const int status = send.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT) << status;
    EXPECT_TRUE(holdsNothing(events));
    EXPECT_FALSE(deviceListed());
}

TEST(UinputDevice, KernelReleasesEveryKeyAfterKill9) {
    ASSERT_EQ(consoleShiftState(), 0) << "the console keyboard is needed (/dev/tty0)";
    Child send({TELVANOR_SEND, "--keys=uinput", "<SHIFT_LOCK><CTRL_LOCK><ALT_LOCK>x<DELAY 60000>"},
               {{"XKB_DEFAULT_LAYOUT", "us"}});
    Reader reader;
    ASSERT_TRUE(reader.waitOpen());
    reader.readAtLeast(5);
    ASSERT_EQ(reader.keysDown(), (std::vector<unsigned short>{KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_LEFTALT}));
    // Shift (bit 0), Ctrl (bit 2), Alt (bit 3) held in the kernel's own keyboard state.
    EXPECT_EQ(consoleShiftState(), 0b1101);
    kill(send.pid, SIGKILL);
    const int status = send.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    reader.readUntilGone();
    EXPECT_EQ(consoleShiftState(), 0);
    EXPECT_FALSE(deviceListed());
}

// The launcher holding Shift for a pedal on channel 1, from recorded readings
// (3.5 V, ten a second): Shift comes up when the module goes quiet after
// the last row; after kill -9 the kernel lets it go.
TEST(UinputDevice, ALauncherHoldComesUpWhenTheModuleGoesQuietAndAfterKill9) {
    ASSERT_EQ(consoleShiftState(), 0) << "the console keyboard is needed (/dev/tty0)";
    const std::string dir = "/tmp/telvanor-hold";
    mkdir(dir.c_str(), 0700);
    const auto pedal = [&](int rows) {
        FILE* settings = std::fopen((dir + "/pedal.ini").c_str(), "w");
        std::fputs("[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\nQYRZTKEmuMode1=2\nQYRZTKEmuScript1=<SHIFT>\n",
                   settings);
        std::fclose(settings);
        FILE* replay = std::fopen((dir + "/pedal.csv").c_str(), "w");
        std::fputs("ms,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8\n", replay);
        for (int i = 0; i < rows; ++i) std::fprintf(replay, "%d,3.500,0,0,0,0,0,0,0\n", i * 100);
        std::fclose(replay);
        return std::vector<std::string>{TELVANOR,
                                        "--ui=none",
                                        "--keys=uinput",
                                        "--device=replay:" + dir + "/pedal.csv",
                                        "--settings=" + dir + "/pedal.ini",
                                        "--run"};
    };
    const std::vector<std::pair<const char*, const char*>> us = {{"XKB_DEFAULT_LAYOUT", "us"}};
    {
        Child telvanor(pedal(5), us);
        Reader reader;
        ASSERT_TRUE(reader.waitOpen());
        const std::vector<KeyEvent> events = reader.readAtLeast(2);
        EXPECT_EQ(events, (std::vector<KeyEvent>{{KEY_LEFTSHIFT, true}, {KEY_LEFTSHIFT, false}}));
        kill(telvanor.pid, SIGTERM);
        EXPECT_EQ(telvanor.wait(), 0);
        reader.readUntilGone();
    }
    {
        Child telvanor(pedal(600), us);
        Reader reader;
        ASSERT_TRUE(reader.waitOpen());
        testsupport::WaitFor(
            [&] {
                reader.read();
                return !reader.keysDown().empty();
            },
            10s, 5ms);
        ASSERT_EQ(reader.keysDown(), (std::vector<unsigned short>{KEY_LEFTSHIFT}));
        EXPECT_EQ(consoleShiftState(), 0b0001);
        kill(telvanor.pid, SIGKILL);
        const int status = telvanor.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        reader.readUntilGone();
        EXPECT_EQ(consoleShiftState(), 0);
    }
}

// Without access to /dev/uinput, the message names the udev rule, and the
// group where the node has one.
TEST(UinputDevice, NoPermissionNamesTheRuleAndTheGroup) {
    struct stat st {};
    ASSERT_EQ(stat("/dev/uinput", &st), 0);
    ASSERT_EQ(chown("/dev/uinput", 0, 100), 0);
    ASSERT_EQ(chmod("/dev/uinput", 0660), 0);
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
            _exit(3);
        std::string why;
        const bool ok = platform::uinput::canOpen(why);
        [[maybe_unused]] const ssize_t n = write(pipes[1], why.data(), why.size());
        _exit(ok ? 1 : 0);
    }
    close(pipes[1]);
    char buf[2048] = {};
    [[maybe_unused]] const ssize_t n = read(pipes[0], buf, sizeof buf - 1);
    close(pipes[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(chown("/dev/uinput", st.st_uid, st.st_gid), 0);
    EXPECT_EQ(chmod("/dev/uinput", st.st_mode & 07777), 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string why = buf;
    EXPECT_NE(why.find("no permission to open /dev/uinput"), std::string::npos) << why;
    EXPECT_NE(why.find("telvanor-uinput"), std::string::npos) << why;
    const group* g = getgrgid(100);
    ASSERT_NE(g, nullptr);
    EXPECT_NE(why.find(std::string("join the group '") + g->gr_name + "'"), std::string::npos) << why;
}

}  // namespace
