// A stand-in for libsystemd's sd-login, loaded by the session check in its
// place: the session's state is a file in $FAKE_SD_LOGIN_DIR ("active": 1 or
// 0, rewritten by rename as logind rewrites its session files), the monitor
// an inotify descriptor on that folder, and each question is counted.
#include <sys/inotify.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
std::string dir() {
    const char* d = std::getenv("FAKE_SD_LOGIN_DIR");
    return d ? d : "";
}
}  // namespace

extern "C" {

int fake_sd_questions = 0;

int sd_pid_get_session(pid_t, char** session) {
    if (std::getenv("FAKE_SD_LOGIN_NO_SESSION")) return -61;  // -ENODATA: not in a session
    *session = strdup("c7");
    return 0;
}

int sd_session_is_active(const char* session) {
    ++fake_sd_questions;
    if (std::strcmp(session, "c7") != 0) return -6;
    FILE* f = std::fopen((dir() + "/active").c_str(), "r");
    if (!f) return -6;  // -ENXIO: no such session
    const int c = std::fgetc(f);
    std::fclose(f);
    return c == '1' ? 1 : 0;
}

int sd_login_monitor_new(const char*, void** monitor) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, dir().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE) < 0)
        return -1;
    *monitor = new int(fd);
    return 0;
}

int sd_login_monitor_get_fd(void* monitor) { return *static_cast<int*>(monitor); }

int sd_login_monitor_flush(void* monitor) {
    char buf[4096];
    while (read(*static_cast<int*>(monitor), buf, sizeof buf) > 0) {
    }
    return 0;
}

void* sd_login_monitor_unref(void* monitor) {
    if (monitor) {
        close(*static_cast<int*>(monitor));
        delete static_cast<int*>(monitor);
    }
    return nullptr;
}
}
