// The keymap every Wayland compositor sends its clients on wl_keyboard: only
// the core protocol (wl_registry, wl_seat, wl_keyboard), so it works the same
// on GNOME, KDE, wlroots and weston. The connection stays open while the
// keyboard types, and the events that came since are read before each
// stroke: a new keymap, and the group in the modifiers event.
#include "platform/uinput/KeymapSources.h"
#include "platform/uinput/WaylandClient.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

extern "C" {
const wl_interface* telvanor_wl_registry_interface;
const wl_interface* telvanor_wl_callback_interface;
const wl_interface* telvanor_wl_seat_interface;
const wl_interface* telvanor_wl_keyboard_interface;
}

namespace platform::uinput {

bool loadWaylandClient(std::string& why) {
    static std::string failed = [] {
        void* lib = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return std::string("libwayland-client cannot be loaded (") + dlerror() +
                   "): install the package libwayland-client0";
        const struct {
            const char* name;
            void* pointer;
        } symbols[] = {
            {"wl_display_connect", &telvanor_wl_display_connect},
            {"wl_display_disconnect", &telvanor_wl_display_disconnect},
            {"wl_display_get_fd", &telvanor_wl_display_get_fd},
            {"wl_display_flush", &telvanor_wl_display_flush},
            {"wl_display_prepare_read", &telvanor_wl_display_prepare_read},
            {"wl_display_cancel_read", &telvanor_wl_display_cancel_read},
            {"wl_display_read_events", &telvanor_wl_display_read_events},
            {"wl_display_dispatch_pending", &telvanor_wl_display_dispatch_pending},
            {"wl_proxy_marshal_flags", &telvanor_wl_proxy_marshal_flags},
            {"wl_proxy_add_listener", &telvanor_wl_proxy_add_listener},
            {"wl_proxy_get_version", &telvanor_wl_proxy_get_version},
            {"wl_proxy_destroy", &telvanor_wl_proxy_destroy},
            {"wl_registry_interface", &telvanor_wl_registry_interface},
            {"wl_callback_interface", &telvanor_wl_callback_interface},
            {"wl_seat_interface", &telvanor_wl_seat_interface},
            {"wl_keyboard_interface", &telvanor_wl_keyboard_interface},
        };
        for (const auto& s : symbols) {
            void* found = dlsym(lib, s.name);
            if (!found) return std::string("libwayland-client lacks ") + s.name + ": it is too old";
            std::memcpy(s.pointer, &found, sizeof found);
        }
        return std::string();
    }();
    why = failed;
    return failed.empty();
}

struct CompositorKeyboard::Session {
    xkb_context* ctx = nullptr;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    bool capabilitiesKnown = false;
    bool keymapDone = false;
    bool lost = false;
    bool changed = false;
    KeymapPtr keymap;
    unsigned group = 0;
    std::string why;

