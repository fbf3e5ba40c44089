// Where the layout comes from: the Wayland compositor (a stand-in of our own
// that serves wl_seat and wl_keyboard), the XKB environment, a keyboard
// defaults file, US; and a keyboard that follows the compositor's changes.
#include "keys/KeySequence.h"
#include "platform/Services.h"
#include "platform/sim/Clocks.h"
#include "tests/uinput/LayoutFixture.h"
#include "tests/x11/Xvfb.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-server.h>
#include <xkbcommon/xkbcommon.h>

#include <linux/input-event-codes.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using platform::uinput::currentKeymap;
using platform::uinput::KeymapNames;
using platform::uinput::namesFromDefaults;

// Sets or clears environment variables for one test and puts them back.
class Env {
public:
    // The first call for a name records its value from before the test; later calls for the same
    // name leave that record alone, so set("X", "fr") then set("X", nullptr) still puts back what
    // X was at the start. A null value unsets the variable.
    void set(const char* name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            // nullopt marks a variable that was absent, so the destructor unsets it instead of
            // setting it to an empty string.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Each recorded name goes back to its old value, or is unset if it had none.
    ~Env() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Each test starts with the Wayland and XKB variables cleared, so the machine's own settings
// cannot decide which source currentKeymap picks, and with a temporary folder of its own.
class Sources : public testing::Test {
protected:
    void SetUp() override {
        for (const char* v : {"WAYLAND_DISPLAY", "XKB_DEFAULT_LAYOUT", "XKB_DEFAULT_VARIANT",
                              "XKB_DEFAULT_MODEL", "XKB_DEFAULT_OPTIONS"})
            env.set(v, nullptr);
        // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array;
        // afterwards it holds the folder's real name.
        char pattern[] = "/tmp/telvanor-uinput-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    // Removes the folder with all it holds: the keyboard file and any compositor socket made in
    // it.
    void TearDown() override { fs::remove_all(dir); }

    // Always the same path, so each call replaces the text of the one before; the cases of one
    // test rely on that.
    std::string file(const std::string& text) {
        std::string path = dir + "/keyboard";
        std::ofstream(path) << text;
        return path;
    }

    // "(none)" for a null keymap, so a failed lookup shows up as a mismatch in the message and
    // never dereferences null.
    std::string layoutName(xkb_keymap* k) { return k ? xkb_keymap_layout_get_name(k, 0) : "(none)"; }

    Env env;
    std::string dir;
    platform::uinput::ContextPtr ctx = platform::uinput::quietContext();
};

// Each case's text goes into the defaults file, and namesFromDefaults must take values only from
// plain assignments.
TEST_F(Sources, DefaultsFileIsReadNeverRun) {
    struct Case {
        const char* text;
        // A null layout means namesFromDefaults must report nothing found.
        const char* layout;  // null: the file names no layout
        const char* variant;
        const char* options;
    };
    const Case cases[] = {
        {"# KEYBOARD CONFIGURATION FILE\nXKBMODEL=\"pc105\"\nXKBLAYOUT=\"de\"\nXKBVARIANT=\"nodeadkeys\"\n"
         "XKBOPTIONS=\"compose:ralt,terminate:ctrl_alt_bksp\"\nBACKSPACE=\"guess\"\n",
         "de", "nodeadkeys", "compose:ralt,terminate:ctrl_alt_bksp"},
        {"XKBLAYOUT=fr\n", "fr", "", ""},
        {"  export XKBLAYOUT='us,de'   # two layouts\nXKBVARIANT=\",\"\n", "us,de", ",", ""},
        {"XKBLAYOUT=\"de\"\nXKBLAYOUT=\"fr\"\n", "fr", "", ""},
        // Shell that would run something, or quoting we do not follow: not a value.
        {"XKBLAYOUT=\"$(touch /tmp/owned)\"\n", nullptr, nullptr, nullptr},
        {"XKBLAYOUT=`id`\n", nullptr, nullptr, nullptr},
        {"XKBLAYOUT=\"de\"; rm -rf ~\n", nullptr, nullptr, nullptr},
        {"XKBLAYOUT=\"de\n", nullptr, nullptr, nullptr},
        {"XKBLAYOUT=\"\"\n", nullptr, nullptr, nullptr},
        {"", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // The fields start as placeholders, so a case such as "XKBLAYOUT=fr" expecting variant ""
        // shows that a file found clears the fields it does not name.
        KeymapNames names{"m", "l", "v", "o"};
        const bool found = namesFromDefaults(file(c.text), names);
        EXPECT_EQ(found, c.layout != nullptr) << c.text;
        // A failed EXPECT above is still reported; skipping here keeps the comparisons below away
        // from a null expectation.
        if (!found || !c.layout) continue;
        EXPECT_EQ(names.layout, c.layout) << c.text;
        EXPECT_EQ(names.variant, c.variant) << c.text;
        EXPECT_EQ(names.options, c.options) << c.text;
    }
    KeymapNames names;
    // A file that is not there is nothing found, not an error.
    EXPECT_FALSE(namesFromDefaults(dir + "/missing", names));
}

TEST_F(Sources, EnvironmentThenDefaultsFileThenUs) {
    const std::string german = file("XKBLAYOUT=\"de\"\n");
    // With no XKB variables set, the defaults file is the source, and the origin names its path.
    auto k = currentKeymap(ctx.get(), german);
    EXPECT_EQ(layoutName(k.keymap.get()), "German");
    EXPECT_NE(k.origin.find(german), std::string::npos) << k.origin;
    EXPECT_EQ(k.problems, "");

    // The environment outranks the defaults file even though the German file is still passed in.
    env.set("XKB_DEFAULT_LAYOUT", "fr");
    env.set("XKB_DEFAULT_VARIANT", "bepo");
    k = currentKeymap(ctx.get(), german);
    EXPECT_EQ(layoutName(k.keymap.get()), "French (BEPO)");
    EXPECT_NE(k.origin.find("XKB_DEFAULT_LAYOUT"), std::string::npos) << k.origin;

    // A layout xkb does not know is said, and the next source is used.
    env.set("XKB_DEFAULT_LAYOUT", "no-such-layout");
    // The variant is cleared so that only the layout is unknown to xkb.
    env.set("XKB_DEFAULT_VARIANT", nullptr);
    k = currentKeymap(ctx.get(), german);
    EXPECT_EQ(layoutName(k.keymap.get()), "German");
    EXPECT_NE(k.problems.find("no-such-layout"), std::string::npos) << k.problems;

    env.set("XKB_DEFAULT_LAYOUT", nullptr);
    // No environment and no defaults file leaves only the built-in US layout.
    k = currentKeymap(ctx.get(), dir + "/missing");
    EXPECT_EQ(layoutName(k.keymap.get()), "English (US)");
    EXPECT_EQ(k.origin, "the US layout");
}

// A compositor of our own, as small as the protocol allows: one wl_seat
// whose keyboard sends a keymap, run on its own thread; the test may send a
// new keymap or a layout group later, as a user's switch makes one do.
class StandInCompositor {
public:
    // WithKeyboard advertises the keyboard capability, WithoutKeyboard binds a seat with no
    // capabilities, None creates no wl_seat global at all.
    enum class Seat { WithKeyboard, WithoutKeyboard, None };

    // answer false starts no thread, so clients that connect never get a reply. Tests set
    // XDG_RUNTIME_DIR through Env first, so the setenv below is undone when the test ends.
    StandInCompositor(const std::string& runtimeDir, Seat seat, std::string keymap, bool answer = true)
        : keymap_(std::move(keymap)), seat_(seat) {
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        display_ = wl_display_create();
        // May be null if no socket could be made; socket() then gives "".
        socket_ = wl_display_add_socket_auto(display_);
        if (seat_ != Seat::None)
            wl_global_create(display_, &wl_seat_interface, 5, this, &StandInCompositor::bind);
        if (answer) thread_ = std::thread([this] { run(); });
    }
    // The loop sees stop_ within one 5 ms dispatch, and the thread is joined before the display it
    // uses is destroyed.
    ~StandInCompositor() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        wl_display_destroy(display_);
    }

    const char* socket() const { return socket_ ? socket_ : ""; }

    // Each returns once the event has been written to every client's keyboard.
    void sendKeymap(std::string keymap) {
        // Runs on the compositor thread, which alone touches keyboards_ and the display; a client
        // that binds a keyboard later gets the new keymap through keymap_.
        onThread([this, keymap = std::move(keymap)] {
            keymap_ = keymap;
            for (wl_resource* kb : keyboards_) sendKeymapTo(kb);
        });
    }
    void sendGroup(uint32_t group) {
        onThread([this, group] {
            // A modifiers event with zero depressed, latched and locked masks, carrying only the
            // layout group; each event takes a fresh serial.
            for (wl_resource* kb : keyboards_) wl_keyboard_send_modifiers(kb, ++serial_, 0, 0, 0, group);
        });
    }

private:
    // Takes the queued tasks under the lock, runs them outside it, flushes their events to the
    // clients, and only then wakes waiters; after that it serves client requests for up to 5 ms.
    void run() {
        wl_event_loop* loop = wl_display_get_event_loop(display_);
        while (!stop_) {
            std::vector<std::function<void()>> now;
            {
                std::lock_guard lock(mutex_);
                now.swap(tasks_);
                // Set under the same lock as the swap, so a waiter never sees an empty queue while
                // the tasks taken from it are still running.
                busy_ = !now.empty();
            }
            for (auto& task : now) task();
            wl_display_flush_clients(display_);
            if (!now.empty()) {
                std::lock_guard lock(mutex_);
                busy_ = false;
                done_.notify_all();
            }
            wl_event_loop_dispatch(loop, 5);
        }
    }

    // Blocks the caller until the queue is empty and no batch is running, which with the flush in
    // run() means the events have been written.
    void onThread(std::function<void()> task) {
        std::unique_lock lock(mutex_);
        tasks_.push_back(std::move(task));
        done_.wait(lock, [this] { return tasks_.empty() && !busy_; });
    }

    void sendKeymapTo(wl_resource* kb) {
        // As compositors do: a sealed memfd with the text and its NUL.
        const int fd = memfd_create("keymap", MFD_CLOEXEC);
        // The size counts the trailing NUL: a 1000-character keymap is sent as 1001 bytes.
        const std::size_t size = keymap_.size() + 1;
        if (write(fd, keymap_.c_str(), size) != static_cast<ssize_t>(size)) ADD_FAILURE() << "memfd write";
        wl_keyboard_send_keymap(kb, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<uint32_t>(size));
        close(fd);
    }

    // Called for each client that binds wl_seat; the seat is made at the version the client asked
    // for and announces its capabilities at once.
    static void bind(wl_client* client, void* data, uint32_t version, uint32_t id) {
        auto* self = static_cast<StandInCompositor*>(data);
        wl_resource* seat = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
        wl_resource_set_implementation(seat, &kSeatImpl, self, nullptr);
        wl_seat_send_capabilities(seat, self->seat_ == Seat::WithKeyboard ? WL_SEAT_CAPABILITY_KEYBOARD : 0);
    }

    // The keyboard's destroy callback takes it out of keyboards_, so later sends never reach a
    // freed resource; the current keymap goes out as soon as the keyboard exists.
    static void getKeyboard(wl_client* client, wl_resource* seat, uint32_t id) {
        auto* self = static_cast<StandInCompositor*>(wl_resource_get_user_data(seat));
        wl_resource* kb =
            wl_resource_create(client, &wl_keyboard_interface, wl_resource_get_version(seat), id);
        wl_resource_set_implementation(kb, &kKeyboardImpl, self, [](wl_resource* r) {
            auto* owner = static_cast<StandInCompositor*>(wl_resource_get_user_data(r));
            std::erase(owner->keyboards_, r);
        });
        self->keyboards_.push_back(kb);
        self->sendKeymapTo(kb);
    }
    // Stands in for get_pointer and get_touch, which this seat never serves.
    static void unused(wl_client*, wl_resource*, uint32_t) {}
    static void release(wl_client*, wl_resource* r) { wl_resource_destroy(r); }

    // Entries follow the wl_seat request order: get_pointer, get_keyboard, get_touch, release.
    static inline const struct wl_seat_interface kSeatImpl = {unused, &StandInCompositor::getKeyboard, unused,
                                                              release};
    static inline const struct wl_keyboard_interface kKeyboardImpl = {release};

    std::string keymap_;
    Seat seat_;
    wl_display* display_;
    const char* socket_ = nullptr;
    // Guarded by no lock because only the compositor thread reads or changes it.
    std::vector<wl_resource*> keyboards_;  // the compositor thread's
    uint32_t serial_ = 0;
    std::mutex mutex_;
    std::condition_variable done_;
    std::vector<std::function<void()>> tasks_;
    // Guarded by mutex_, together with tasks_.
    bool busy_ = false;
    // Atomic because the destructor writes it from the test's thread while run() reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// xkb hands back an allocated string, freed here; a null result becomes "".
std::string keymapText(xkb_keymap* keymap) {
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

TEST_F(Sources, WaylandKeymapComesFirst) {
    auto german = uinputtest::keymapOf(ctx.get(), "de");
    ASSERT_TRUE(german);
    const std::string germanText = keymapText(german.get());
    env.set("XDG_RUNTIME_DIR", dir.c_str());
    // French in the environment, so a German result can only come from the compositor.
    env.set("XKB_DEFAULT_LAYOUT", "fr");

    {
        StandInCompositor compositor(dir, StandInCompositor::Seat::WithKeyboard, germanText);
        env.set("WAYLAND_DISPLAY", compositor.socket());
        auto k = currentKeymap(ctx.get(), dir + "/missing");
        EXPECT_EQ(layoutName(k.keymap.get()), "German");
        EXPECT_EQ(k.origin, "the Wayland compositor");
        EXPECT_EQ(k.problems, "");
        ASSERT_TRUE(k.keymap);
        EXPECT_EQ(platform::uinput::readLayout(k.keymap.get()).scanOfChar['@'], 0x651);
    }
    // Without a keyboard from the compositor, the next source, with the reason.
    struct Case {
        StandInCompositor::Seat seat;
        bool answers;
        const char* why;
    };
    const Case cases[] = {
        {StandInCompositor::Seat::WithoutKeyboard, true, "seat has no keyboard"},
        {StandInCompositor::Seat::None, true, "has no seat"},
        {StandInCompositor::Seat::WithKeyboard, false, "did not answer in time"},
    };
    // A fresh compositor for each case; the one that never answers is checked only through
    // keymapFromWayland with its limit of 300.
    for (const Case& c : cases) {
        StandInCompositor compositor(dir, c.seat, germanText, c.answers);
        env.set("WAYLAND_DISPLAY", compositor.socket());
        std::string why;
        EXPECT_FALSE(platform::uinput::keymapFromWayland(ctx.get(), why, 300));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        if (!c.answers) continue;
        auto k = currentKeymap(ctx.get(), dir + "/missing");
        // French comes from the environment, the next source after Wayland, and the problems keep
        // the reason Wayland gave none.
        EXPECT_EQ(layoutName(k.keymap.get()), "French");
        EXPECT_NE(k.problems.find(c.why), std::string::npos) << k.problems;
    }
    // A name with no socket behind it: the compositor cannot be reached at all.
    env.set("WAYLAND_DISPLAY", "no-compositor-here");
    auto k = currentKeymap(ctx.get(), dir + "/missing");
    EXPECT_EQ(layoutName(k.keymap.get()), "French");
    EXPECT_NE(k.problems.find("cannot reach the Wayland compositor at WAYLAND_DISPLAY=no-compositor-here"),
              std::string::npos)
        << k.problems;
}

// A user who switches layouts mid-session: the keyboard types in the keymap
// the compositor sent last and in the group it named last, from the next
// script on; a key held through a switch comes up where it went down.
TEST_F(Sources, KeyboardFollowsTheCompositorsKeymapAndGroup) {
    auto us = uinputtest::keymapOf(ctx.get(), "us"), german = uinputtest::keymapOf(ctx.get(), "de"),
         both = uinputtest::keymapOf(ctx.get(), "us,de");
    ASSERT_TRUE(us && german && both);
    env.set("XDG_RUNTIME_DIR", dir.c_str());
    StandInCompositor compositor(dir, StandInCompositor::Seat::WithKeyboard, keymapText(us.get()));
    env.set("WAYLAND_DISPLAY", compositor.socket());
    std::string why;
    auto source = platform::uinput::CompositorKeyboard::connect(ctx.get(), why);
    ASSERT_TRUE(source) << why;
    uinputtest::RecordingSink sink;
    // The keyboard is built on the compositor's current layout and is given the source, so later
    // keymap and group events can change what it types.
    platform::uinput::LayoutKeyboard keyboard(sink, source->layout(), source.get());
    sim::VirtualClock clock;
    // Both slots are put back when the test ends, so CKeySequence sends through this keyboard and
    // clock only here.
    platform::ScopedService<platform::Keyboard> keyboardSlot(keyboard);
    platform::ScopedService<platform::Clock> clockSlot(clock);
    // What a program reads from one script's keys in keymap k, group g.
    const auto typed = [&](xkb_keymap* k, unsigned g) {
        sink.events.clear();
        CKeySequence("zy@").Send();
        uinputtest::Typist typist(ctx.get(), k, g);
        typist.feed(sink.events);
        EXPECT_TRUE(typist.down().empty());
        return typist.text;
    };

    EXPECT_EQ(typed(us.get(), 0), "zy@");
    compositor.sendKeymap(keymapText(german.get()));
    EXPECT_EQ(typed(german.get(), 0), "zy@");
    compositor.sendKeymap(keymapText(both.get()));
    EXPECT_EQ(typed(both.get(), 0), "zy@");
    // Group 1 of the "us,de" keymap is German.
    compositor.sendGroup(1);
    EXPECT_EQ(typed(both.get(), 1), "zy@");
    compositor.sendGroup(0);
    EXPECT_EQ(typed(both.get(), 0), "zy@");

    // Z goes down in group 0 and the group changes to 1 before it comes up; the up must still be
    // KEY_Z.
    sink.events.clear();
    keyboard.keybd_event('Z', 0, 0, 0);
    compositor.sendGroup(1);
    keyboard.keybd_event('Z', 0, KEYEVENTF_KEYUP, 0);
    EXPECT_EQ(sink.events, (std::vector<uinputtest::KeyEvent>{{KEY_Z, true}, {KEY_Z, false}}));
}

// A real compositor: weston on an X server whose layout is German hands its
// clients that keymap. (Its headless backend gives clients no keyboard.)
TEST_F(Sources, WaylandKeymapOfWeston) {
    // Skipped, not failed, where Xvfb or weston is missing.
    if (!testing_x11::Xvfb::installed() || system("command -v weston >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs Xvfb and weston";
    testing_x11::Xvfb x;
    ASSERT_TRUE(x.running());
    ASSERT_TRUE(x.setLayout("de"));
    env.set("XDG_RUNTIME_DIR", dir.c_str());
    testing_x11::Child weston({"weston", "--backend=x11-backend.so", "--use-pixman", "--socket=telvanor-test",
                               "--idle-time=0", "--no-config"},
                              {"DISPLAY=" + x.display(), "XDG_RUNTIME_DIR=" + dir}, false, true);
    ASSERT_TRUE(weston.started());
    // Waits at most 1000 × 10 ms = 10 s for weston's socket to appear in the runtime folder.
    for (int i = 0; i < 1000 && !fs::exists(dir + "/telvanor-test"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    env.set("WAYLAND_DISPLAY", "telvanor-test");
    // French in the environment, so German can only be the keymap weston hands over.
    env.set("XKB_DEFAULT_LAYOUT", "fr");
    auto k = currentKeymap(ctx.get(), dir + "/missing");
    EXPECT_EQ(k.origin, "the Wayland compositor") << k.problems;
    EXPECT_EQ(layoutName(k.keymap.get()), "German");
    weston.terminate();
}

}  // namespace
