// The tty driver under the real device link, over a pseudo-terminal that the
// module emulator answers: the link's conformance suite (tests/link), what
// only a tty has (values from a file, terminals only, the port's own
// settings back at close), and the search for the module through a sysfs
// tree of our own.
#include <gtest/gtest.h>

#include "acquisition/DeviceLink.h"
#include "app/MainDialog.h"
#include "platform/Afx.h"
#include "platform/Services.h"
#include "platform/headless/HeadlessHost.h"
#include "platform/ini/IniProfile.h"
#include "platform/sim/Clocks.h"
#include "platform/tty/TtyDriver.h"
#include "tests/link/LinkConformance.h"
#include "tests/support/Services.h"
#include "tests/support/TempDir.h"
#include "tests/x11/Xvfb.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using link_test::LinkConformance;
using testing_x11::Child;

class TtyTest : public ::testing::Test {
protected:
    TtyTest() { app.m_pszProfileName = (dir_ / "Telvanor.INI").string(); }
    ~TtyTest() override { dlg.CloseDevice(); }

    void startEmulator(std::vector<std::string> args = {}) {
        args.insert(args.begin(), {testing_x11::program("module-emulator"), "--link=" + link_});
        emulator_ = Child(args, {}, true);
        ASSERT_NE(emulator_.readLine("/dev/", 10s), "") << "the emulator did not start";
    }

    static std::array<unsigned char, 16> bigEndian(std::array<unsigned, 8> values) {
        return link_test::BigEndian(values);
    }

    bool read(std::array<unsigned char, 16>& out) { return dlg.ReadChannels(out.data()); }

    testsupport::TempDir temp_{"telvanor-tty"};
    const fs::path dir_ = temp_.path();
    std::string link_ = (dir_ / "port").string();
    Child emulator_;
    std::unique_ptr<platform::DeviceDriver> driver_ = platform::tty::createDriverFor(link_);
    sim::RealClock clock;
    ini::IniProfile profile;
    headless::HeadlessHost host;
    testsupport::Services services{*driver_, clock, profile, host};
    CWinApp app;
    CMainDialog dlg;
};

TEST_F(TtyTest, ValuesFromAFileAreReadAgainAtEveryRequest) {
    const fs::path file = dir_ / "values";
    std::ofstream(file) << "10 20 30 40 50 60 70 80\n";
    startEmulator({"--file=" + file.string()});
    ASSERT_EQ(dlg.OpenDevice(), 0);
    std::array<unsigned char, 16> got{};
    ASSERT_TRUE(read(got));
    EXPECT_EQ(got, bigEndian({10, 20, 30, 40, 50, 60, 70, 80}));
    std::ofstream(file) << "1 1 1 1 1 1 1 1\n";
    ASSERT_TRUE(read(got));
    EXPECT_EQ(got, bigEndian({1, 1, 1, 1, 1, 1, 1, 1}));
    std::ofstream(file) << "not numbers\n";
    EXPECT_FALSE(read(got));
}

// Only a terminal is ever opened as the module's port: nothing is written
// into a file named by mistake.
TEST_F(TtyTest, WhatIsNotATerminalIsNeverOpenedAsThePort) {
    const std::string settings = "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=10\n";
    std::ofstream(link_) << settings;
    EXPECT_NE(dlg.OpenDevice(), 0);
    EXPECT_FALSE(dlg.m_deviceLink.IsOpen());
    std::ifstream in(link_);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), settings);

    std::string why;
    EXPECT_FALSE(platform::tty::isTerminalDevice(link_, why));
    EXPECT_NE(why.find("is a regular file, not a terminal device"), std::string::npos) << why;
    EXPECT_FALSE(platform::tty::isTerminalDevice("/dev/null", why));
    EXPECT_NE(why.find("not a terminal"), std::string::npos) << why;
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(platform::tty::isTerminalDevice((dir_ / "fifo").string(), why));
    fs::remove(link_);
    startEmulator();
    EXPECT_TRUE(platform::tty::isTerminalDevice(link_, why)) << why;
}

