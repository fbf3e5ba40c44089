// The module emulator's own refusals: a tool the tests lean on must not hang them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(ModuleEmulator, AFileThatIsNotARegularFileIsRefusedAtStart) {
    const fs::path dir = fs::temp_directory_path() / ("telvanor-emu-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path fifo = dir / "values";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Before, it took the FIFO and blocked at the first reading; timeout ends such a run with 124.
    const std::string command = "timeout 10 " MODULE_EMULATOR " --file=" + fifo.string() + " </dev/null 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    const int status = pclose(p);
    fs::remove_all(dir);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << out;
    EXPECT_NE(out.find("is not a regular file"), std::string::npos) << out;
}

// --help is an answer, not a mistake, and says what a value is.
TEST(ModuleEmulator, HelpListsTheOptionsWithTheValuesUnits) {
    FILE* p = popen("timeout 10 " MODULE_EMULATOR " --help </dev/null 2>&1", "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_EQ(out.rfind("usage: module-emulator", 0), 0u) << out;
    EXPECT_NE(out.find("1023 stands for\n                       5 V"), std::string::npos) << out;
    EXPECT_EQ(out.find("unknown option"), std::string::npos) << out;
}

}  // namespace
