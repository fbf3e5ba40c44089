// Whole-program runs inside the test VM (tests/vm/run-in-vm.sh): telvanor
// with printed keys on the module plugged in as a USB device (usbip-module),
// through the kernel's ftdi_sio (--device=auto) and through libftdi1 over
// usbfs with ftdi_sio unbound (--device=ftdi). Outside such a VM, skipped.
#include <gtest/gtest.h>

#include "tests/x11/Xvfb.h"

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_x11::Child;
using testing_x11::program;

// One reading that fires channel 1 ('x' at 5 V over 2 V): the link's 50 ms
// wait, then the key and the release of every modifier. Five readings a
// second, so that a late reply (100 ms) lands well before the next request.
const std::string kTick = "Sleep 50\n";
const std::string kKeys =
    "keybd_event 0x58 0x2d 0x1\n"
    "keybd_event 0x58 0x2d 0x3\n"
    "Sleep 10\n"
    "keybd_event 0x11 0x00 0x3\n"
    "keybd_event 0x12 0x00 0x3\n"
    "keybd_event 0x10 0x00 0x3\n";
const std::string kReading = "1: 5.0\t2: 0.0\t3: 0.0\t4: 0.0\t5: 0.0\t6: 0.0\t7: 0.0\t8: 0.0\n";

bool inVm() { return fs::exists("/sys/devices/platform/vhci_hcd.0/attach"); }

// The bus id ("2-1") of the device on vhci port `port`, from the host
// controller's status table; "" until the kernel has enumerated it.
std::string busIdOfPort(int port) {
    std::ifstream in("/sys/devices/platform/vhci_hcd.0/status");
    std::string line;
    std::getline(in, line);  // hub port sta spd dev sockfd local_busid
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string hub, busId;
        int p = -1, status = -1;
        std::string speed, dev, sockfd;
        fields >> hub >> p >> status >> speed >> dev >> sockfd >> busId;
        if (hub == "hs" && p == port) return busId == "0-0" ? "" : busId;
    }
    return "";
}

// Whether every port of the virtual host controller is free again.
bool vhciFree() {
    std::ifstream in("/sys/devices/platform/vhci_hcd.0/status");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string hub;
        int port = -1, status = -1;
        fields >> hub >> port >> status;
        if (status != 4) return false;  // VDEV_ST_NULL
    }
    return true;
}

// What the kernel has of USB devices and ftdi_sio right now, for a failure's
// context: a device left from an earlier case shows up here.
std::string usbState() {
    std::string state;
    {
        std::ifstream in("/sys/devices/platform/vhci_hcd.0/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("hs", 0) == 0 && line.find(" 0-0") == std::string::npos)
                state += "  vhci " + line + "\n";
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/sys/bus/usb/drivers/ftdi_sio", ec))
        if (e.path().filename().string().find(':') != std::string::npos)
            state += "  ftdi_sio " + e.path().filename().string() + "\n";
    for (const auto& e : fs::directory_iterator("/sys/class/tty", ec))
        if (e.path().filename().string().rfind("ttyUSB", 0) == 0)
            state += "  tty " + e.path().filename().string() + " -> " +
                     fs::read_symlink(e.path() / "device", ec).string() + "\n";
    return state.empty() ? "  (no USB device)\n" : state;
}

// The module's USB interface, as usbfs names it ("1-1:1.0"), once enumerated.
std::string moduleInterface(const std::string& busId) {
    const fs::path iface = fs::path("/sys/bus/usb/devices") / (busId + ":1.0");
    return !busId.empty() && fs::exists(iface / "bInterfaceClass") ? iface.filename().string() : "";
}

// The ttyUSB port ftdi_sio made on the module's interface (not one left over
// from a device that was pulled while a program held it open).
std::string moduleTty(const std::string& busId) {
    const std::string iface = moduleInterface(busId);
    std::error_code ec;
    if (!iface.empty())
        for (const auto& e : fs::directory_iterator("/sys/bus/usb/devices/" + iface, ec)) {
            const std::string name = e.path().filename();
            if (name.rfind("ttyUSB", 0) == 0 && fs::exists("/dev/" + name)) return "/dev/" + name;
        }
    return "";
}

// ttyUSB ports other than the module's own (a pulled device's, kept while a
// program had them open).
int stalePorts(const std::string& busId) {
    const std::string current = moduleTty(busId);
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/sys/class/tty", ec)) {
        const std::string name = e.path().filename();
        if (name.rfind("ttyUSB", 0) == 0 && "/dev/" + name != current) ++n;
    }
    return n;
}

// Whether `pid` has its handlers for SIGUSR1 and SIGUSR2 (Run and Stop) in place.
bool handlesRunStop(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("SigCgt:", 0) == 0) {
            const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
            return (caught >> (SIGUSR1 - 1) & 1) && (caught >> (SIGUSR2 - 1) & 1);
        }
    return false;
}

