// Where the layout in use is read from: the Wayland compositor's keymap,
// else the XKB_DEFAULT_* environment, else the system's keyboard defaults
// (/etc/default/keyboard), else US.
#pragma once

#include "platform/uinput/LayoutKeyboard.h"

#include <memory>
#include <string>

struct xkb_context;
struct xkb_keymap;

namespace platform::uinput {

struct KeymapFree {
    void operator()(xkb_keymap* k) const;
};
using KeymapPtr = std::unique_ptr<xkb_keymap, KeymapFree>;

struct ContextFree {
    void operator()(xkb_context* c) const;
};
using ContextPtr = std::unique_ptr<xkb_context, ContextFree>;

// A context that reads no names from the environment by itself and keeps
// xkbcommon's complaints to itself.
ContextPtr quietContext();

// XKB rule names; empty ones take xkbcommon's defaults.
struct KeymapNames {
    std::string model, layout, variant, options;
};

// XKB_DEFAULT_LAYOUT, _VARIANT, _MODEL, _OPTIONS; false when no layout is named.
bool namesFromEnvironment(KeymapNames& names);

// XKBLAYOUT, XKBVARIANT, XKBMODEL, XKBOPTIONS from a file in the form of
// /etc/default/keyboard. The file is read, never run: only plain NAME=value
// lines whose value holds nothing but the characters of XKB names count.
// False when the file is missing or names no layout.
bool namesFromDefaults(const std::string& path, KeymapNames& names);

// The keyboard of the compositor at $WAYLAND_DISPLAY (the first seat that
// has one), kept open while we type: the keymap it sent last and the layout
// group its last modifiers event named. A compositor sends a new keymap to
// every client when the user changes it; the group, many tell only the
// client that has the focus, so where ours never hears of it the group of
// the last word stands (the first, until one comes).
class CompositorKeyboard : public LayoutSource {
public:
    // Null, with the reason in `why`, when the compositor gives no keymap
    // within `timeoutMs`.
    static std::unique_ptr<CompositorKeyboard> connect(xkb_context* ctx, std::string& why,
                                                       int timeoutMs = 2000);
    ~CompositorKeyboard() override;

    xkb_keymap* keymap() const;
    unsigned group() const;
    Layout layout() const;
    // Reads, without waiting, what the compositor has sent since: the new
    // layout when the keymap or the group changed.
    std::optional<Layout> changed() override;

    struct Session;

private:
    explicit CompositorKeyboard(std::unique_ptr<Session> s);
    std::unique_ptr<Session> s_;
};

// The keymap the compositor hands its clients' keyboards, as above, and the
// connection closed again.
KeymapPtr keymapFromWayland(xkb_context* ctx, std::string& why, int timeoutMs = 2000);

KeymapPtr keymapFromNames(xkb_context* ctx, const KeymapNames& names);

struct CurrentKeymap {
    KeymapPtr keymap;
    std::string origin;    // where it came from, for messages ("the Wayland compositor", ...)
    std::string problems;  // sources that were set but could not be used, with why; empty when none
    // Where the compositor gave the keymap: its keyboard, to follow its changes.
    std::unique_ptr<CompositorKeyboard> compositor;
};

// The first source that gives a keymap, in the order above.
CurrentKeymap currentKeymap(xkb_context* ctx, const std::string& defaultsPath = "/etc/default/keyboard");

}  // namespace platform::uinput
