// What a program on the desktop reads from a stream of evdev key events:
// the keymap's characters under the modifiers held, with dead keys composed
// through the compose table of the en_US.UTF-8 locale, as toolkits do.
#pragma once

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace uinputtest {

struct KeyEvent {
    unsigned short code;
    bool down;
    bool operator==(const KeyEvent&) const = default;
};

class Typist {
public:
    // `group`: the layout of the keymap locked, as a compositor's switch does.
    Typist(xkb_context* ctx, xkb_keymap* keymap, unsigned group = 0) : state_(xkb_state_new(keymap)) {
        xkb_state_update_mask(state_, 0, 0, 0, 0, 0, group);
        compose_ = xkb_compose_table_new_from_locale(ctx, "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
        if (compose_) composeState_ = xkb_compose_state_new(compose_, XKB_COMPOSE_STATE_NO_FLAGS);
    }
    ~Typist() {
        xkb_compose_state_unref(composeState_);
        xkb_compose_table_unref(compose_);
        xkb_state_unref(state_);
    }
    Typist(const Typist&) = delete;
    Typist& operator=(const Typist&) = delete;

    bool composes() const { return composeState_ != nullptr; }

    void feed(const KeyEvent& e) {
        const xkb_keycode_t kc = e.code + 8u;
        if (e.down) {
            down_.insert(e.code);
            const xkb_keysym_t sym = xkb_state_key_get_one_sym(state_, kc);
            if (composeState_ && xkb_compose_state_feed(composeState_, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
                switch (xkb_compose_state_get_status(composeState_)) {
                    case XKB_COMPOSE_COMPOSED: {
                        char buf[16];
                        xkb_compose_state_get_utf8(composeState_, buf, sizeof buf);
                        text += buf;
                        xkb_compose_state_reset(composeState_);
                        break;
                    }
                    case XKB_COMPOSE_CANCELLED: xkb_compose_state_reset(composeState_); break;
                    case XKB_COMPOSE_COMPOSING: break;
                    case XKB_COMPOSE_NOTHING: append(kc); break;
                }
            } else {
                append(kc);
            }
        } else {
            down_.erase(e.code);
        }
        xkb_state_update_key(state_, kc, e.down ? XKB_KEY_DOWN : XKB_KEY_UP);
    }

    void feed(const std::vector<KeyEvent>& events) {
        for (const KeyEvent& e : events) feed(e);
    }

    const std::set<unsigned short>& down() const { return down_; }

    std::string text;  // UTF-8

private:
    void append(xkb_keycode_t kc) {
        char buf[16];
        if (xkb_state_key_get_utf8(state_, kc, buf, sizeof buf) > 0) text += buf;
    }

    xkb_state* state_;
    xkb_compose_table* compose_ = nullptr;
    xkb_compose_state* composeState_ = nullptr;
    std::set<unsigned short> down_;
};

}  // namespace uinputtest
