// One slot per service, as Win32 calls are global: the launcher installs the
// real backends once at start, a test installs recording ones for its scope.
#pragma once

#include "platform/Report.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <typeinfo>
#include <utility>

namespace platform {

template <class Service>
struct ServiceSlot {
    static inline Service* current = nullptr;
};

template <class Service>
Service& service() {
    Service* s = ServiceSlot<Service>::current;
    if (!s) {
        // A missing backend is a wiring mistake of the launcher or a test, never a user error.
        report(std::string("no ") + typeid(Service).name() + " service installed");
        std::abort();
    }
    return *s;
}

template <class Service>
bool hasService() {
    return ServiceSlot<Service>::current != nullptr;
}

// Installs a service for the lifetime of this object and restores the previous one.
template <class Service>
class ScopedService {
public:
    explicit ScopedService(Service& s) : previous_(std::exchange(ServiceSlot<Service>::current, &s)) {}
    ~ScopedService() { ServiceSlot<Service>::current = previous_; }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

private:
    Service* previous_;
};

// For the launcher: installs for the rest of the process.
template <class Service>
void install(Service& s) {
    ServiceSlot<Service>::current = &s;
}

}  // namespace platform