// The port is set raw at 115200 while open; its own settings come back at
// close, so a terminal named by mistake is not left unusable.
TEST_F(TtyTest, APortsOwnSettingsComeBackWhenItIsClosed) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string name = ptsname(master);
    const int slave = open(name.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    cfsetispeed(&before, B9600);
    cfsetospeed(&before, B9600);
    before.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    auto same = [](const termios& a, const termios& b) {
        return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
               a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
               cfgetospeed(&a) == cfgetospeed(&b) && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
    };

    char description[] = "QYR-ZTK";
    for (bool byDestructor : {false, true}) {
        auto driver = platform::tty::createDriverFor(name);
        FT_HANDLE h = nullptr;
        ASSERT_EQ(driver->FT_OpenEx(description, FT_OPEN_BY_DESCRIPTION, &h), FT_OK);
        termios during{};
        ASSERT_EQ(tcgetattr(slave, &during), 0);
        EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B115200));
        EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
        if (byDestructor) {
            driver.reset();
        } else {
            EXPECT_EQ(driver->FT_Close(h), FT_OK);
        }
        termios after{};
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        EXPECT_TRUE(same(before, after)) << (byDestructor ? "driver destroyed" : "FT_Close");
    }
    close(slave);
    close(master);
}

// The emulator's --link replaces only a link of its own.
TEST_F(TtyTest, TheEmulatorsLinkReplacesNothingButItsOwnLink) {
    auto start = [&] {
        return Child(
            {"sh", "-c", "exec 2>&1 " + testing_x11::program("module-emulator") + " --link=" + link_});
    };
    const std::string precious = "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=3\n";
    std::ofstream(link_) << precious;
    std::ofstream(link_ + ".new") << precious;
    Child refused = start();
    EXPECT_EQ(refused.wait(5s), 1 << 8) << refused.output();
    EXPECT_NE(refused.output().find("module-emulator: --link=" + link_), std::string::npos)
        << refused.output();
    EXPECT_NE(refused.output().find("left alone"), std::string::npos) << refused.output();
    for (const std::string& p : {link_, link_ + ".new"}) {
        std::ifstream in(p);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), precious) << p;
    }

    // A link left by an emulator that was killed is taken over.
    fs::remove(link_);
    fs::create_symlink("/dev/pts/999999", link_);
    startEmulator();
    EXPECT_EQ(fs::read_symlink(link_).string().rfind("/dev/pts/", 0), 0u);
    ASSERT_EQ(dlg.OpenDevice(), 0);
}

// A fresh emulator for each case, on a pseudo-terminal behind a link of its own.
class TtyBench : public link_test::Bench {
public:
    // chipLatencyMs: an FT232's timing between the module and the terminal (0: none).
    explicit TtyBench(int chipLatencyMs = 0) : chip_(chipLatencyMs > 0) {
        std::vector<std::string> args = {testing_x11::program("module-emulator"), "--link=" + link_,
                                         "--late-ms=" + std::to_string(link_test::kLateMs), "--log=" + log_};
        if (chipLatencyMs) args.push_back("--chip-latency-ms=" + std::to_string(chipLatencyMs));
        emulator_ = Child(args, {}, true);
    }
    ~TtyBench() override { emulator_.terminate(); }
    bool started() { return emulator_.readLine("/dev/", 10s) != ""; }

    std::unique_ptr<platform::DeviceDriver> driver() override {
        return platform::tty::createDriverFor(link_);
    }
    bool tell(const std::string& command) override {
        emulator_.write(command + "\n");
        return emulator_.readLine("ok " + command, 5s) == "ok " + command;
    }
    int replies() override {
        std::ifstream in(log_);
        int n = 0;
        // Behind the chip a reply is only there once the chip has passed it on.
        const char* mark = chip_ ? "delivered " : "reply ";
        for (std::string line; std::getline(in, line);) n += line.rfind(mark, 0) == 0;
        return n;
    }

private:
    testsupport::TempDir dir_{"telvanor-link-tty"};
    std::string link_ = (dir_ / "port").string();
    std::string log_ = (dir_ / "log").string();
    bool chip_;
    Child emulator_;
};

