// The launcher's window on a real X server (Xvfb): --ui=auto picks the Qt host
// when a display is there, the window is a top-level window of its own
// (a taskbar button: no owner) with the dialog's caption and icon, centred on
// the screen, and Esc from the X server ends the program; the channel dialog
// used from the keyboard through the X server.
#include <gtest/gtest.h>

#include <QImage>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool onPath(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string capture(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// With `outFd`, standard output and error go there; standard input is `inFd`,
// else /dev/null: no terminal, as when started from a menu.
pid_t spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
            int outFd = -1, int inFd = -1) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (outFd >= 0) {
            dup2(outFd, 1);
            dup2(outFd, 2);
            const int in = inFd >= 0 ? inFd : open("/dev/null", O_RDONLY);
            dup2(in, 0);
        }
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// How long a program may take to end once it should: a guard against a hang,
// no measure. The sanitizer build's leak check scans the whole Qt process at
// exit, which takes seconds on a loaded machine.
constexpr auto kEnding = 30s;

// Waits for the process to end; -1 when it is still running after `limit`.
int waitExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

class XServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onPath("Xvfb") || !onPath("xdotool") || !onPath("xprop"))
            GTEST_SKIP() << "needs Xvfb, xdotool and xprop";
        char pattern[] = "/tmp/telvanor-x-XXXXXX";
        dir = mkdtemp(pattern);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const int quiet = open("/dev/null", O_WRONLY);
        xvfb = spawn(
            {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
            {}, quiet);
        close(quiet);
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display = ":" + number;
    }
    void TearDown() override {
        for (pid_t p : {app, tray, xvfb})
            if (p > 0) {
                kill(p, SIGKILL);
                waitpid(p, nullptr, 0);
            }
        if (!dir.empty()) fs::remove_all(dir);
    }
    std::string x(const std::string& command) {
        return capture("DISPLAY=" + display + " " + command + " 2>/dev/null");
    }
    // The id of the window named exactly `name`, once it has the keyboard focus.
    std::string focusedWindow(const std::string& name) {
        for (int i = 0; i < 200; ++i) {
            std::istringstream found(x("xdotool search --name '^" + name + "$'"));
            std::string window, focused;
            found >> window;
            std::istringstream focus(x("xdotool getwindowfocus"));
            focus >> focused;
            if (!window.empty() && window == focused) return window;
            std::this_thread::sleep_for(50ms);
        }
        return {};
    }
    // The start-failure box on screen, if any.
    std::string visibleBox() {
        std::istringstream found(x("xdotool search --onlyvisible --name '^Telvanor$'"));
        std::string window;
        found >> window;
        return window;
    }
    // Waits for the running program's box; empty when none came, with `ended` set
    // when the program ended without one. A deadline, not a count of searches:
    // each search is a process of its own, and slow on a loaded machine.
    std::string waitForBox(int& ended) {
        std::string box;
        ended = -1;
        for (const auto end = std::chrono::steady_clock::now() + 30s;
             box.empty() && ended == -1 && std::chrono::steady_clock::now() < end;) {
            box = visibleBox();
            if (box.empty()) ended = waitExit(app, 50ms);
        }
        if (ended != -1) app = -1;
        return box;
    }

    fs::path dir;
    std::string display;
    pid_t xvfb = -1, app = -1, tray = -1;
};

