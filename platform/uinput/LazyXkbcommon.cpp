// xkbcommon, loaded at its first call rather than at start: a run that types
// through X11 never uses it. The functions the uinput keyboard calls are
// defined here under xkbcommon's own names, hidden so that they stand in for
// the library only within this program (a toolkit that links xkbcommon gets
// the library's own), and forward to the library once it is loaded. Where it
// cannot be loaded they fail as xkbcommon's own failures do (null, 0), and
// stderr has said once what to install.
// The C library's headers first: only xkbcommon's own declarations go hidden.
#include <dlfcn.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/Report.h"

#pragma GCC visibility push(hidden)
#include <xkbcommon/xkbcommon.h>
#pragma GCC visibility pop

namespace {

void* library() {
    static void* const handle = [] {
        void* h = dlopen("libxkbcommon.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!h)
            platform::report(std::string("xkbcommon cannot be loaded (") + dlerror() +
                             "): install the package libxkbcommon0");
        return h;
    }();
    return handle;
}

template <class F>
F* resolve(const char* name) {
    void* lib = library();
    return lib ? reinterpret_cast<F*>(dlsym(lib, name)) : nullptr;
}

}  // namespace

// One forwarder per function: its pointer looked up at the first call.
#define TELVANOR_FORWARD(ret, name, params, args, failed)         \
    extern "C" ret name params {                                  \
        static auto* const real = resolve<decltype(name)>(#name); \
        return real ? real args : (failed);                       \
    }
#define TELVANOR_FORWARD_VOID(name, params, args)                 \
    extern "C" void name params {                                 \
        static auto* const real = resolve<decltype(name)>(#name); \
        if (real) real args;                                      \
    }

TELVANOR_FORWARD(xkb_context*, xkb_context_new, (xkb_context_flags flags), (flags), nullptr)
TELVANOR_FORWARD_VOID(xkb_context_set_log_level, (xkb_context * c, xkb_log_level level), (c, level))
TELVANOR_FORWARD_VOID(xkb_context_unref, (xkb_context * c), (c))
TELVANOR_FORWARD(xkb_keymap*, xkb_keymap_new_from_names,
                 (xkb_context * c, const xkb_rule_names* names, xkb_keymap_compile_flags flags),
                 (c, names, flags), nullptr)
TELVANOR_FORWARD(xkb_keymap*, xkb_keymap_new_from_buffer,
                 (xkb_context * c, const char* buffer, size_t length, xkb_keymap_format format,
                  xkb_keymap_compile_flags flags),
                 (c, buffer, length, format, flags), nullptr)
TELVANOR_FORWARD(xkb_keymap*, xkb_keymap_ref, (xkb_keymap * k), (k), nullptr)
TELVANOR_FORWARD_VOID(xkb_keymap_unref, (xkb_keymap * k), (k))
TELVANOR_FORWARD(xkb_keycode_t, xkb_keymap_min_keycode, (xkb_keymap * k), (k), 0)
TELVANOR_FORWARD(xkb_keycode_t, xkb_keymap_max_keycode, (xkb_keymap * k), (k), 0)
TELVANOR_FORWARD(xkb_layout_index_t, xkb_keymap_num_layouts, (xkb_keymap * k), (k), 0)
TELVANOR_FORWARD(xkb_layout_index_t, xkb_keymap_num_layouts_for_key, (xkb_keymap * k, xkb_keycode_t key),
                 (k, key), 0)
TELVANOR_FORWARD(xkb_level_index_t, xkb_keymap_num_levels_for_key,
                 (xkb_keymap * k, xkb_keycode_t key, xkb_layout_index_t layout), (k, key, layout), 0)
TELVANOR_FORWARD(int, xkb_keymap_key_get_syms_by_level,
                 (xkb_keymap * k, xkb_keycode_t key, xkb_layout_index_t layout, xkb_level_index_t level,
                  const xkb_keysym_t** syms),
                 (k, key, layout, level, syms), 0)
TELVANOR_FORWARD(const char*, xkb_keymap_layout_get_name, (xkb_keymap * k, xkb_layout_index_t idx), (k, idx),
                 nullptr)
TELVANOR_FORWARD(xkb_mod_index_t, xkb_keymap_mod_get_index, (xkb_keymap * k, const char* name), (k, name),
                 XKB_MOD_INVALID)
TELVANOR_FORWARD(xkb_state*, xkb_state_new, (xkb_keymap * k), (k), nullptr)
TELVANOR_FORWARD_VOID(xkb_state_unref, (xkb_state * s), (s))
TELVANOR_FORWARD(xkb_state_component, xkb_state_update_key,
                 (xkb_state * s, xkb_keycode_t key, xkb_key_direction direction), (s, key, direction),
                 xkb_state_component{})
TELVANOR_FORWARD(xkb_state_component, xkb_state_update_mask,
                 (xkb_state * s, xkb_mod_mask_t depressed, xkb_mod_mask_t latched, xkb_mod_mask_t locked,
                  xkb_layout_index_t depressedLayout, xkb_layout_index_t latchedLayout,
                  xkb_layout_index_t lockedLayout),
                 (s, depressed, latched, locked, depressedLayout, latchedLayout, lockedLayout),
                 xkb_state_component{})
TELVANOR_FORWARD(xkb_mod_mask_t, xkb_state_serialize_mods, (xkb_state * s, xkb_state_component components),
                 (s, components), 0)
TELVANOR_FORWARD(xkb_layout_index_t, xkb_state_key_get_layout, (xkb_state * s, xkb_keycode_t key), (s, key),
                 XKB_LAYOUT_INVALID)
TELVANOR_FORWARD(xkb_level_index_t, xkb_state_key_get_level,
                 (xkb_state * s, xkb_keycode_t key, xkb_layout_index_t layout), (s, key, layout),
                 XKB_LEVEL_INVALID)
TELVANOR_FORWARD(int, xkb_state_key_get_syms, (xkb_state * s, xkb_keycode_t key, const xkb_keysym_t** syms),
                 (s, key, syms), 0)
TELVANOR_FORWARD(uint32_t, xkb_keysym_to_utf32, (xkb_keysym_t keysym), (keysym), 0)
