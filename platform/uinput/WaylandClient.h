// libwayland-client, loaded only when a Wayland session is used: linked, it
// and the libffi under it would be loaded and bound at every start, X11 runs
// included. Include this instead of <wayland-client.h>, in one source file
// only: the functions and interfaces used below become pointers (defined
// there), which loadWaylandClient() fills from the library. The protocol's
// inline requests (wl_display_get_registry, wl_seat_get_keyboard, ...) go
// through them too.
#pragma once

#include <string>

#define wl_display_connect (*telvanor_wl_display_connect)
#define wl_display_disconnect (*telvanor_wl_display_disconnect)
#define wl_display_get_fd (*telvanor_wl_display_get_fd)
#define wl_display_flush (*telvanor_wl_display_flush)
#define wl_display_prepare_read (*telvanor_wl_display_prepare_read)
#define wl_display_cancel_read (*telvanor_wl_display_cancel_read)
#define wl_display_read_events (*telvanor_wl_display_read_events)
#define wl_display_dispatch_pending (*telvanor_wl_display_dispatch_pending)
#define wl_proxy_marshal_flags (*telvanor_wl_proxy_marshal_flags)
#define wl_proxy_add_listener (*telvanor_wl_proxy_add_listener)
#define wl_proxy_get_version (*telvanor_wl_proxy_get_version)
#define wl_proxy_destroy (*telvanor_wl_proxy_destroy)
#define wl_registry_interface (*telvanor_wl_registry_interface)
#define wl_callback_interface (*telvanor_wl_callback_interface)
#define wl_seat_interface (*telvanor_wl_seat_interface)
#define wl_keyboard_interface (*telvanor_wl_keyboard_interface)

// The header's declarations of the interfaces read "(*pointer)" now.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <wayland-client.h>
#pragma GCC diagnostic pop

namespace platform::uinput {

// Loads the library and fills the pointers, once per process. False, with
// what to install in `why`, when it cannot be loaded.
bool loadWaylandClient(std::string& why);

}  // namespace platform::uinput
