// The key guard. It learns of the typing process's end through a pipe: the
// typing process holds the only write end, so the read end sees end-of-file
// when that process is gone, however it went (the kernel closes its files).
// Not PR_SET_PDEATHSIG, which fires when the forking thread ends rather than
// the process, and not a pidfd: the pipe needs no signal handling and no
// recent kernel, and the guard closes every other inherited file so nothing
// else can hold the write end open.
//
// A fork would cost every run more than the rest of its start: the copy of
// the page tables, and a copy-on-write fault for each page the typing
// process writes afterwards. So the guard shares our memory (clone with
// CLONE_VM, as vfork does, without the wait) and only waits on the pipe, on
// a stack of its own, with bare system calls and every signal blocked; it
// touches nothing of ours. When the typing process ends without finishing,
// the guard executes this program afresh (/proc/self/exe), which finds the
// page's descriptor in its environment and does the releasing before
// anything else of the program runs (runGuardIfAsked). A clean end, nearly
// every run, costs no second connection and no second image.
#include "platform/x11/KeyGuard.h"

#include "platform/Report.h"

#include "platform/x11/XConnection.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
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
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace platform::x11 {

// What the waiting guard needs, made before the clone: it allocates nothing.
struct KeyGuard::Start {
    int deathFd = -1, pageFd = -1;
    const GuardPage* page = nullptr;
    char* argv[2] = {};
    std::vector<char*> envp;  // ours, with the variable below
    std::string variable;     // TELVANOR_KEYGUARD_RUN=PAGE_FD:DISPLAY
    std::string name = "telvanor-keyguard";
};

namespace {

int g_guardXError = 0;
int noteError(Display*, XErrorEvent* e) {
    g_guardXError = e->error_code;
    return 0;
}
int ioErrorEnds(Display*) { _exit(0); }

// XInput, loaded only when keys are to be released for a process that is
// gone: libXi and the libXext under it would cost every run their loading.
struct XInput {
    decltype(&::XListInputDevices) listInputDevices = nullptr;
    decltype(&::XFreeDeviceList) freeDeviceList = nullptr;
    decltype(&::XOpenDevice) openDevice = nullptr;
    decltype(&::XCloseDevice) closeDevice = nullptr;
    decltype(&::XQueryDeviceState) queryDeviceState = nullptr;
    decltype(&::XFreeDeviceState) freeDeviceState = nullptr;

    // Null when libXi cannot be loaded.
    static const XInput* get() {
        static const XInput* const loaded = []() -> const XInput* {
            void* lib = dlopen("libXi.so.6", RTLD_NOW | RTLD_LOCAL);
            if (!lib) return nullptr;
            static XInput x;
            const auto find = [lib](auto& fn, const char* name) {
                fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
                return fn != nullptr;
            };
            const bool all =
                find(x.listInputDevices, "XListInputDevices") && find(x.freeDeviceList, "XFreeDeviceList") &&
                find(x.openDevice, "XOpenDevice") && find(x.closeDevice, "XCloseDevice") &&
                find(x.queryDeviceState, "XQueryDeviceState") && find(x.freeDeviceState, "XFreeDeviceState");
            return all ? &x : nullptr;
        }();
        return loaded;
    }
};

// Keys a keyboard of the user's holds down: those are theirs to release.
// Without XInput (libXi missing, or the server lacks it) none are known.
void userKeysDown(Display* dpy, std::uint8_t (&out)[32]) {
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error)) return;
    const XInput* xi = XInput::get();
    if (!xi) return;
    int count = 0;
    XDeviceInfo* devices = xi->listInputDevices(dpy, &count);
    for (int i = 0; devices && i < count; ++i) {
        if (devices[i].use != IsXExtensionKeyboard || std::strstr(devices[i].name, "XTEST")) continue;
        g_guardXError = 0;
        XDevice* dev = xi->openDevice(dpy, devices[i].id);
        if (!dev) continue;
        if (XDeviceState* state = xi->queryDeviceState(dpy, dev)) {
            auto* c = reinterpret_cast<XInputClass*>(state->data);
            for (int j = 0; j < state->num_classes; ++j) {
                if (c->c_class == KeyClass) {
                    const auto* keys = reinterpret_cast<XKeyState*>(c);
                    for (int b = 0; b < 32; ++b) out[b] |= static_cast<std::uint8_t>(keys->keys[b]);
                }
                c = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(c) + c->length);
            }
            xi->freeDeviceState(state);
        }
        xi->closeDevice(dpy, dev);
    }
    if (devices) xi->freeDeviceList(devices);
}