template <class F>
bool eventually(F f, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!f()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The complete ticks of a trace from `from` on, each what followed its
// "Sleep 50" line up to the next, reading lines left out. The first tick
// after `from` is dropped: a command may have landed in its middle.
std::vector<std::string> ticksAfter(const std::string& out, std::size_t from) {
    std::vector<std::string> ticks;
    std::size_t at = out.find(kTick, from);
    if (at == std::string::npos) return ticks;
    at = out.find(kTick, at + kTick.size());  // the first whole one
    while (at != std::string::npos) {
        const std::size_t next = out.find(kTick, at + kTick.size());
        if (next == std::string::npos) break;
        std::string body;
        std::istringstream lines(out.substr(at + kTick.size(), next - at - kTick.size()));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("1: ", 0) != 0) body += line + "\n";
        ticks.push_back(body);
        at = next;
    }
    return ticks;
}

struct Link {
    const char* name;
    const char* device;
    bool unbindSerialDriver;  // libftdi1 wants the interface free, as a user makes it
};

class ModuleUsbTest : public ::testing::TestWithParam<Link> {
protected:
    void SetUp() override {
        if (!inVm())
            GTEST_SKIP() << "needs the test VM: tests/vm/run-in-vm.sh " << program("tests/vm/tests_vm");
        // A device an earlier case left behind would be taken for this one's.
        std::cerr << "USB at the start of the case:\n" << usbState();
        fs::create_directories(dir_);
        std::ofstream(settings_) << "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=5\n"
                                    "QYRZTKEmuHiLo1=0\nQYRZTKEmuVolts1=2\nQYRZTKEmuKey1=120\n";
    }
    // The module's exit only asks the kernel to detach it; the next case
    // starts once the device and its port are really gone.
    void TearDown() override {
        for (Child* c : {&second_, &telvanor_, &module_}) c->terminate();
        fs::remove_all(dir_);
        if (port_ < 0) return;
        const int port = port_;
        const std::string busId = busId_;
        EXPECT_TRUE(eventually(
            [&] {
                return vhciFree() && busIdOfPort(port).empty() &&
                       (busId.empty() || !fs::exists(fs::path("/sys/bus/usb/devices") / busId)) &&
                       stalePorts("") == 0;
            },
            20s))
            << "the module's device stayed after the case:\n"
            << usbState();
    }

    void plugModule(std::vector<std::string> args = {}) {
        args.insert(args.begin(), {program("usbip-module"), "--values=1023,0,0,0,0,0,0,0"});
        module_ = Child(args, {}, true);
        ASSERT_NO_FATAL_FAILURE(waitUntilPlugged());
    }

