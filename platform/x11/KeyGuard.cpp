// The key guard. It learns of the typing process's end through a pipe: the
// typing process holds the only write end, so the read end sees end-of-file
// when that process is gone, however it went (the kernel closes its files).
// Not PR_SET_PDEATHSIG, which fires when the forking thread ends rather than
// the process, and not a pidfd: the pipe needs no signal handling and no
// recent kernel, and the guard closes every other inherited file so nothing
// else can hold the write end open.
#include "platform/x11/KeyGuard.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace platform::x11 {

namespace {

int g_guardXError = 0;
int noteError(Display*, XErrorEvent* e) {
    g_guardXError = e->error_code;
    return 0;
}
int ioErrorEnds(Display*) { _exit(0); }

// Keys a keyboard of the user's holds down: those are theirs to release.
void userKeysDown(Display* dpy, std::uint8_t (&out)[32]) {
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error)) return;
    int count = 0;
    XDeviceInfo* devices = XListInputDevices(dpy, &count);
    for (int i = 0; devices && i < count; ++i) {
        if (devices[i].use != IsXExtensionKeyboard || std::strstr(devices[i].name, "XTEST")) continue;
        g_guardXError = 0;
        XDevice* dev = XOpenDevice(dpy, devices[i].id);
        if (!dev) continue;
        if (XDeviceState* state = XQueryDeviceState(dpy, dev)) {
            auto* c = reinterpret_cast<XInputClass*>(state->data);
            for (int j = 0; j < state->num_classes; ++j) {
                if (c->c_class == KeyClass) {
                    const auto* keys = reinterpret_cast<XKeyState*>(c);
                    for (int b = 0; b < 32; ++b) out[b] |= static_cast<std::uint8_t>(keys->keys[b]);
                }
                c = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(c) + c->length);
            }
            XFreeDeviceState(state);
        }
        XCloseDevice(dpy, dev);
    }
    if (devices) XFreeDeviceList(devices);
}

bool isModifier(const XModifierKeymap* map, KeyCode k) {
    for (int i = 0; map && i < 8 * map->max_keypermod; ++i)
        if (map->modifiermap[i] == k) return true;
    return false;
}