bool isModifier(const XModifierKeymap* map, KeyCode k) {
    for (int i = 0; map && i < 8 * map->max_keypermod; ++i)
        if (map->modifiermap[i] == k) return true;
    return false;
}

constexpr const char* kGuardVariable = "TELVANOR_KEYGUARD_RUN";
constexpr std::size_t kStackSize = 256 * 1024;

// Runs in our memory beside the typing process: system calls only, no
// library state (the signals stay blocked, so no call fails with EINTR).
__attribute__((no_sanitize("address", "undefined"))) int guardWait(void* arg) {
    const auto* g = static_cast<const KeyGuard::Start*>(arg);
    // Nothing of the typing process's may stay open here: not its terminal
    // or output pipes (a reader waiting for their end), not its X
    // connection, not another guard's pipe (whose end would never come).
    const long null = syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd < 3; ++fd)
        if (null >= 0 && fd != g->deathFd && fd != g->pageFd) syscall(SYS_dup2, null, fd);
    const int low = std::min(g->deathFd, g->pageFd), high = std::max(g->deathFd, g->pageFd);
    if (low > 3) syscall(SYS_close_range, 3, low - 1, 0);
    if (high > low + 1) syscall(SYS_close_range, low + 1, high - 1, 0);
    syscall(SYS_close_range, high + 1, ~0U, 0);
    for (;;) {
        pollfd p{g->deathFd, POLLIN, 0};
        syscall(SYS_poll, &p, 1, -1);
        char buffer[16];
        if (syscall(SYS_read, g->deathFd, buffer, sizeof buffer) <= 0) break;
    }
    // The page is shared memory of its own, so its flag is current however
    // the typing process ended.
    if (!g->page->finished.load()) {
        syscall(SYS_fcntl, g->pageFd, F_SETFD, 0);
        syscall(SYS_execve, "/proc/self/exe", g->argv, g->envp.data());
    }
    syscall(SYS_exit, 0);
    return 0;
}

// The guard at work, in a fresh image of the program.
[[noreturn]] void releaseAndEnd(int pageFd, const char* displayName) {
    prctl(PR_SET_NAME, "telvanor-guard");  // rather than "exe"
    // A server that is gone has taken the keys with it.
    XSetErrorHandler(noteError);
    XSetIOErrorHandler(ioErrorEnds);
    void* memory = mmap(nullptr, sizeof(GuardPage), PROT_READ | PROT_WRITE, MAP_SHARED, pageFd, 0);
    if (memory != MAP_FAILED)
        if (Display* dpy = XOpenDisplay(displayName))
            releaseForGone(dpy, *static_cast<GuardPage*>(memory), 50);
    _exit(0);
}

// Before the program's own constructors: a guard that was executed to
// release keys does that and ends, running nothing else of the program.
__attribute__((constructor(101))) void runGuardIfAsked() {
    const char* value = std::getenv(kGuardVariable);
    if (!value) return;
    char* rest = nullptr;
    const long fd = std::strtol(value, &rest, 10);
    if (rest == value || *rest != ':' || fd < 0) _exit(0);
    releaseAndEnd(static_cast<int>(fd), rest + 1);
}

}  // namespace

