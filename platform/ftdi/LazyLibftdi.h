// libftdi1, and the libusb under it, loaded at the first call rather than at
// start: a run that never looks for the module over USB (the script tool, the
// simulated module, the tty driver) never loads them. Each function keeps its
// libftdi1 name and signature; where the library cannot be loaded, a call
// fails as the library's own failures do (null, negative), and stderr has
// said once what to install.
#pragma once

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <type_traits>
#include "platform/Report.h"

namespace platform::ftdi::lazy {

inline void* library() {
    static void* const handle = [] {
        void* h = dlopen("libftdi1.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!h)
            platform::report(std::string("libftdi1 cannot be loaded (") + dlerror() +
                             "): install the package libftdi1-2, or use --device=tty");
        return h;
    }();
    return handle;
}

template <class F>
class Function;

template <class R, class... A>
class Function<R(A...)> {
public:
    explicit constexpr Function(const char* name) : name_(name) {}

    R operator()(A... args) const {
        if (!resolved_) {
            // The library's dependencies are searched too: libusb's functions come from there.
            if (void* lib = library()) fn_ = reinterpret_cast<R (*)(A...)>(dlsym(lib, name_));
            resolved_ = true;
        }
        if (fn_) return fn_(args...);
        if constexpr (std::is_void_v<R>)
            return;
        else if constexpr (std::is_pointer_v<R>)
            return nullptr;
        else
            return static_cast<R>(-1);
    }

private:
    const char* name_;
    mutable R (*fn_)(A...) = nullptr;
    mutable bool resolved_ = false;
};

}  // namespace platform::ftdi::lazy
