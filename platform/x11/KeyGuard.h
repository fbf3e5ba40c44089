// The guard of the keys an XTest keyboard holds: the X server never releases
// the XTest keys of a client that vanishes, nor gives back a key code whose
// mapping it changed. A small process of ours, started with the keyboard,
// does that on a connection of its own when the typing process ends without
// doing it itself (kill -9, a crash, an exit that skips destructors).
#pragma once

#include <sys/types.h>

struct _XDisplay;

#include <atomic>
#include <cstdint>
#include <memory>

namespace platform::x11 {

// Shared by the typing process and its guard. The typing process writes it
// with plain stores as it goes (no system call per key); the guard reads it
// only once that process is gone.
struct GuardPage {
    // Keys down on our account: set at the press, cleared once the release
    // has left our buffer for the server.
    std::atomic<std::uint8_t> down[256];
    // The keysym a spare key code was lent, 0 when it is not lent.
    std::atomic<std::uint32_t> lent[256];
    // A pixmap of the typing connection: gone once the server has closed that
    // connection, so everything it sent before it died has been done.
    std::atomic<std::uint32_t> marker;
    // The typing process released and gave back everything itself.
    std::atomic<std::uint8_t> finished;
    // Pointer buttons 1..7 down on our account, as the keys above.
    std::atomic<std::uint8_t> buttons[8];
};

class KeyGuard {
public:
    // Starts the guard, which connects to `displayName` once it has keys to
    // release. Null when it cannot start (the reason is on stderr);
    // TELVANOR_KEYGUARD=0 in the environment starts none, for measuring what
    // it costs.
    static std::unique_ptr<KeyGuard> start(const char* displayName);
    // Tells the guard all is done, and waits for it to end.
    ~KeyGuard();
    KeyGuard(const KeyGuard&) = delete;
    KeyGuard& operator=(const KeyGuard&) = delete;

    GuardPage& page() { return *page_; }
    pid_t pid() const { return pid_; }

    struct Start;

private:
    KeyGuard(GuardPage* page, int deathFd, pid_t pid, void* stack, std::unique_ptr<Start> start);
    GuardPage* page_;
    int deathFd_;
    pid_t pid_;
    void* stack_;
    std::unique_ptr<Start> start_;
};

// What the guard does once the typing process is gone, on its connection:
// waits (at most `wait`) until the server has closed the typing connection,
// releases every key still down on our account except those a keyboard of
// the user's holds, and every pointer button down on our account, and gives back every lent key code whose
// mapping is still the one we wrote. Also used by the typing process when its own connection breaks.
void releaseForGone(::_XDisplay* dpy, GuardPage& page, int waitMs);

// Whether key code k is mapped as it was when lent `sym`: a keymap loaded
// since may use the key, and then it is no longer ours to give back.
bool stillLent(::_XDisplay* dpy, unsigned char k, unsigned long sym);

}  // namespace platform::x11
