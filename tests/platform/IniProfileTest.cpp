#include "platform/ini/IniProfile.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A real file in a fresh folder, with the configuration folder pointed there too.
class IniTest : public ::testing::Test {
protected:
    fs::path dir;
    fs::path file;
    std::string savedXdg, savedHome;
    bool hadXdg = false, hadHome = false;
    ini::IniProfile profile;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "telvanor-ini-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        file = dir / "Telvanor.INI";
        if (const char* v = std::getenv("XDG_CONFIG_HOME")) hadXdg = true, savedXdg = v;
        if (const char* v = std::getenv("HOME")) hadHome = true, savedHome = v;
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    }
    void TearDown() override {
        hadXdg ? (void)setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1) : (void)unsetenv("XDG_CONFIG_HOME");
        hadHome ? (void)setenv("HOME", savedHome.c_str(), 1) : (void)unsetenv("HOME");
        fs::remove_all(dir);
    }
    void put(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    std::string get() const { return slurp(file); }
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int read(const char* section, const char* key, int def) {
        return static_cast<int>(profile.GetPrivateProfileIntA(section, key, def, file.c_str()));
    }
    BOOL write(const char* section, const char* key, const char* value) {
        return profile.WritePrivateProfileStringA(section, key, value, file.c_str());
    }
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(IniTest, MissingFileSectionOrKeyGivesTheDefault) {
    EXPECT_EQ(read("MyQYRZTKEmuAp", "QYRZTKEmuRate", 1), 1);
    EXPECT_EQ(read("MyQYRZTKEmuAp", "QYRZTKEmuKey1", -5), -5);
    put("[Other]\nQYRZTKEmuRate=7\n[MyQYRZTKEmuAp]\nQYRZTKEmuKey1=66\n");
    EXPECT_EQ(read("MyQYRZTKEmuAp", "QYRZTKEmuRate", 1), 1);
    EXPECT_EQ(read("Missing", "QYRZTKEmuKey1", 3), 3);
    EXPECT_EQ(read("MyQYRZTKEmuAp", "QYRZTKEmuKey1", 65), 66);
    EXPECT_FALSE(fs::exists(dir / "config"));  // reading never creates anything
}

TEST_F(IniTest, ValuesAreReadAsDecimalIntegers) {
    struct Case {
        const char* value;
        int expected;
    };
    const Case cases[] = {
        {"5", 5},
        {"  42", 42},
        {"\t-7", -7},
        {"+8", 8},
        {"12abc", 12},
        {"3 ; note", 3},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"0x10", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", INT_MAX},
        {"99999999999999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {"\"9\"", 9},
        {"007", 7},
        {"1 2", 1},
    };
    for (const Case& c : cases) {
        put(std::string("[S]\nK=") + c.value + "\n");
        EXPECT_EQ(read("S", "K", 555), c.expected) << '"' << c.value << '"';
    }
}

TEST_F(IniTest, NamesMatchWithoutRegardToCaseAndTheFirstOneCounts) {
    put("[s]\n  k  =  1\nK=2\n[S]\nk=3\nother=4\n");
    EXPECT_EQ(read("S", "K", 0), 1);
    EXPECT_EQ(read("s", "OTHER", 9), 9);  // only the first section of a name is read
    EXPECT_EQ(write("S", "K", "10"), TRUE);
    EXPECT_EQ(get(), "[s]\n  k  =  10\nK=2\n[S]\nk=3\nother=4\n");
}

// As Windows writes it: CRLF line ends, its own case for names, comments.
const char* kWindowsFile =
    "; written by hand\r\n"
    "[Unrelated]\r\n"
    "qyrztkemurate=9\r\n"
    "\r\n"
    "[MYQYRZTKEMUAP]\r\n"
    "qyrztkemurate=4\r\n"
    "; channel one\r\n"
    "QyrzTkEmuKey1=66\r\n"
    "\r\n"
    "[Last]\r\n"
    "x=1\r\n";

TEST_F(IniTest, WindowsFileIsReadAndUpdatedWithoutLosingALine) {
    put(kWindowsFile);
    EXPECT_EQ(read("MyQYRZTKEmuAp", "QYRZTKEmuRate", 1), 4);
    EXPECT_EQ(read("MyQYRZTKEmuAp", "QYRZTKEmuKey1", 65), 66);
    EXPECT_EQ(write("MyQYRZTKEmuAp", "QYRZTKEmuRate", "10"), TRUE);
    EXPECT_EQ(write("MyQYRZTKEmuAp", "QYRZTKEmuVolts1", "5"), TRUE);
    EXPECT_EQ(write("New", "Key", "-1"), TRUE);
    EXPECT_EQ(get(),
              "; written by hand\r\n"
              "[Unrelated]\r\n"
              "qyrztkemurate=9\r\n"
              "\r\n"
              "[MYQYRZTKEMUAP]\r\n"
              "qyrztkemurate=10\r\n"
              "; channel one\r\n"
              "QyrzTkEmuKey1=66\r\n"
              "QYRZTKEmuVolts1=5\r\n"
              "\r\n"
              "[Last]\r\n"
              "x=1\r\n"
              "[New]\r\n"
              "Key=-1\r\n");
    EXPECT_EQ(read("myqyrztkemuap", "qyrztkemuvolts1", 3), 5);
    EXPECT_EQ(read("Unrelated", "QYRZTKEmuRate", 1), 9);
    EXPECT_EQ(read("new", "key", 0), -1);
}

TEST_F(IniTest, WriteCreatesFileAndSectionWithLfLineEnds) {
    EXPECT_EQ(write("MyQYRZTKEmuAp", "QYRZTKEmuRate", "3"), TRUE);
    EXPECT_EQ(get(), "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=3\n");
    EXPECT_EQ(write("MyQYRZTKEmuAp", "QYRZTKEmuKey1", "66"), TRUE);
    EXPECT_EQ(write("MyQYRZTKEmuAp", "QYRZTKEmuRate", "4"), TRUE);
    EXPECT_EQ(get(), "[MyQYRZTKEmuAp]\nQYRZTKEmuRate=4\nQYRZTKEmuKey1=66\n");
}

TEST_F(IniTest, FileWithoutFinalLineEnd) {
    put("[S]\r\na=1");
    EXPECT_EQ(write("S", "b", "2"), TRUE);
    EXPECT_EQ(get(), "[S]\r\na=1\r\nb=2\r\n");
    put("[S]\na=1");
    EXPECT_EQ(write("S", "a", "5"), TRUE);
    EXPECT_EQ(get(), "[S]\na=5");
    EXPECT_EQ(write("T", "c", "3"), TRUE);
    EXPECT_EQ(get(), "[S]\na=5\n[T]\nc=3\n");
}

TEST_F(IniTest, NullValueDeletesTheKeyAndNullKeyTheSection) {
    put("[A]\nx=1\ny=2\n\n[B]\nz=3\n[C]\nw=4\n");
    EXPECT_EQ(write("a", "X", nullptr), TRUE);
    EXPECT_EQ(get(), "[A]\ny=2\n\n[B]\nz=3\n[C]\nw=4\n");
    EXPECT_EQ(write("b", nullptr, nullptr), TRUE);
    EXPECT_EQ(get(), "[A]\ny=2\n\n[C]\nw=4\n");
    EXPECT_EQ(write("A", "missing", nullptr), TRUE);
    EXPECT_EQ(write("Missing", nullptr, nullptr), TRUE);
    EXPECT_EQ(get(), "[A]\ny=2\n\n[C]\nw=4\n");
    fs::remove(file);
    EXPECT_EQ(write("A", "x", nullptr), TRUE);
    EXPECT_FALSE(fs::exists(file));  // deleting from nothing creates nothing
}

TEST_F(IniTest, RefusesWhatWouldBreakTheFile) {
    put("[S]\nk=1\n");
    EXPECT_EQ(write("S", "k", "2\n[Evil]\nk=3"), FALSE);
    EXPECT_EQ(write("S", "a=b", "1"), FALSE);
    EXPECT_EQ(write("S]", "k", "1"), FALSE);
    EXPECT_EQ(write("S", "", "1"), FALSE);
    EXPECT_EQ(profile.WritePrivateProfileStringA("S", "k", "1", ""), FALSE);
    EXPECT_EQ(get(), "[S]\nk=1\n");
}

TEST_F(IniTest, BareNameLivesInTheConfigurationFolder) {
    EXPECT_EQ(ini::resolveProfilePath("Telvanor.INI"), (dir / "config" / "Telvanor.INI").string());
    EXPECT_EQ(ini::resolveProfilePath("./x.ini"), "./x.ini");
    EXPECT_EQ(ini::resolveProfilePath("/etc/x.ini"), "/etc/x.ini");

    ASSERT_EQ(profile.WritePrivateProfileStringA("S", "k", "7", "Telvanor.INI"), TRUE);
    EXPECT_EQ(slurp(dir / "config" / "Telvanor.INI"), "[S]\nk=7\n");
    EXPECT_EQ(profile.GetPrivateProfileIntA("S", "k", 0, "Telvanor.INI"), 7u);

    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", (dir / "home").c_str(), 1);
    EXPECT_EQ(ini::resolveProfilePath("a.ini"), (dir / "home" / ".config" / "a.ini").string());
    ASSERT_EQ(profile.WritePrivateProfileStringA("S", "k", "8", "a.ini"), TRUE);
    EXPECT_EQ(slurp(dir / "home" / ".config" / "a.ini"), "[S]\nk=8\n");

    setenv("XDG_CONFIG_HOME", "relative/path", 1);  // not absolute: ignored
    EXPECT_EQ(ini::resolveProfilePath("a.ini"), (dir / "home" / ".config" / "a.ini").string());
}

TEST_F(IniTest, NamedFolderIsNotCreated) {
    std::string inMissing = (dir / "missing" / "x.ini").string();
    EXPECT_EQ(profile.WritePrivateProfileStringA("S", "k", "1", inMissing.c_str()), FALSE);
    EXPECT_NE(profile.lastError(), "");
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(IniTest, WriteReplacesTheFileAtomicallyAndKeepsItsMode) {
    put("[S]\nk=1\n");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    ino_t before = st.st_ino;
    EXPECT_EQ(write("S", "k", "2"), TRUE);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_NE(st.st_ino, before);  // a new file took the old one's place
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"Telvanor.INI"});  // no temporary left behind
}

