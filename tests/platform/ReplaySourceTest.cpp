// Recorded readings: the file's checks, naming the line, and the playback
// (each row once, then no reply).
#include "platform/sim/ModuleSources.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

constexpr const char* kHeader = "ms,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8";

TEST(ReplayFile, VoltsBecomeTheRawValuesThatStandForThem) {
    std::string error;
    const auto rows = sim::ParseReplay(
        "\xEF\xBB\xBFms,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,note\r\n"
        "0,0.000,5.000,3.000,2.500,0.001,3.4,320.307,1\r\n"
        "\r\n"
        "100.5, 4.003 ,0,0,0,0,0,0,0,what the sensor was doing,more\r\n",
        error);
    ASSERT_TRUE(rows) << error;
    ASSERT_EQ(rows->size(), 2u);
    // 2.5 V is raw 511.5, rounded up; 3 V is 613.8; 0.001 V is 0.2.
    EXPECT_EQ((*rows)[0], (sim::Reading{0, 1023, 614, 512, 0, 696, 65535, 205}));
    EXPECT_EQ((*rows)[1], (sim::Reading{819, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ReplayFile, AMalformedFileIsRefusedNamingTheLine) {
    struct Case {
        std::string text;
        const char* error;
    };
    const std::string row = "0,1,1,1,1,1,1,1,1\n";
    const Case cases[] = {
        {"", "line 1: the header must begin ms,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8"},
        {"ms,ch1,ch2\n" + row, "line 1: the header must begin ms,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8"},
        {"ms,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch80\n" + row, "line 1: the header must begin"},
        {std::string(kHeader) + "\n" + row + "5,1,2,3,4,5,6,7\n",
         "line 3: a row needs the time and eight voltages, found 8 columns"},
        {std::string(kHeader) + "\n" + row + "\n10,1,2,3,-4,5,6,7,8\n",
         "line 4: ch4: \"-4\" is not volts with up to three decimals"},
        {std::string(kHeader) + "\n10,1,2,3,4,5,6,7,2.5V\n",
         "line 2: ch8: \"2.5V\" is not volts with up to three decimals"},
        {std::string(kHeader) + "\n10,1.2345,2,3,4,5,6,7,8\n", "line 2: ch1: \"1.2345\" is not volts"},
        {std::string(kHeader) + "\n10,1,,3,4,5,6,7,8\n", "line 2: ch2: \"\" is not volts"},
        {std::string(kHeader) + "\n10,320.5,2,3,4,5,6,7,8\n",
         "line 2: ch1: 320.5 V is beyond the module's range"},
        {std::string(kHeader) + "\nsoon,1,2,3,4,5,6,7,8\n", "line 2: \"soon\" is not a time in ms"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(sim::ParseReplay(c.text, error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

TEST(ReplayFile, EachRowIsPlayedOnceThenTheModuleAnswersNoMore) {
    const std::string dir = MakeTempDir("telvanor-replay");
    const std::string path = dir + "/run.csv";
    std::ofstream(path) << kHeader << "\n0,1,0,0,0,0,0,0,0\n100,2,0,0,0,0,0,0,0\n";
    std::string error;
    auto source = sim::ReplaySource::Load(path, error);
    ASSERT_TRUE(source) << error;
    const sim::ReplaySource copy = *source;  // as the module keeps it: one place in the file
    EXPECT_EQ((*source)()->at(0), 205);
    EXPECT_EQ(copy()->at(0), 409);
    EXPECT_FALSE((*source)());
    EXPECT_FALSE(copy());

    std::ofstream(path) << kHeader << "\n0,1,0,0,0,0,0,0\n";
    EXPECT_FALSE(sim::ReplaySource::Load(path, error));
    EXPECT_EQ(error, path + " line 2: a row needs the time and eight voltages, found 8 columns");
    EXPECT_FALSE(sim::ReplaySource::Load(dir + "/missing.csv", error));
    EXPECT_NE(error.find("missing.csv"), std::string::npos) << error;
    std::filesystem::remove_all(dir);
}

}  // namespace