    // "plugged PORT": the kernel has the device on that vhci port; waits until
    // it is enumerated there and ready for this case's link.
    void waitUntilPlugged() {
        const std::string line = module_.readLine("plugged ", 10s);
        ASSERT_NE(line, "") << "usbip-module did not plug in";
        port_ = std::stoi(line.substr(8));
        busId_.clear();
        ASSERT_TRUE(eventually([&] { return !(busId_ = busIdOfPort(port_)).empty(); }, 20s))
            << "vhci port " << port_ << " never enumerated:\n"
            << usbState();
        ASSERT_NO_FATAL_FAILURE(waitUntilReady());
    }

    // The kernel has made the port on this case's device (and, for libftdi1, let go of it).
    void waitUntilReady() {
        const std::string busId = busId_;
        ASSERT_TRUE(eventually([&] { return moduleTty(busId) != ""; }, 20s))
            << "no ttyUSB for the module at " << busId << ":\n"
            << usbState();
        if (!GetParam().unbindSerialDriver) return;
        const std::string iface = moduleInterface(busId);
        ASSERT_NE(iface, "");
        std::ofstream("/sys/bus/usb/drivers/ftdi_sio/unbind") << iface;
        ASSERT_TRUE(eventually([&] { return moduleTty(busId) == ""; }, 10s)) << "ftdi_sio kept " << iface;
    }

    void tell(const std::string& command) {
        module_.write(command + "\n");
        ASSERT_NE(module_.readLine("ok " + command, 10s), "") << command;
    }

    // With `errors`, its standard error goes to that file.
    Child start(const std::vector<std::string>& extra = {"--run"}, const fs::path& errors = {}) {
        std::vector<std::string> args = {
            program("telvanor"), std::string("--device=") + GetParam().device, "--keys=print",
            "--ui=console",      "--settings=" + settings_.string(),           "--signal-clicks"};
        args.insert(args.end(), extra.begin(), extra.end());
        if (!errors.empty()) args.insert(args.begin(), {"sh", "-c", "exec \"$@\" 2>\"$0\"", errors.string()});
        Child c(args);
        const pid_t pid = c.pid();
        EXPECT_TRUE(eventually([pid] { return handlesRunStop(pid); }, 30s)) << "telvanor did not start";
        return c;
    }

    // Sends Run (SIGUSR1) or Stop (SIGUSR2); after Stop, waits until the
    // trace has gone quiet and the port of a pulled device is gone.
    void click(int signal) {
        kill(telvanor_.pid(), signal);
        if (signal != SIGUSR2) return;
        std::size_t seen = 0;
        for (int i = 0; i < 40 && seen != telvanor_.output().size(); ++i) {
            seen = telvanor_.output().size();
            telvanor_.readUntil([](const std::string&) { return false; }, 500ms);
        }
        const std::string busId = busId_;
        EXPECT_TRUE(eventually([&] { return stalePorts(busId) == 0; }, 10s)) << usbState();
    }

    // Waits for `n` whole ticks after `from`; returns them.
    std::vector<std::string> waitTicks(Child& c, std::size_t from, std::size_t n) {
        c.readUntil([&](const std::string& out) { return ticksAfter(out, from).size() >= n; }, 30s);
        return ticksAfter(c.output(), from);
    }

    // From `from` on, `n` ticks in a row that all typed (or all did not).
    void expectTicks(Child& c, std::size_t from, std::size_t n, bool typing, const std::string& what) {
        const auto ticks = waitTicks(c, from, n);
        ASSERT_GE(ticks.size(), n) << what << "\n" << c.output().substr(from);
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(ticks[i], typing ? kKeys : "") << what << ", tick " << i << "\n"
                                                     << c.output().substr(from);
    }

    fs::path dir_ = fs::temp_directory_path() / ("telvanor-vm-" + std::to_string(getpid()));
    fs::path settings_ = dir_ / "rules.ini";
    Child module_, telvanor_, second_;
    int port_ = -1;      // the vhci port of this case's device
    std::string busId_;  // its bus id there ("2-1"), once enumerated
};