INSTANTIATE_TEST_SUITE_P(
    Tty, LinkConformance,
    ::testing::Values(link_test::Platform{"tty",
                                          [](std::string& skip) -> std::unique_ptr<link_test::Bench> {
                                              auto bench = std::make_unique<TtyBench>();
                                              if (bench->started()) return bench;
                                              ADD_FAILURE() << (skip = "the module emulator did not start");
                                              return nullptr;
                                          }},
                      // The fast link behind a chip with its 1 ms latency timer.
                      link_test::Platform{"tty_fast_link",
                                          [](std::string& skip) -> std::unique_ptr<link_test::Bench> {
                                              auto bench = std::make_unique<TtyBench>(1);
                                              if (bench->started()) return bench;
                                              ADD_FAILURE() << (skip = "the module emulator did not start");
                                              return nullptr;
                                          },
                                          true}),
    link_test::PlatformName);

// A sysfs tree with FTDI and other USB serial ports, whose device nodes are
// links to the emulator's pseudo-terminal.
class SysfsTest : public TtyTest {
protected:
    void addPort(const std::string& tty, const std::string& vendor, const std::string& product) {
        const fs::path usb = dir_ / "sys/devices/usb1" / ("1-" + tty);
        const fs::path iface = usb / "1-1:1.0" / tty;
        fs::create_directories(iface);
        std::ofstream(usb / "idVendor") << vendor << "\n";
        std::ofstream(usb / "product") << product << "\n";
        fs::create_directories(dir_ / "sys/class/tty" / tty);
        fs::create_symlink(iface, dir_ / "sys/class/tty" / tty / "device");
        fs::create_directories(dir_ / "dev");
        fs::create_symlink(link_, dir_ / "dev" / tty);
    }
    platform::tty::Places places() const { return {(dir_ / "sys").string(), (dir_ / "dev").string()}; }
};