    ~Session() {
        if (keyboard) {
            if (wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
                wl_keyboard_release(keyboard);
            else
                wl_keyboard_destroy(keyboard);
        }
        if (seat) {
            if (wl_seat_get_version(seat) >= WL_SEAT_RELEASE_SINCE_VERSION)
                wl_seat_release(seat);
            else
                wl_seat_destroy(seat);
        }
        if (registry) wl_registry_destroy(registry);
        if (display) wl_display_disconnect(display);
    }
};

namespace {

using Session = CompositorKeyboard::Session;

void onKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    auto* s = static_cast<Session*>(data);
    s->keymapDone = true;
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        if (!s->keymap) s->why = "the compositor's keyboard has no XKB keymap";
        close(fd);
        return;
    }
    // Read-only and private: from version 7 on the compositor may share one
    // sealed copy with every client.
    void* map = size ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    close(fd);
    if (map == MAP_FAILED) {
        if (!s->keymap) s->why = std::string("cannot map the compositor's keymap: ") + std::strerror(errno);
        return;
    }
    const char* text = static_cast<const char*>(map);
    KeymapPtr keymap(xkb_keymap_new_from_buffer(s->ctx, text, strnlen(text, size), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                XKB_KEYMAP_COMPILE_NO_FLAGS));
    munmap(map, size);
    // A later keymap that does not compile leaves the one in use.
    if (!keymap) {
        if (!s->keymap) s->why = "the compositor's keymap does not compile";
        return;
    }
    s->keymap = std::move(keymap);
    s->changed = true;
}
void onEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void onLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void onKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void onModifiers(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t group) {
    auto* s = static_cast<Session*>(data);
    if (group == s->group) return;
    s->group = group;
    s->changed = true;
}
void onRepeat(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboardListener = {onKeymap, onEnter, onLeave, onKey, onModifiers, onRepeat};

void onCapabilities(void* data, wl_seat* seat, uint32_t caps) {
    auto* s = static_cast<Session*>(data);
    s->capabilitiesKnown = true;
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !s->keyboard) {
        s->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(s->keyboard, &kKeyboardListener, s);
    }
}
void onName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {onCapabilities, onName};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto* s = static_cast<Session*>(data);
    if (s->seat || std::strcmp(interface, wl_seat_interface.name) != 0) return;
    s->seat =
        static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
    wl_seat_add_listener(s->seat, &kSeatListener, s);
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

// wl_display_roundtrip with a deadline: a compositor that stops answering
// must not hang the program.
bool roundtrip(wl_display* d, std::chrono::steady_clock::time_point deadline) {
    bool done = false;
    wl_callback* cb = wl_display_sync(d);
    static const wl_callback_listener listener = {
        [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(cb, &listener, &done);
    bool ok = true;
    while (!done && ok) {
        while (wl_display_prepare_read(d) != 0) wl_display_dispatch_pending(d);
        wl_display_flush(d);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{wl_display_get_fd(d), POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            wl_display_cancel_read(d);
            ok = false;
            break;
        }
        ok = wl_display_read_events(d) == 0 && wl_display_dispatch_pending(d) >= 0;
    }
    wl_callback_destroy(cb);
    return ok && done;
}

}  // namespace

CompositorKeyboard::CompositorKeyboard(std::unique_ptr<Session> s) : s_(std::move(s)) {}
CompositorKeyboard::~CompositorKeyboard() = default;

std::unique_ptr<CompositorKeyboard> CompositorKeyboard::connect(xkb_context* ctx, std::string& why,
                                                                int timeoutMs) {
    if (!loadWaylandClient(why)) return nullptr;
    const char* name = std::getenv("WAYLAND_DISPLAY");
    auto s = std::make_unique<Session>();
    s->ctx = ctx;
    s->display = wl_display_connect(nullptr);
    if (!s->display) {
        why = std::string("cannot reach the Wayland compositor at WAYLAND_DISPLAY=") + (name ? name : "") +
              ": " + std::strerror(errno);
        return nullptr;
    }
    s->registry = wl_display_get_registry(s->display);
    wl_registry_add_listener(s->registry, &kRegistryListener, s.get());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Globals, then the seat's capabilities, then the keymap.
    bool answered = true;
    for (int i = 0; i < 3 && answered && !s->keymapDone; ++i) answered = roundtrip(s->display, deadline);
    if (!s->keymap) {
        if (!s->why.empty())
            why = s->why;
        else if (!answered)
            why = "the Wayland compositor did not answer in time";
        else if (!s->seat)
            why = "the Wayland compositor has no seat";
        else if (s->capabilitiesKnown && !s->keyboard)
            why = "the Wayland compositor's seat has no keyboard";
        else
            why = "the Wayland compositor sent no keymap";
        return nullptr;
    }
    s->changed = false;
    return std::unique_ptr<CompositorKeyboard>(new CompositorKeyboard(std::move(s)));
}

xkb_keymap* CompositorKeyboard::keymap() const { return s_->keymap.get(); }
unsigned CompositorKeyboard::group() const { return s_->group; }
Layout CompositorKeyboard::layout() const { return readLayout(s_->keymap.get(), s_->group); }

std::optional<Layout> CompositorKeyboard::changed() {
    wl_display* d = s_->display;
    if (!s_->lost) {
        while (wl_display_prepare_read(d) != 0) wl_display_dispatch_pending(d);
        pollfd p{wl_display_get_fd(d), POLLIN, 0};
        if (poll(&p, 1, 0) > 0) {
            // A compositor that has gone leaves the layout we last had.
            if (wl_display_read_events(d) != 0) s_->lost = true;
        } else {
            wl_display_cancel_read(d);
        }
        if (!s_->lost && wl_display_dispatch_pending(d) < 0) s_->lost = true;
    }
    if (!s_->changed) return std::nullopt;
    s_->changed = false;
    return layout();
}

KeymapPtr keymapFromWayland(xkb_context* ctx, std::string& why, int timeoutMs) {
    auto keyboard = CompositorKeyboard::connect(ctx, why, timeoutMs);
    return keyboard ? KeymapPtr(xkb_keymap_ref(keyboard->keymap())) : nullptr;
}

}  // namespace platform::uinput