TEST_F(XServer, TheWindowIsCentredHasItsOwnTaskbarButtonAndEscEndsTheProgram) {
    const int log = open((dir / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    app = spawn(
        {TELVANOR_EXE, "--ui=auto", "--device=sim", "--keys=print", "--settings=" + (dir / "s.ini").string()},
        {{"DISPLAY", display}, {"HOME", dir.string()}, {"QT_QPA_PLATFORM", "xcb"}}, log);
    close(log);

    std::string window;
    for (int i = 0; i < 200 && window.empty(); ++i) {
        std::istringstream found(x("xdotool search --name '^Telvanor Keyboard Emuator$'"));
        found >> window;
        if (window.empty()) std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(window.empty()) << "no window appeared";

    std::map<std::string, int> g;
    std::istringstream geometry(x("xdotool getwindowgeometry --shell " + window));
    for (std::string line; std::getline(geometry, line);)
        if (const auto eq = line.find('='); eq != std::string::npos)
            g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    EXPECT_GT(g["WIDTH"], 296);  // dialog units are bigger than pixels at any usable font size
    EXPECT_GT(g["HEIGHT"], 71);
    // No window manager draws a frame here, so the window itself is centred.
    EXPECT_NEAR(g["X"], (1024 - g["WIDTH"]) / 2.0, 1);
    EXPECT_NEAR(g["Y"], (768 - g["HEIGHT"]) / 2.0, 1);

    const std::string props = x("xprop -id " + window + " WM_TRANSIENT_FOR _NET_WM_WINDOW_TYPE _NET_WM_ICON");
    EXPECT_NE(props.find("WM_TRANSIENT_FOR:  not found"), std::string::npos) << props.substr(0, 300);
    EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE_NORMAL"), std::string::npos);
    EXPECT_NE(props.find("Icon (32 x 32)"), std::string::npos);
    EXPECT_NE(props.find("Icon (16 x 16)"), std::string::npos);

    x("xdotool key --window " + window + " Escape");
    const int status = waitExit(app, 5s);
    EXPECT_EQ(status, 0);
    if (status != -1) app = -1;
}

#ifdef TELVANOR_SCREENSHOT
// Resized through the X server as a window manager does it: the plot's white
// chart reaches the window's right edge and its foot, and the size is kept.
TEST_F(XServer, AResizedWindowGivesThePlotTheRoomAndKeepsItsSize) {
    const fs::path settings = dir / "s.ini";
    const int log = open((dir / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    app = spawn({TELVANOR_EXE, "--ui=qt", "--device=sim", "--keys=print", "--settings=" + settings.string()},
                {{"DISPLAY", display}, {"HOME", dir.string()}, {"QT_QPA_PLATFORM", "xcb"}}, log);
    close(log);
    const std::string window = focusedWindow("Telvanor Keyboard Emuator");
    ASSERT_FALSE(window.empty()) << "the main window never had the focus";
    const auto geometry = [&] {
        std::map<std::string, int> g;
        std::istringstream lines(x("xdotool getwindowgeometry --shell " + window));
        for (std::string line; std::getline(lines, line);)
            if (const auto eq = line.find('='); eq != std::string::npos)
                g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
        return g;
    };
    // The chart's white in row `y` of a picture of the window, from `x0` rightwards.
    const auto whiteRun = [&](int y, int x0) {
        const std::string shot =
            (std::getenv("TELVANOR_KEEP_SHOT") ? fs::path(std::getenv("TELVANOR_KEEP_SHOT"))
                                               : dir / "shot.png")
                .string();
        const std::string grab = "DISPLAY=" + display + " " + TELVANOR_SCREENSHOT + " --x-window=" + window +
                                 " " + shot + " >/dev/null 2>&1";
        if (std::system(grab.c_str()) != 0) return -1;
        const QImage image(QString::fromStdString(shot));
        int n = 0;
        for (int at = x0; at < image.width() && (image.pixel(at, y) & 0xFFFFFF) == 0xFFFFFF; ++at) ++n;
        return n;
    };
    auto before = geometry();
    // At the screen's corner, so that the whole window is on it.
    x("xdotool windowmove " + window + " 0 0 windowsize " + window + " 900 700");
    for (int i = 0; i < 100 && geometry()["WIDTH"] != 900; ++i) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(geometry()["WIDTH"], 900);
    ASSERT_EQ(geometry()["HEIGHT"], 700);
    std::this_thread::sleep_for(500ms);
    // Half way down the chart, the white runs from the old right edge to near the new one;
    // a few rows above the window's foot it is still the chart.
    const int run = whiteRun(700 - 40, before["WIDTH"] - 40);
    EXPECT_GT(run, 900 - before["WIDTH"]);
    EXPECT_GT(whiteRun(700 - (700 - before["HEIGHT"]) / 2 - 40, 900 - 60), 30);

    std::string text;
    for (int i = 0; i < 100 && text.find("WindowHeight") == std::string::npos; ++i) {
        std::this_thread::sleep_for(50ms);
        std::ifstream in(settings);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_NE(text.find("QYRZTKEmuWindowWidth="), std::string::npos) << text;
    EXPECT_NE(text.find("QYRZTKEmuWindowHeight="), std::string::npos) << text;
    x("xdotool key --window " + window + " Escape");
    const int status = waitExit(app, 5s);
    EXPECT_EQ(status, 0);
    if (status != -1) app = -1;
}
#endif

// With a tray on the display (trayer): --tray puts the icon in it, the close
// box hides the window, a click on the icon brings it back, and a signal
// still ends the program; --tray writes nothing.
TEST_F(XServer, TheTrayIconHidesAndShowsTheWindowAndASignalStillEndsTheProgram) {
    if (!onPath("trayer")) GTEST_SKIP() << "needs trayer (a system tray)";
    const int quiet = open("/dev/null", O_WRONLY);
    tray = spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "100",
                  "--height", "32"},
                 {{"DISPLAY", display}, {"HOME", dir.string()}}, quiet);
    close(quiet);
    for (int i = 0; i < 200 && x("xdotool search --class '^trayer$'").empty(); ++i)
        std::this_thread::sleep_for(50ms);
    const fs::path settings = dir / "s.ini";
    const int log = open((dir / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    app = spawn({TELVANOR_EXE, "--ui=qt", "--tray", "--device=sim", "--keys=print",
                 "--settings=" + settings.string()},
                {{"DISPLAY", display}, {"HOME", dir.string()}, {"QT_QPA_PLATFORM", "xcb"}}, log);
    close(log);
    const std::string window = focusedWindow("Telvanor Keyboard Emuator");
    ASSERT_FALSE(window.empty()) << "the main window never had the focus";
    // The icon is embedded in the tray's panel: a window of ours inside it.
    std::string icon;
    for (int i = 0; i < 200 && icon.empty(); ++i) {
        std::istringstream found(
            x("xdotool search --onlyvisible --classname '^telvanor$' getwindowgeometry --shell %@"));
        std::map<std::string, int> g;
        for (std::string line; std::getline(found, line);) {
            if (line.rfind("WINDOW=", 0) == 0) g.clear();
            if (const auto eq = line.find('='); eq != std::string::npos)
                g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
            if (line.rfind("SCREEN=", 0) == 0 && g["WIDTH"] < 64 && g["Y"] < 32 && g["X"] > 900)
                icon =
                    std::to_string(g["X"] + g["WIDTH"] / 2) + " " + std::to_string(g["Y"] + g["HEIGHT"] / 2);
        }
        if (icon.empty()) std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(icon.empty()) << "no tray icon in the tray";

    const auto visible = [&] {
        return !x("xdotool search --onlyvisible --name '^Telvanor Keyboard Emuator$'").empty();
    };
    x("xdotool key --window " + window + " alt+F4");
    for (int i = 0; i < 100 && visible(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(visible()) << "the close box did not hide the window";
    EXPECT_EQ(waitExit(app, 200ms), -1) << "the close box ended the program";

    x("xdotool mousemove " + icon + " click 1");
    for (int i = 0; i < 100 && !visible(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(visible()) << "a click on the icon did not show the window";

    kill(app, SIGTERM);
    const int status = waitExit(app, 10s);
    EXPECT_EQ(status, 0);
    if (status != -1) app = -1;
    std::ifstream in(settings);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("Tray"), std::string::npos) << text;
}

TEST_F(XServer, TheChannelDialogIsUsedFromTheKeyboard) {
    const fs::path settings = dir / "s.ini";
    const int log = open((dir / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    app = spawn({TELVANOR_EXE, "--ui=qt", "--device=sim", "--keys=print", "--settings=" + settings.string()},
                {{"DISPLAY", display}, {"HOME", dir.string()}, {"QT_QPA_PLATFORM", "xcb"}}, log);
    close(log);
    ASSERT_FALSE(focusedWindow("Telvanor Keyboard Emuator").empty()) << "the main window never had the focus";
    // Channel... is the last tab stop: Shift+Tab from the first reaches it.
    x("xdotool key --delay 30 shift+Tab Return");
    ASSERT_FALSE(focusedWindow("Channel").empty()) << "the channel dialog never had the focus";
    // From the mode to the threshold, then band, debounce and the script; Enter is OK.
    x("xdotool key --delay 30 Tab ctrl+a");
    x("xdotool type --delay 30 2.5");
    x("xdotool key --delay 30 Tab Tab Tab");
    x("xdotool type --delay 30 '<CTRL>s'");
    x("xdotool key --delay 30 Return");
    ASSERT_FALSE(focusedWindow("Telvanor Keyboard Emuator").empty()) << "the channel dialog did not end";
    x("xdotool key Escape");
    const int status = waitExit(app, 5s);
    EXPECT_EQ(status, 0);
    if (status != -1) app = -1;

    std::ifstream in(settings);
    std::stringstream text;
    text << in.rdbuf();
    for (const char* line : {"QYRZTKEmuScript1=<CTRL>s", "QYRZTKEmuMilliVolts1=2500", "QYRZTKEmuVolts1=3"})
        EXPECT_NE(text.str().find(line), std::string::npos) << line << "\n" << text.str();
    for (const char* key : {"Mode1", "Hysteresis1", "Debounce1", "ReleaseScript1", "Target"})
        EXPECT_EQ(text.str().find(key), std::string::npos) << key << "\n" << text.str();
}

TEST_F(XServer, AStartFailureIsShownInAMessageBoxWhenNoTerminalIsThereAndEndsWithItsStatus) {
    fs::create_directory(dir / "s.ini");  // a folder where the settings file should be
    const std::vector<std::string> args = {TELVANOR_EXE, "--ui=qt", "--device=sim", "--keys=print",
                                           "--settings=" + (dir / "s.ini").string()};
    const std::map<std::string, std::string> env = {
        {"DISPLAY", display}, {"HOME", dir.string()}, {"QT_QPA_PLATFORM", "xcb"}};
    const auto boxes = [&] { return visibleBox(); };

    // From a terminal: standard error says it, and that is all.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const int follower = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(follower, 0);
    int log = open((dir / "log1").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    app = spawn(args, env, log, follower);
    close(log);
    close(follower);
    int status = waitExit(app, kEnding);
    close(terminal);
    ASSERT_NE(status, -1) << "it waited for something";
    app = -1;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(boxes(), "");

    // Without one: the same line, and a box that holds the program until it is closed; also
    // when the window host was not started (Qt starts for the box alone: the
    // replay file is looked at before the window host).
    for (const char* device : {"--device=sim", "--device=replay:missing.csv"}) {
        const std::string ui = device;
        auto withDevice = args;
        withDevice[2] = device;
        log = open((dir / "log2").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        app = spawn(withDevice, env, log);
        close(log);
        int ended = -1;
        const std::string box = waitForBox(ended);
        std::ifstream said(dir / "log2");
        std::stringstream saidText;
        saidText << said.rdbuf();
        ASSERT_FALSE(box.empty()) << ui << ": no message box appeared; "
                                  << (ended == -1 ? "still running" : "ended with " + std::to_string(ended))
                                  << "; it said:\n"
                                  << saidText.str();
        EXPECT_EQ(waitExit(app, 300ms), -1) << ui << ": it ended before the box was closed";
        x("xdotool key --window " + box + " Return");
        status = waitExit(app, kEnding);
        ASSERT_NE(status, -1) << ui << ": the box did not close";
        app = -1;
        EXPECT_EQ(status, 1) << ui;
    }
    // Asked for no window, a script gets the line and the status, never a box it would wait on.
    for (const char* ui : {"--ui=none", "--ui=console"}) {
        auto withUi = args;
        withUi[1] = ui;
        log = open((dir / "log3").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        app = spawn(withUi, env, log);
        close(log);
        status = waitExit(app, kEnding);
        ASSERT_NE(status, -1) << ui << ": it waited for something";
        app = -1;
        EXPECT_EQ(status, 1) << ui;
        EXPECT_EQ(boxes(), "") << ui;
    }
    for (const char* name : {"log1", "log2", "log3"}) {
        std::ifstream in(dir / name);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find("telvanor: cannot use the settings file: "), std::string::npos)
            << text.str();
    }
}

// A signal that ends the program ends it at the box too: the box closes and
// the program ends with the failure's status, as it does from a terminal.
TEST_F(XServer, ASignalClosesTheStartFailureBox) {
    fs::create_directory(dir / "s.ini");
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        const std::string name = strsignal(sig);
        const int log = open((dir / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        app = spawn({TELVANOR_EXE, "--ui=qt", "--device=replay:missing.csv", "--keys=print",
                     "--settings=" + (dir / "s.ini").string()},
                    {{"DISPLAY", display}, {"HOME", dir.string()}, {"QT_QPA_PLATFORM", "xcb"}}, log);
        close(log);
        int ended = -1;
        ASSERT_FALSE(waitForBox(ended).empty()) << name << ": no message box appeared; ended with " << ended;
        kill(app, sig);
        const int status = waitExit(app, kEnding);
        ASSERT_NE(status, -1) << name << ": the box held the program";
        app = -1;
        EXPECT_EQ(status, 1) << name;
        EXPECT_EQ(visibleBox(), "") << name;
    }
}

}  // namespace