TEST_F(IniTest, WriteThroughASymlinkKeepsTheLink) {
    fs::path real = dir / "real.ini";
    std::ofstream(real) << "[S]\nk=1\n";
    fs::create_symlink(real, file);
    EXPECT_EQ(write("S", "k", "2"), TRUE);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(slurp(real), "[S]\nk=2\n");
}

TEST_F(IniTest, FailedWriteLeavesTheOldFileIntact) {
    put(kWindowsFile);
    // A full disk, as far as this process can tell: writes beyond 64 bytes fail.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    BOOL result = write("MyQYRZTKEmuAp", "QYRZTKEmuRate", "10");
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(result, FALSE);
    EXPECT_NE(profile.lastError(), "");
    EXPECT_EQ(get(), kWindowsFile);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"Telvanor.INI"});

    // A profile path we cannot read is never replaced.
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_EQ(write("S", "k", "1"), FALSE);
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_EQ(read("S", "k", 4), 4);
}

TEST_F(IniTest, ByteOrderMarkDoesNotHideTheFirstSection) {
    put("\xEF\xBB\xBF[S]\r\nk=5\r\n");
    EXPECT_EQ(read("S", "k", 0), 5);
    EXPECT_EQ(write("S", "k", "6"), TRUE);
    EXPECT_EQ(get(), "\xEF\xBB\xBF[S]\r\nk=6\r\n");
}

}  // namespace