TEST_P(ModuleUsbTest, FindsTheModuleByItsProductStringAndTypesEveryReading) {
    ASSERT_NO_FATAL_FAILURE(plugModule());
    telvanor_ = start();
    ASSERT_TRUE(
        telvanor_.readUntil([](const std::string& out) { return ticksAfter(out, 0).size() >= 3; }, 30s))
        << telvanor_.output();
    // The presence query's wait, then every reading types 'x'.
    const std::string& out = telvanor_.output();
    ASSERT_EQ(out.rfind(kTick + kTick + kReading + kKeys + kTick + kKeys + kTick + kKeys, 0), 0u) << out;
}

TEST_P(ModuleUsbTest, EachFaultOfAReplyFailsItsReadingsAndTheNextGoodReplyTypesAgain) {
    ASSERT_NO_FATAL_FAILURE(plugModule());
    telvanor_ = start();
    expectTicks(telvanor_, 0, 2, true, "before any fault");
    for (const std::string fault : {"silent", "late", "short", "long"}) {
        std::size_t mark = telvanor_.output().size();
        ASSERT_NO_FATAL_FAILURE(tell("fault " + fault));
        expectTicks(telvanor_, mark, 3, false, fault);
        mark = telvanor_.output().size();
        ASSERT_NO_FATAL_FAILURE(tell("fault none"));
        expectTicks(telvanor_, mark, 3, true, "after " + fault);
    }
}

TEST_P(ModuleUsbTest, AWrongPresenceAnswerMakesRunGiveUpAndStopRunRecovers) {
    ASSERT_NO_FATAL_FAILURE(plugModule());
    telvanor_ = start({});
    for (const std::string fault : {"wrong-presence", "two-presence", "no-presence", "late-presence"}) {
        ASSERT_NO_FATAL_FAILURE(tell("fault " + fault));
        std::size_t mark = telvanor_.output().size();
        click(SIGUSR1);  // Run
        // The presence query's wait, then Run gives up: no reading at all.
        telvanor_.readUntil([](const std::string&) { return false; }, 1500ms);
        EXPECT_EQ(telvanor_.output().substr(mark), kTick) << fault;
        ASSERT_NO_FATAL_FAILURE(tell("fault none"));
        click(SIGUSR2);  // Stop
        mark = telvanor_.output().size();
        click(SIGUSR1);
        expectTicks(telvanor_, mark, 2, true, "after " + fault);
        click(SIGUSR2);
    }
}

TEST_P(ModuleUsbTest, AnUnplugInTheMiddleOfPollingStopsTheKeysAndReplugThenStopRunResumes) {
    ASSERT_NO_FATAL_FAILURE(plugModule());
    telvanor_ = start();
    expectTicks(telvanor_, 0, 2, true, "plugged");
    ASSERT_NO_FATAL_FAILURE(tell("unplug"));
    const std::string busId = busId_;
    ASSERT_TRUE(eventually([&] { return moduleInterface(busId) == ""; }, 10s));
    // Readings fail without harm: the program polls on and types nothing.
    expectTicks(telvanor_, telvanor_.output().size(), 5, false, "unplugged");
    EXPECT_EQ(waitpid(telvanor_.pid(), nullptr, WNOHANG), 0) << "telvanor ended";

    module_.write("replug\n");
    ASSERT_NO_FATAL_FAILURE(waitUntilPlugged());
    ASSERT_NE(module_.readLine("ok replug", 10s), "");
    click(SIGUSR2);  // Stop
    const std::size_t mark = telvanor_.output().size();
    click(SIGUSR1);  // Run
    expectTicks(telvanor_, mark, 3, true, "replugged, after Stop and Run");
}

