// Recording or real backends installed for a test's scope in one line,
// each under the service it implements, and the previous ones put back in
// reverse order when the set goes.
#pragma once

#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/DeviceDriver.h"
#include "platform/DialogHost.h"
#include "platform/Keyboard.h"
#include "platform/Pointer.h"
#include "platform/Profile.h"
#include "platform/Services.h"
#include "platform/SessionActivity.h"

#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace testsupport {

namespace detail {

template <class T, class... Candidates>
struct Find {
    using type = void;
};

template <class T, class First, class... Rest>
struct Find<T, First, Rest...> {
    using type = std::conditional_t<std::is_base_of_v<First, T>, First, typename Find<T, Rest...>::type>;
};

template <class T>
struct Service {
    using type = typename Find<T, platform::Keyboard, platform::Clock, platform::DeviceDriver,
                               platform::Profile, platform::DialogHost, platform::Desktop,
                               platform::SessionActivity, platform::Pointer, platform::Joystick>::type;
    static_assert(!std::is_void_v<type>, "not a backend of any service");
};

}  // namespace detail

// The service interface `Backend` implements.
template <class Backend>
using ServiceOf = typename detail::Service<Backend>::type;

class Services {
public:
    template <class... Backends>
    explicit Services(Backends&... backends) {
        (add(backends), ...);
    }
    ~Services() {
        for (auto undo = undo_.rbegin(); undo != undo_.rend(); ++undo) (*undo)();
    }
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    // Installs one more, for a backend made after the set (a driver a test opens late).
    template <class Backend>
    void add(Backend& backend) {
        using Service = ServiceOf<Backend>;
        Service* previous = std::exchange(platform::ServiceSlot<Service>::current, &backend);
        undo_.push_back([previous] { platform::ServiceSlot<Service>::current = previous; });
    }

private:
    std::vector<std::function<void()>> undo_;
};

}  // namespace testsupport
