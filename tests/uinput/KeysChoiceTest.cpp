// telvanor-send's choice of keyboard and desktop by session, where it needs
// no device: no session at all, and the target gate on Wayland.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

struct Result {
    int status = -1;
    std::string out, err;
};

// Runs telvanor-send with `set` in its environment, DISPLAY and WAYLAND_DISPLAY cleared first.
Result send(std::vector<std::string> args, const std::vector<std::pair<const char*, const char*>>& set) {
    args.insert(args.begin(), TELVANOR_SEND);
    char outName[] = "/tmp/telvanor-keys-out-XXXXXX", errName[] = "/tmp/telvanor-keys-err-XXXXXX";
    const int out = mkstemp(outName), err = mkstemp(errName);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        for (const auto& [k, v] : set) setenv(k, v, 1);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Result r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    for (auto [fd, text] : {std::pair{out, &r.out}, std::pair{err, &r.err}}) {
        char buffer[4096];
        ssize_t n;
        lseek(fd, 0, SEEK_SET);
        while ((n = read(fd, buffer, sizeof buffer)) > 0) text->append(buffer, static_cast<size_t>(n));
        close(fd);
    }
    unlink(outName);
    unlink(errName);
    return r;
}

TEST(KeysChoice, WithoutAnySessionAutoSaysWhatToDoOnOneLine) {
    const Result r = send({"Hello"}, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find("WAYLAND_DISPLAY is not set either: run it inside a desktop session; --keys=uinput"),
              std::string::npos)
        << r.err;
}

// On Wayland with XWayland, auto takes uinput and never X (no server runs at
// :99, which would say so); without the device it names x11 for the X programs.
TEST(KeysChoice, OnWaylandWithXWaylandAutoTakesUinputAndNamesX11WithoutIt) {
    if (access("/dev/uinput", W_OK) == 0) GTEST_SKIP() << "/dev/uinput can be opened here";
    const Result r = send({"Hello"}, {{"WAYLAND_DISPLAY", "wayland-telvanor-test"}, {"DISPLAY", ":99"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.err.rfind("telvanor-send: --keys=auto: uinput: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("; or, to type only into the session's X programs (XWayland), name --keys=x11\n"),
              std::string::npos)
        << r.err;
}

// The X connection's own line and the launcher's both carry the tool's name,
// each once (no server runs at :99).
TEST(KeysChoice, NamedX11WithoutItsServerSaysWhyUnderTheToolsName) {
    const Result r = send({"--keys=x11", "Hello"}, {{"DISPLAY", ":99"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(
        r.err,
        "telvanor-send: cannot open the X display :99: no X server there, or no permission. Check DISPLAY "
        "and XAUTHORITY, or run it as the desktop's user.\n"
        "telvanor-send: --keys=x11: no X display to type into\n");
}

TEST(KeysChoice, GatedSendOnWaylandSaysOnceThatNoWindowCanBeFound) {
    const Result r = send({"--keys=print", "--target-title=Editor", "--auto-activate=0", "ab"},
                          {{"WAYLAND_DISPLAY", "wayland-telvanor-test"}, {"DISPLAY", ":99"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "telvanor-send: Wayland shows programs no list of windows, so no target window can be found; "
              "leave out "
              "--target-title and --target-class and put the focus on the window yourself\n");
    // Nothing typed: only the sequence's closing modifier releases.
    EXPECT_EQ(r.out, "keybd_event 0x11 0x00 0x3\nkeybd_event 0x12 0x00 0x3\nkeybd_event 0x10 0x00 0x3\n");
}

}  // namespace