// Stop closes the pulled device's port, which the kernel then removes while
// Run already looks for the module: Run must find the new one.
TEST_P(ModuleUsbTest, StopAndRunRightAfterAReplugFindTheNewDevice) {
    ASSERT_NO_FATAL_FAILURE(plugModule());
    telvanor_ = start();
    expectTicks(telvanor_, 0, 2, true, "plugged");
    module_.write("replug\n");
    ASSERT_NO_FATAL_FAILURE(waitUntilPlugged());
    ASSERT_NE(module_.readLine("ok replug", 10s), "");
    const std::string replugged = usbState();
    const std::size_t mark = telvanor_.output().size();
    kill(telvanor_.pid(), SIGUSR2);  // Stop
    kill(telvanor_.pid(), SIGUSR1);  // Run
    // Until Stop is handled the pulled device's readings fail; then three
    // readings in a row type.
    const auto typingAgain = [&](const std::string& out) {
        const auto ticks = ticksAfter(out, mark);
        return ticks.size() >= 3 &&
               std::all_of(ticks.end() - 3, ticks.end(), [](const std::string& t) { return t == kKeys; });
    };
    EXPECT_TRUE(telvanor_.readUntil(typingAgain, 30s)) << "USB after the replug:\n"
                                                       << replugged << telvanor_.output().substr(mark);
}

TEST_P(ModuleUsbTest, ASecondProgramIsRefusedTheModuleWhileTheFirstPollsOn) {
    ASSERT_NO_FATAL_FAILURE(plugModule());
    telvanor_ = start();
    expectTicks(telvanor_, 0, 2, true, "first program");
    const fs::path errors = dir_ / "second.err";
    second_ = start({"--run"}, errors);
    // It says at start-up that the module is taken; its Run then follows at
    // once, and the first program's next ten readings give it time to show
    // what an open it should not have had would do: the presence query's wait.
    const auto said = [&] {
        std::ifstream in(errors);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_TRUE(eventually([&] { return said().find(" module") != std::string::npos; }, 30s))
        << "the second program said nothing about the module: " << said();
    const std::size_t mark = telvanor_.output().size();
    expectTicks(telvanor_, mark, 10, true, "first program, with the second one refused");
    second_.readUntil([](const std::string&) { return false; }, 0ms);
    EXPECT_EQ(second_.output(), "") << said();
    EXPECT_EQ(waitpid(second_.pid(), nullptr, WNOHANG), 0) << "the second program ended";
}

// A module this user may not open through libusb: the reason names the
// group its node belongs to (not the usual plugdev, which a guess would
// name), and how to join it. Root may open anything, so the program runs as
// nobody.
TEST_P(ModuleUsbTest, AModuleThisUserMayNotOpenNamesTheGroupToJoin) {
    if (!GetParam().unbindSerialDriver) GTEST_SKIP() << "the serial port's half is a tty test";
    ASSERT_NO_FATAL_FAILURE(plugModule());
    const fs::path usb = fs::path("/sys/bus/usb/devices") / busId_;
    int bus = 0, address = 0;
    std::ifstream(usb / "busnum") >> bus;
    std::ifstream(usb / "devnum") >> address;
    char node[64];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", bus, address);
    const ::group* users = getgrnam("users");
    ASSERT_NE(users, nullptr) << "no group users";
    ASSERT_EQ(chown(node, 0, users->gr_gid), 0) << node;
    ASSERT_EQ(chmod(node, 0660), 0) << node;
    telvanor_ =
        Child({"sh", "-c", "exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$@\" 2>&1 >/dev/null",
               "sh", program("telvanor"), "--device=ftdi", "--keys=print", "--ui=none",
               "--settings=" + settings_.string()});
    telvanor_.readUntil([](const std::string& out) { return out.find('\n') != std::string::npos; }, 30s);
    EXPECT_EQ(
        telvanor_.output().substr(0, telvanor_.output().find('\n') + 1),
        std::string("telvanor: --device=ftdi: an FTDI device at ") + node +
            " that this user may not open: join the group users (sudo usermod -aG users $USER, then log "
            "in again), or add a udev rule giving that group vendor 0403\n");
}

INSTANTIATE_TEST_SUITE_P(Links, ModuleUsbTest,
                         ::testing::Values(Link{"Tty", "auto", false}, Link{"Ftdi", "ftdi", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
