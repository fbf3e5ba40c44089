// The profile file on Windows: a bare name lives in %APPDATA%\Telvanor (a
// standard user cannot write the Windows folder), writes replace the file
// whole, and a file that cannot be replaced is left as it was.
#include "platform/ini/IniProfile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class IniFileTest : public ::testing::Test {
protected:
    IniFileTest() {
        dir = MakeTempDir("telvanor-ini");
        char saved[1024] = {};
        hadAppData = GetEnvironmentVariableA("APPDATA", saved, sizeof saved) > 0;
        savedAppData = saved;
        SetEnvironmentVariableA("APPDATA", (dir + "\\Roaming").c_str());
    }
    ~IniFileTest() override {
        SetEnvironmentVariableA("APPDATA", hadAppData ? savedAppData.c_str() : nullptr);
        fs::permissions(dir, fs::perms::all, fs::perm_options::add);
        fs::remove_all(dir);
    }

    std::string dir;
    bool hadAppData = false;
    std::string savedAppData;
    ini::IniProfile profile;
};

TEST_F(IniFileTest, ABareNameLivesInTheUsersAppDataFolder) {
    std::string appData = dir + "/Roaming";
    std::replace(appData.begin(), appData.end(), '\\', '/');
    EXPECT_EQ(ini::resolveProfilePath("telvanor.INI"), appData + "/Telvanor/telvanor.INI");
    // A name with a folder, or a drive, is taken as it is.
    EXPECT_EQ(ini::resolveProfilePath("C:\\Tools\\t.ini"), "C:\\Tools\\t.ini");
    EXPECT_EQ(ini::resolveProfilePath("D:t.ini"), "D:t.ini");
    EXPECT_EQ(ini::resolveProfilePath("sub/t.ini"), "sub/t.ini");

    // The folder is made by the first write; reads before it give the default.
    EXPECT_EQ(profile.GetPrivateProfileIntA("S", "Rate", 7, "telvanor.INI"), 7u);
    ASSERT_TRUE(profile.WritePrivateProfileStringA("S", "Rate", "4", "telvanor.INI")) << profile.lastError();
    EXPECT_EQ(Read(fs::path(dir) / "Roaming" / "Telvanor" / "telvanor.INI"), "[S]\nRate=4\n");
    EXPECT_EQ(profile.GetPrivateProfileIntA("s", "rate", 7, "telvanor.INI"), 4u);
}

// A reading's bracket on Windows' file calls: one look serves the reading,
// and an edit in place (same size, same instant) shows from the next look on.
TEST_F(IniFileTest, AReadingSeesOneVersionOfTheFile) {
    const std::string file = dir + "\\r.ini";
    auto put = [&](int k) { std::ofstream(file, std::ios::binary) << "[S]\nk=" << k << "\n"; };
    auto read = [&] { return static_cast<int>(profile.GetPrivateProfileIntA("S", "k", 0, file.c_str())); };
    put(10);
    profile.BeginReading();
    EXPECT_EQ(read(), 10);
    put(11);
    EXPECT_EQ(read(), 10);
    profile.LookAgain();
    EXPECT_EQ(read(), 11);
    put(12);
    profile.EndReading();
    EXPECT_EQ(read(), 12);
    profile.BeginReading();
    put(13);
    EXPECT_EQ(read(), 13);
    ASSERT_TRUE(profile.WritePrivateProfileStringA("S", "k", "14", file.c_str())) << profile.lastError();
    EXPECT_EQ(read(), 14);
    profile.EndReading();
}

TEST_F(IniFileTest, AWriteReplacesTheWholeFileAndKeepsEveryOtherLine) {
    const fs::path file = fs::path(dir) / "Telvanor.INI";
    std::ofstream(file, std::ios::binary) << "; settings\r\n[S]\r\nRate=1\r\nOther = x\r\n";
    ASSERT_TRUE(profile.WritePrivateProfileStringA("S", "Rate", "9", file.string().c_str()))
        << profile.lastError();
    EXPECT_EQ(Read(file), "; settings\r\n[S]\r\nRate=9\r\nOther = x\r\n");
    // Nothing of the replace is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(IniFileTest, AHeldOrReadOnlyFileIsLeftAsItWasAndTheWriteSaysWhy) {
    const fs::path file = fs::path(dir) / "Telvanor.INI";
    std::ofstream(file, std::ios::binary) << "[S]\nRate=1\n";
    // Another program holds the file without sharing it.
    HANDLE held = CreateFileA(file.string().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(profile.WritePrivateProfileStringA("S", "Rate", "2", file.string().c_str()));
    EXPECT_NE(profile.lastError().find("cannot read"), std::string::npos) << profile.lastError();
    CloseHandle(held);
    EXPECT_EQ(Read(file), "[S]\nRate=1\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    // A read-only file is the user's word: it is kept.
    SetFileAttributesA(file.string().c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(profile.WritePrivateProfileStringA("S", "Rate", "2", file.string().c_str()));
    EXPECT_NE(profile.lastError().find("is read-only"), std::string::npos) << profile.lastError();
    SetFileAttributesA(file.string().c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Read(file), "[S]\nRate=1\n");
    // A folder that does not exist is not made for a name that gives one.
    EXPECT_FALSE(profile.WritePrivateProfileStringA("S", "Rate", "2", (dir + "\\missing\\t.ini").c_str()));
    EXPECT_FALSE(fs::exists(fs::path(dir) / "missing"));
}

}  // namespace