TEST_F(SysfsTest, ListsFtdiPortsAndOpensTheOneWithTheModulesProductString) {
    startEmulator();
    fs::create_directories(dir_ / "sys/class/tty/tty0");  // a console: no device link
    std::string why;
    EXPECT_FALSE(platform::tty::moduleReachable("QYR-ZTK", why, places()));
    EXPECT_NE(why.find("not plugged in"), std::string::npos) << why;
    // The status line says "plug it in" itself; the driver adds only what makes a module there unusable.
    EXPECT_EQ(platform::tty::createDriver(places())->ModuleProblem("QYR-ZTK"), "");

    addPort("ttyUSB0", "0403", "FT232R USB UART");
    addPort("ttyACM0", "2341", "QYR-ZTK");  // not FTDI
    auto driver = platform::tty::createDriver(places());
    DWORD count = 0;
    ASSERT_EQ(driver->FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    EXPECT_EQ(count, 1u);
    FT_HANDLE h = nullptr;
    char description[] = "QYR-ZTK";
    EXPECT_EQ(driver->FT_OpenEx(description, FT_OPEN_BY_DESCRIPTION, &h), FT_DEVICE_NOT_FOUND);
    EXPECT_FALSE(platform::tty::moduleReachable("QYR-ZTK", why, places()));
    EXPECT_NE(why.find("ttyUSB0 (\"FT232R USB UART\")"), std::string::npos) << why;
    EXPECT_EQ(driver->ModuleProblem("QYR-ZTK"), "");

    // A product string is the device's to choose: none of its control characters reach the terminal.
    addPort("ttyUSB2", "0403",
            "QYR\x1b]0;owned\x07\x9b"
            "2J");
    EXPECT_FALSE(platform::tty::moduleReachable("QYR-ZTK", why, places()));
    EXPECT_EQ(why.find_first_of("\x1b\x07\x9b"), std::string::npos) << why;
    EXPECT_NE(why.find("ttyUSB2 (\"QYR\\x1b]0;owned\\x07\\x9b2J\")"), std::string::npos) << why;
    fs::remove(dir_ / "sys/class/tty/ttyUSB2/device");

    addPort("ttyUSB1", "0403", "QYR-ZTK");
    ASSERT_EQ(driver->FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(platform::tty::moduleReachable("QYR-ZTK", why, places()));
    ASSERT_EQ(driver->FT_OpenEx(description, FT_OPEN_BY_DESCRIPTION, &h), FT_OK);
    // Held by us: no longer reachable for anyone else.
    EXPECT_FALSE(platform::tty::moduleReachable("QYR-ZTK", why, places()));
    EXPECT_NE(why.find("another program"), std::string::npos) << why;
    EXPECT_EQ(driver->ModuleProblem("QYR-ZTK"), why);
    EXPECT_EQ(driver->FT_Close(h), FT_OK);
}

// A module this user may not open: the reason names the group that may,
// and how to join it. Root may open anything, so it drops its rights first.
TEST_F(SysfsTest, AModuleThisUserMayNotOpenNamesTheGroupToJoin) {
    startEmulator();
    addPort("ttyUSB0", "0403", "QYR-ZTK");
    const std::string terminal = fs::canonical(link_).string();
    ASSERT_EQ(chmod(terminal.c_str(), geteuid() == 0 ? 0660 : 0), 0);
    if (const ::group* dialout = getgrnam("dialout"); dialout && geteuid() == 0) {
        ASSERT_EQ(chown(terminal.c_str(), 0, dialout->gr_gid), 0);  // as a serial port's
    }
    struct stat st {};
    ASSERT_EQ(stat(terminal.c_str(), &st), 0);
    const ::group* g = getgrgid(st.st_gid);
    const std::string group = g ? g->gr_name : std::to_string(st.st_gid);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(out[0]);
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        std::string why;
        const bool reachable = platform::tty::moduleReachable("QYR-ZTK", why, places());
        const std::string said = std::string(reachable ? "reachable" : "") + "\n" + why + "\n" +
                                 platform::tty::createDriver(places())->ModuleProblem("QYR-ZTK");
        (void)!write(out[1], said.data(), said.size());
        _exit(0);
    }
    close(out[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "could not become an unprivileged user";
    const std::string why = (dir_ / "dev/ttyUSB0").string() +
                            " is the QYR-ZTK module, but this user may not open it: join the group " + group +
                            " (sudo usermod -aG " + group + " $USER, then log in again)";
    EXPECT_EQ(said, "\n" + why + "\n" + why);
}

}  // namespace

namespace {

// The launcher with --device=auto on a machine without the module: it says
// once what it looked for and runs on, as the system does without a module.
// A second line or an end of its own would come of a Run: one clicked after
// the line is handled before the SIGTERM sent after it, so by the end asked
// for, every Run has had its say.
TEST(LauncherDeviceAuto, SaysOnceWhatItLookedForAndRunsOn) {
    const fs::path dir = fs::temp_directory_path() / ("telvanor-auto-" + std::to_string(getpid()));
    fs::create_directories(dir);
    Child telvanor({"sh", "-c",
                    "exec 2>&1 >/dev/null; cd " + dir.string() +
                        " && exec env -u DISPLAY HOME=" + dir.string() + " " +
                        testing_x11::program("telvanor") + " --ui=none --keys=print --run --signal-clicks"});
    telvanor.readUntil([](const std::string& out) { return out.find('\n') != std::string::npos; }, 10s);
    kill(telvanor.pid(), SIGUSR1);
    kill(telvanor.pid(), SIGTERM);
    const int status = telvanor.wait(10s);
    telvanor.readUntil([](const std::string&) { return false; }, 200ms);
    const std::string err = telvanor.output();
    fs::remove_all(dir);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ": " << err;
    EXPECT_EQ(err.rfind("telvanor: no QYR-ZTK module found (tty: ", 0), 0u) << err;
    EXPECT_NE(err.find("; ftdi: "), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