bool stillLent(Display* dpy, unsigned char k, unsigned long sym) {
    int width = 0;
    KeySym* now = XGetKeyboardMapping(dpy, k, 1, &width);
    // A lent code has its one keysym on every level; the server repeats a
    // one-group key's symbols in the other groups' columns.
    bool ours = now && width > 0 && now[0] == sym;
    for (int i = 1; ours && i < width; ++i) ours = now[i] == NoSymbol || now[i] == sym;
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
    const int xtest = xtestOpcode(dpy);
    for (KeyCode k : keys) fakeKey(dpy, xtest, k, false);
    for (KeyCode k : modifiers) fakeKey(dpy, xtest, k, false);
    for (int b = 1; b < 8; ++b)
        if (page.buttons[b].load()) fakeButton(dpy, xtest, static_cast<unsigned>(b), false);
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
    for (auto& b : page.buttons) b.store(0);
    XSetErrorHandler(oldHandler);
}

std::unique_ptr<KeyGuard> KeyGuard::start(const char* displayName) {
    if (const char* off = std::getenv("TELVANOR_KEYGUARD"); off && std::strcmp(off, "0") == 0) return nullptr;
    auto fail = [](const char* what) {
        const std::string cause = std::strerror(errno);
        platform::report(std::string("cannot start the key guard (") + what + ": " + cause +
                         "); keys could stay down if the program is killed");
        return nullptr;
    };
    auto g = std::make_unique<Start>();
    g->pageFd = memfd_create("telvanor-keyguard", MFD_CLOEXEC);
    if (g->pageFd < 0 || ftruncate(g->pageFd, sizeof(GuardPage)) != 0) {
        if (g->pageFd >= 0) close(g->pageFd);
        return fail("shared memory");
    }
    void* memory = mmap(nullptr, sizeof(GuardPage), PROT_READ | PROT_WRITE, MAP_SHARED, g->pageFd, 0);
    if (memory == MAP_FAILED) {
        close(g->pageFd);
        return fail("shared memory");
    }
    auto* page = new (memory) GuardPage{};
    g->page = page;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        munmap(memory, sizeof(GuardPage));
        close(g->pageFd);
        return fail("pipe");
    }
    g->deathFd = fds[0];
    g->variable = std::string(kGuardVariable) + "=" + std::to_string(g->pageFd) + ":" +
                  (displayName ? displayName : "");
    g->argv[0] = g->name.data();
    g->argv[1] = nullptr;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, kGuardVariable, std::strlen(kGuardVariable)) != 0) g->envp.push_back(*e);
    g->envp.push_back(g->variable.data());
    g->envp.push_back(nullptr);
    void* stack =
        mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        close(fds[0]);
        close(fds[1]);
        munmap(memory, sizeof(GuardPage));
        close(g->pageFd);
        return fail("stack");
    }
    // Blocked in the guard from its first instruction: our handlers must
    // never run on its stack.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t pid = clone(guardWait, static_cast<char*>(stack) + kStackSize, CLONE_VM | SIGCHLD, g.get());
    const int cloneErrno = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    close(fds[0]);
    if (pid < 0) {
        close(fds[1]);
        munmap(stack, kStackSize);
        munmap(memory, sizeof(GuardPage));
        close(g->pageFd);
        errno = cloneErrno;
        return fail("clone");
    }
    return std::unique_ptr<KeyGuard>(new KeyGuard(page, fds[1], pid, stack, std::move(g)));
}

KeyGuard::KeyGuard(GuardPage* page, int deathFd, pid_t pid, void* stack, std::unique_ptr<Start> start)
    : page_(page), deathFd_(deathFd), pid_(pid), stack_(stack), start_(std::move(start)) {}

KeyGuard::~KeyGuard() {
    page_->finished.store(1);
    close(deathFd_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Only now: the guard ran on this stack and read what start made.
    munmap(stack_, kStackSize);
    close(start_->pageFd);
    munmap(page_, sizeof(GuardPage));
}

}  // namespace platform::x11
