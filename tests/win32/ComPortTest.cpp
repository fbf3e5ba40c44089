// The COM-port driver under the link's conformance suite (tests/link),
// through Wine's mapping of a COM port onto the module emulator's
// pseudo-terminal: com-port.sh starts one emulator for the whole run and
// passes the port and the emulator's control, output and log files in the
// environment.
#include "platform/win32/ComDriver.h"
#include "tests/link/LinkConformance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using link_test::LinkConformance;

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The emulator's output, read up to here: it outlives the cases, so an
// acknowledgement taken by one case is never taken again by a later one.
std::size_t g_outputRead = 0;

class ComBench : public link_test::Bench {
public:
    std::unique_ptr<platform::DeviceDriver> driver() override {
        return win32::createComDriver(Env("TELVANOR_COM_PORT"));
    }

    bool tell(const std::string& command) override {
        {
            std::ofstream control(Env("TELVANOR_EMULATOR_CONTROL"), std::ios::binary);  // LF, not CRLF
            control << command << "\n";
        }
        const std::string ack = "ok " + command;
        const auto end = std::chrono::steady_clock::now() + 5s;
        do {
            const std::string text = Contents(Env("TELVANOR_EMULATOR_OUTPUT"));
            for (std::size_t at = g_outputRead, eol; (eol = text.find('\n', at)) != std::string::npos;
                 at = eol + 1) {
                if (text.compare(at, eol - at, ack) == 0) {
                    g_outputRead = eol + 1;
                    return true;
                }
            }
            std::this_thread::sleep_for(10ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    int replies() override {
        std::istringstream log(Contents(Env("TELVANOR_EMULATOR_LOG")));
        int n = 0;
        for (std::string line; std::getline(log, line);) n += line.rfind("reply ", 0) == 0;
        return n;
    }
};

std::unique_ptr<link_test::Bench> StartComBench(std::string& skip) {
    if (!Env("TELVANOR_COM_PORT").empty()) return std::make_unique<ComBench>();
    skip = "run through com-port.sh, which starts the module emulator";
    return nullptr;
}

// The fast link waits in a read of the missing bytes with the deadline as its
// total timeout, which must fail late, short and long replies as the fixed wait does.
INSTANTIATE_TEST_SUITE_P(ComPort, LinkConformance,
                         ::testing::Values(link_test::Platform{"com", StartComBench},
                                           link_test::Platform{"com_fast_link", StartComBench, true}),
                         link_test::PlatformName);

}  // namespace