[[noreturn]] void guardMain(Display* dpy, int deathFd, GuardPage* page) {
    // Signals aimed at the program's whole process group (Ctrl+C, a closed
    // terminal) are for the typing process; the guard outlives it to clean up.
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) std::signal(sig, SIG_DFL);
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGTSTP, SIGTTIN, SIGTTOU,
                    SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGPWR, SIGSTKFLT})
        std::signal(sig, SIG_IGN);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) std::signal(sig, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    XSetErrorHandler(noteError);
    XSetIOErrorHandler(ioErrorEnds);
    for (;;) {
        pollfd p{deathFd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0 && errno == EINTR) continue;
        char buffer[16];
        const ssize_t n = read(deathFd, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
    if (!page->finished.load()) releaseForGone(dpy, *page, 50);
    _exit(0);
}

}  // namespace

bool stillLent(Display* dpy, unsigned char k, unsigned long sym) {
    int width = 0;
    KeySym* now = XGetKeyboardMapping(dpy, k, 1, &width);
    // The server repeats a one-group key's symbols in the other groups'
    // columns, and gives a letter its capital on the shifted level.
    KeySym lower = NoSymbol, upper = NoSymbol;
    XConvertCase(sym, &lower, &upper);
    bool ours = now && width > 0 && now[0] == sym;
    for (int i = 1; ours && i < width; ++i) ours = now[i] == NoSymbol || now[i] == sym || now[i] == upper;
    if (now) XFree(now);
    return ours;
}

void releaseForGone(Display* dpy, GuardPage& page, int waitMs) {
    const auto oldHandler = XSetErrorHandler(noteError);
    // The server does every request a client sent before it closes the
    // client; once the marker is gone no press of the typing process can
    // come after our releases.
    if (const Window marker = page.marker.load()) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            g_guardXError = 0;
            Window root;
            int x, y;
            unsigned w, h, border, depth;
            const bool there = XGetGeometry(dpy, marker, &root, &x, &y, &w, &h, &border, &depth);
            if (!there || g_guardXError || std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::uint8_t user[32] = {};
    userKeysDown(dpy, user);
    std::vector<KeyCode> keys, modifiers;
    XModifierKeymap* modifierMap = XGetModifierMapping(dpy);
    for (int k = 8; k < 256; ++k) {
        if (!page.down[k].load() || (user[k / 8] & (1 << (k % 8)))) continue;
        (isModifier(modifierMap, static_cast<KeyCode>(k)) ? modifiers : keys)
            .push_back(static_cast<KeyCode>(k));
    }
    if (modifierMap) XFreeModifiermap(modifierMap);
    // Modifiers last, so no released key is read with a modifier it never had.
    for (KeyCode k : keys) XTestFakeKeyEvent(dpy, k, False, CurrentTime);
    for (KeyCode k : modifiers) XTestFakeKeyEvent(dpy, k, False, CurrentTime);
    for (int k = 8; k < 256; ++k) {
        const KeySym sym = page.lent[k].load();
        if (!sym) continue;
        if (stillLent(dpy, static_cast<KeyCode>(k), sym)) {
            KeySym none = NoSymbol;
            XChangeKeyboardMapping(dpy, k, 1, &none, 1);
        }
    }
    XSync(dpy, False);
    for (auto& d : page.down) d.store(0);
    for (auto& l : page.lent) l.store(0);
    XSetErrorHandler(oldHandler);
}

std::unique_ptr<KeyGuard> KeyGuard::start(const char* displayName) {
    if (const char* off = std::getenv("TELVANOR_KEYGUARD"); off && std::strcmp(off, "0") == 0) return nullptr;
    auto fail = [](const char* what) {
        std::fprintf(
            stderr,
            "%s: cannot start the key guard (%s: %s); keys could stay down if the program is killed\n",
            program_invocation_short_name, what, std::strerror(errno));
        return nullptr;
    };
    void* memory =
        mmap(nullptr, sizeof(GuardPage), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return fail("shared memory");
    auto* page = new (memory) GuardPage{};
    // Opened here, before the fork, so the guard does no Xlib set-up in a
    // copy of a process whose other threads may hold its locks.
    Display* dpy = XOpenDisplay(displayName);
    if (!dpy) {
        munmap(memory, sizeof(GuardPage));
        errno = ECONNREFUSED;
        return fail("X display");
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        XCloseDisplay(dpy);
        munmap(memory, sizeof(GuardPage));
        return fail("pipe");
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        XCloseDisplay(dpy);
        munmap(memory, sizeof(GuardPage));
        return fail("fork");
    }
    if (pid == 0) {
        // Nothing of the typing process's may stay open here: not its
        // terminal or output pipes (a reader waiting for their end), not
        // another guard's pipe (whose end would never come).
        const int keep[2] = {std::min(fds[0], ConnectionNumber(dpy)),
                             std::max(fds[0], ConnectionNumber(dpy))};
        const int null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd)
            if (null >= 0 && fd != keep[0] && fd != keep[1]) dup2(null, fd);
        if (keep[0] > 3) close_range(3, static_cast<unsigned>(keep[0]) - 1, 0);
        if (keep[1] > keep[0] + 1)
            close_range(static_cast<unsigned>(keep[0]) + 1, static_cast<unsigned>(keep[1]) - 1, 0);
        close_range(static_cast<unsigned>(keep[1]) + 1, ~0U, 0);
        guardMain(dpy, fds[0], page);
    }
    close(fds[0]);
    // The parent never speaks on the guard's connection: closing it the Xlib
    // way would send requests on a socket the guard now owns.
    close(ConnectionNumber(dpy));
    static auto* handedOver = new std::vector<Display*>;  // never freed: the guard's, not ours
    handedOver->push_back(dpy);
    return std::unique_ptr<KeyGuard>(new KeyGuard(page, fds[1], pid));
}

KeyGuard::~KeyGuard() {
    page_->finished.store(1);
    close(deathFd_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    munmap(page_, sizeof(GuardPage));
}

}  // namespace platform::x11
