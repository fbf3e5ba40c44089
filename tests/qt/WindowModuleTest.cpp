// The window lives in a module of its own (telvanor-qt.so) that the launcher
// loads only to show a window: found beside the program or, installed, in
// ../lib/telvanor/; a missing module is said on stderr; runs without a window,
// and telvanor-send, never map Qt.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A program with its standard output and error on one pipe, and an
// environment of its own.
class Program {
public:
    Program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
            for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        fd_ = fds[0];
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    pid_t pid() const { return pid_; }
    // Reads until `text` has come, the output ends or `limit` passes.
    bool waitFor(const std::string& text, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (out_.find(text) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[4096];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) return false;
            out_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    // The exit code, after SIGTERM when it still runs; 1000 + N for a death
    // by signal N, which no exit code can be mistaken for.
    int end(bool terminate) {
        if (terminate) kill(pid_, SIGTERM);
        waitFor("\x01never", 10s);  // the rest of the output
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
    const std::string& output() const { return out_; }
    std::string maps() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/maps");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string out_;
};

class WindowModule : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("telvanor-module-" + std::to_string(getpid()));
        fs::create_directories(dir_ / "bin");
        program_ = dir_ / "bin" / "telvanor";
        // Every channel at 5 V: each tick types 'A' (rule defaults: above 3 V).
        std::ofstream(dir_ / "values") << "1023 1023 1023 1023 1023 1023 1023 1023\n";
        std::ofstream(dir_ / "s.ini") << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\n";
        fs::copy_file(TELVANOR_EXE, program_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<std::string> args(const std::string& ui) const {
        return {program_.string(),
                "--ui=" + ui,
                "--device=sim:" + (dir_ / "values").string(),
                "--keys=print",
                "--settings=" + (dir_ / "s.ini").string(),
                "--run"};
    }

    fs::path dir_;
    fs::path program_;
};

const std::map<std::string, std::string> kOffscreen = {{"QT_QPA_PLATFORM", "offscreen"}};

TEST_F(WindowModule, InstalledUnderLibTelvanorItIsFoundAndShowsTheDialog) {
    fs::create_directories(dir_ / "lib" / "telvanor");
    fs::copy_file(TELVANOR_QT_MODULE, dir_ / "lib" / "telvanor" / "telvanor-qt.so");
    Program run(args("qt"), kOffscreen);
    // Run is selected on the dialog's first show: keys follow.
    ASSERT_TRUE(run.waitFor("keybd_event 0x41", 20s)) << run.output();
    EXPECT_NE(run.maps().find("telvanor-qt.so"), std::string::npos);
    EXPECT_EQ(run.end(true), 0) << run.output();
}

TEST_F(WindowModule, MissingItIsSaidOnceWithTheFixAndAutoFallsBackToTheConsole) {
    Program chosen(args("qt"), kOffscreen);
    EXPECT_EQ(chosen.end(false), 1);
    const std::string& out = chosen.output();
    EXPECT_NE(out.find("telvanor-qt.so"), std::string::npos) << out;
    EXPECT_NE(out.find((dir_ / "lib" / "telvanor").string()), std::string::npos) << out;
    EXPECT_NE(out.find("--ui=console"), std::string::npos) << out;

    Program automatic(args("auto"), kOffscreen);
    // The console's line of readings.
    ASSERT_TRUE(automatic.waitFor("1: 5.0\t2: 5.0", 20s)) << automatic.output();
    EXPECT_EQ(automatic.end(true), 0);
    const std::string& said = automatic.output();
    const auto first = said.find("telvanor-qt.so");
    ASSERT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find("telvanor-qt.so", said.find('\n', first)), std::string::npos) << "said once:\n"
                                                                                      << said;
}

TEST_F(WindowModule, RunsWithoutAWindowAndTheScriptToolNeverMapQt) {
    fs::copy_file(TELVANOR_QT_MODULE, dir_ / "bin" / "telvanor-qt.so");
    for (const std::string ui : {"none", "console", "auto"}) {
        // With Qt's offscreen platform named, only "auto" would show a window:
        // here without any display, it runs in the console.
        Program run(args(ui), {});
        ASSERT_TRUE(run.waitFor("keybd_event 0x41", 20s)) << ui << ": " << run.output();
        const std::string maps = run.maps();
        EXPECT_EQ(maps.find("libQt6"), std::string::npos) << ui;
        EXPECT_EQ(maps.find("telvanor-qt.so"), std::string::npos) << ui;
        EXPECT_EQ(maps.find("libftdi"), std::string::npos) << ui;
        EXPECT_EQ(run.end(true), 0) << ui;
    }
    Program send({TELVANOR_SEND_EXE, "--keys=print", "a<DELAY 5000>"}, kOffscreen);
    ASSERT_TRUE(send.waitFor("keybd_event 0x41 0x1e 0x3", 20s)) << send.output();
    const std::string maps = send.maps();
    for (const char* library : {"libQt6", "telvanor-qt.so", "libftdi", "libusb"})
        EXPECT_EQ(maps.find(library), std::string::npos) << library;
}

}  // namespace
