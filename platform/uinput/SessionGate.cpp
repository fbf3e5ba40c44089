#include "platform/uinput/SessionGate.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace platform::uinput {

void SessionGate::key(unsigned short code, bool down) {
    const bool active = session_.active();
    if (!active && !away_) {
        for (auto it = held_.rbegin(); it != held_.rend(); ++it) sink_.key(*it, false);
        away_ = true;
    } else if (active && away_) {
        for (unsigned short k : held_) sink_.key(k, true);
        away_ = false;
    }
    const auto it = std::find(held_.begin(), held_.end(), code);
    if (down && it == held_.end()) held_.push_back(code);
    if (!down && it != held_.end()) held_.erase(it);
    if (active) sink_.key(code, down);
}

namespace {

// sd-login's calls, by their documented signatures (no libsystemd headers needed).
struct SdLogin {
    int (*pidGetSession)(pid_t, char**);
    int (*sessionIsActive)(const char*);
    int (*monitorNew)(const char*, void**);
    int (*monitorGetFd)(void*);
    int (*monitorFlush)(void*);
    void* (*monitorUnref)(void*);
};

class LogindSession final : public SessionActivity {
public:
    explicit LogindSession(const char* library) {
        lib_ = dlopen(library, RTLD_NOW | RTLD_LOCAL);
        if (!lib_) return;
        if (!resolve()) return;
        char* session = nullptr;
        if (sd_.pidGetSession(0, &session) < 0 || !session) return;
        session_ = session;
        std::free(session);
        // The session files are rewritten when the active session changes:
        // logind is asked again only after that.
        if (sd_.monitorNew("session", &monitor_) >= 0) fd_ = sd_.monitorGetFd(monitor_);
        active_ = ask();
    }
    ~LogindSession() override {
        if (monitor_) sd_.monitorUnref(monitor_);
        // libsystemd stays loaded: unloading it runs its destructors for nothing.
    }

    bool active() override {
        if (session_.empty()) return true;
        if (fd_ < 0) return ask();
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) {
            sd_.monitorFlush(monitor_);
            active_ = ask();
        }
        return active_;
    }

private:
    bool resolve() {
        auto get = [this](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib_, name));
            return fn != nullptr;
        };
        return get(sd_.pidGetSession, "sd_pid_get_session") &&
               get(sd_.sessionIsActive, "sd_session_is_active") &&
               get(sd_.monitorNew, "sd_login_monitor_new") &&
               get(sd_.monitorGetFd, "sd_login_monitor_get_fd") &&
               get(sd_.monitorFlush, "sd_login_monitor_flush") &&
               get(sd_.monitorUnref, "sd_login_monitor_unref");
    }

    // A session that logind no longer knows has ended: nobody of ours is in front.
    bool ask() { return sd_.sessionIsActive(session_.c_str()) > 0; }

    void* lib_ = nullptr;
    SdLogin sd_{};
    std::string session_;
    void* monitor_ = nullptr;
    int fd_ = -1;
    bool active_ = true;
};

}  // namespace

std::unique_ptr<SessionActivity> logindSession(const char* library) {
    return std::make_unique<LogindSession>(library);
}

}  // namespace platform::uinput
