#include "platform/ini/IniProfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

// Every umask call in this program comes through here, so a test can tell
// whether saving touched the process-wide mask.
std::atomic<int> g_umaskCalls{0};
extern "C" mode_t umask(mode_t mask) noexcept {
    ++g_umaskCalls;
    return static_cast<mode_t>(syscall(SYS_umask, mask));
}

// Every stat() in this program comes through here too, and looks at one
// chosen path are counted, so a test can tell how often a read looked at
// the file.
std::atomic<int> g_looks{0};
char g_lookedAt[PATH_MAX];  // plain memory: stat may come before any constructor runs
extern "C" int stat(const char* __restrict path, struct stat* __restrict buf) noexcept {
    if (g_lookedAt[0] && std::strcmp(g_lookedAt, path) == 0) ++g_looks;
    return static_cast<int>(syscall(SYS_newfstatat, AT_FDCWD, path, buf, 0));
}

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

TEST_F(IniTest, StringsAreReadAsWindowsReadsThem) {
    struct Case {
        const char* line;  // null: no such key
        DWORD size;
        const char* expected;
    };
    const Case cases[] = {
        {"K=<CTRL>s", 64, "<CTRL>s"},
        {"K =  Hello<ENTER>  ", 64, "Hello<ENTER>"},
        {"k=\" two blanks kept \"", 64, " two blanks kept "},
        {"K='x'", 64, "x"},
        {"K=\"open", 64, "\"open"},
        {"K=a ; not a comment", 64, "a ; not a comment"},
        {"K=", 64, ""},
        {"K=abcdef", 4, "abc"},
        {nullptr, 64, "fallback"},
    };
    for (const Case& c : cases) {
        put(std::string("[S]\n") + (c.line ? c.line : "Other=1") + "\n");
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        const DWORD n = profile.GetPrivateProfileStringA("S", "K", "fallback", buffer, c.size, file.c_str());
        EXPECT_STREQ(buffer, c.expected) << (c.line ? c.line : "(none)");
        EXPECT_EQ(n, std::strlen(c.expected));
    }
    // A change is seen at the next read, as for numbers.
    put("[S]\nK=one\n");
    char buffer[16];
    profile.GetPrivateProfileStringA("S", "K", "", buffer, sizeof buffer, file.c_str());
    put("[S]\nK=two, longer\n");
    profile.GetPrivateProfileStringA("S", "K", "", buffer, sizeof buffer, file.c_str());
    EXPECT_STREQ(buffer, "two, longer");
    fs::remove(file);
    EXPECT_EQ(profile.GetPrivateProfileStringA("S", "K", nullptr, buffer, sizeof buffer, file.c_str()), 0u);
    EXPECT_STREQ(buffer, "");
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

// ---- several writers, permissions, odd files ------------------------------

constexpr uid_t kNobody = 65534;

// Runs `body` in a child process, as the unprivileged user nobody when this
// test runs as root, with `groups` as its supplementary groups. The result
// is the child's exit code.
int InChild(const std::function<int()>& body, bool asNobody = false, std::vector<gid_t> groups = {}) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (asNobody &&
            (setgroups(groups.size(), groups.data()) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(99);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST_F(IniTest, TwoProcessesWritingOneFileLoseNoKey) {
    put("[S]\nfirst=1\n");
    constexpr int kKeys = 150;
    auto writer = [&](char name) {
        return [&, name] {
            ini::IniProfile own;
            for (int i = 0; i < kKeys; ++i) {
                const std::string key = name + std::to_string(i);
                if (!own.WritePrivateProfileStringA("S", key.c_str(), std::to_string(i).c_str(),
                                                    file.c_str()))
                    return 1;
            }
            return 0;
        };
    };
    std::thread a([&] { EXPECT_EQ(InChild(writer('a')), 0); });
    std::thread b([&] { EXPECT_EQ(InChild(writer('b')), 0); });
    a.join();
    b.join();
    int missing = 0;
    for (char name : {'a', 'b'}) {
        for (int i = 0; i < kKeys; ++i) missing += read("S", (name + std::to_string(i)).c_str(), -1) != i;
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(read("S", "first", 0), 1);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"Telvanor.INI"});  // neither lock nor temporary stays
}

TEST_F(IniTest, AReadOnlyFileIsNotRewritten) {
    put("[S]\nk=1\n");
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(write("S", "k", "2"), FALSE);  // not even by root
    EXPECT_NE(profile.lastError().find("read-only"), std::string::npos) << profile.lastError();
    EXPECT_EQ(get(), "[S]\nk=1\n");
    EXPECT_EQ(fs::status(file).permissions(),
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(write("S", "k", nullptr), FALSE);
    EXPECT_EQ(get(), "[S]\nk=1\n");
}

// Who may keep what: a file of another owner keeps its owner; one whose
// group the writer does not belong to is rewritten in place and keeps its
// group; one whose group the writer belongs to is replaced with that group;
// a writable file in a folder the writer may not add to is rewritten in place.
TEST_F(IniTest, OwnerGroupAndModeAreKeptWhereTheProcessMay) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of other owners";
    fs::permissions(dir, fs::perms::all);
    struct stat st {};

    put("[S]\nk=1\n");
    ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    EXPECT_EQ(write("S", "k", "2"), TRUE) << profile.lastError();
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(get(), "[S]\nk=2\n");

    auto writeAsChild = [&](const char* value) {
        return [&, value] {
            ini::IniProfile own;
            return own.WritePrivateProfileStringA("S", "k", value, file.c_str()) ? 0 : 1;
        };
    };
    // Group 0 is not nobody's: rewritten in place, group kept.
    ASSERT_EQ(chown(file.c_str(), kNobody, 0), 0);
    ASSERT_EQ(chmod(file.c_str(), 0664), 0);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    const ino_t inode = st.st_ino;
    EXPECT_EQ(InChild(writeAsChild("333"), true), 0);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(get(), "[S]\nk=333\n");
    EXPECT_EQ(InChild(writeAsChild("4"), true), 0);  // shorter: the tail is cut off
    EXPECT_EQ(get(), "[S]\nk=4\n");

    // A group nobody belongs to as a supplementary group: replaced, group kept.
    ASSERT_EQ(chown(file.c_str(), kNobody, 4242), 0);
    EXPECT_EQ(InChild(writeAsChild("5"), true, {4242}), 0);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, 4242u);
    EXPECT_NE(st.st_ino, inode);
    EXPECT_EQ(get(), "[S]\nk=5\n");

    // A folder nobody may not add to, holding a file nobody may write.
    const fs::path closed = dir / "closed";
    fs::create_directory(closed);
    fs::permissions(closed, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    file = closed / "Telvanor.INI";
    put("[S]\nk=6\n");
    ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(InChild(writeAsChild("7"), true), 0);
    EXPECT_EQ(get(), "[S]\nk=7\n");
    // ... where a failed write still leaves the old text.
    EXPECT_EQ(InChild(
                  [&] {
                      std::signal(SIGXFSZ, SIG_IGN);
                      rlimit small{8, 8};
                      setrlimit(RLIMIT_FSIZE, &small);
                      ini::IniProfile own;
                      return own.WritePrivateProfileStringA("S", "k", "8888888888", file.c_str()) ? 0 : 1;
                  },
                  true),
              1);
    EXPECT_EQ(get(), "[S]\nk=7\n");
    EXPECT_EQ(InChild(
                  [&] {
                      ini::IniProfile own;
                      return own.WritePrivateProfileStringA("S", "new", "1", (closed / "other.ini").c_str())
                                 ? 0
                                 : 1;
                  },
                  true),
              1);
    EXPECT_FALSE(fs::exists(closed / "other.ini"));
}

TEST_F(IniTest, ADanglingSymlinkGetsItsTargetCreated) {
    const fs::path real = dir / "real.ini";
    fs::create_symlink("real.ini", file);
    EXPECT_EQ(write("S", "k", "1"), TRUE) << profile.lastError();
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(slurp(real), "[S]\nk=1\n");
    EXPECT_EQ(read("S", "k", 0), 1);
    // A target in a folder that is not there is not made.
    fs::remove(file);
    fs::create_symlink(dir / "missing" / "real.ini", file);
    EXPECT_EQ(write("S", "k", "2"), FALSE);
    EXPECT_TRUE(fs::is_symlink(file));
}

// In a sticky world-writable folder a link is followed only when it is the
// writer's or the folder owner's, as the kernel follows links there: one
// planted by another user cannot send the save to a file of the writer's.
TEST_F(IniTest, ALinkPlantedInASharedFolderIsNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make links of other owners";
    struct Case {
        const char* name;
        uid_t folderOwner;
        fs::perms folderMode;
        uid_t linkOwner;
        bool followed;
    };
    const fs::perms sticky = fs::perms::all | fs::perms::sticky_bit;
    const Case cases[] = {
        {"another user's link in a shared folder", 0, sticky, kNobody, false},
        {"the writer's own link there", 0, sticky, 0, true},
        {"the folder owner's link there", kNobody, sticky, kNobody, true},
        {"another user's link in a folder without the sticky bit", 0, fs::perms::all, kNobody, true},
    };
    const fs::path victim = dir / "victim.ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(victim, std::ios::trunc) << "[S]\nk=1\n";
        const fs::path shared = dir / "shared";
        fs::remove_all(shared);
        fs::create_directory(shared);
        fs::permissions(shared, c.folderMode);
        ASSERT_EQ(chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
        file = shared / "Telvanor.INI";
        fs::create_symlink(victim, file);
        ASSERT_EQ(lchown(file.c_str(), c.linkOwner, c.linkOwner), 0);
        EXPECT_EQ(write("S", "k", "2"), c.followed ? TRUE : FALSE) << profile.lastError();
        EXPECT_EQ(slurp(victim), c.followed ? "[S]\nk=2\n" : "[S]\nk=1\n");
        EXPECT_TRUE(fs::is_symlink(file));
        if (!c.followed) {
            EXPECT_EQ(profile.lastError(),
                      file.string() +
                          " is a symbolic link of another user in a shared folder, which is not followed");
        }
    }
}

// A lock that another program keeps, on the lock file (one of another user,
// in a shared folder) or on the file itself, ends the save after a bounded
// wait; the next save, once it is let go, goes through.
TEST_F(IniTest, ALockKeptByAnotherProgramEndsTheSaveAfterAWait) {
    put("[S]\nk=1\n");
    const fs::path lockFile = dir / ".Telvanor.INI.lock";
    for (const fs::path& held : {lockFile, file}) {
        SCOPED_TRACE(held.filename().string());
        if (held == lockFile) {
            std::ofstream(lockFile).close();
            if (geteuid() == 0) {
                ASSERT_EQ(chown(lockFile.c_str(), kNobody, kNobody), 0);
            }
        }
        const int fd = open(held.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX), 0);
        EXPECT_EQ(write("S", "k", "2"), FALSE);
        EXPECT_EQ(profile.lastError(),
                  held.string() +
                      " has been locked by another program for 10 s; close that program, then try again");
        EXPECT_EQ(get(), "[S]\nk=1\n");
        close(fd);
        EXPECT_EQ(write("S", "k", "2"), TRUE) << profile.lastError();
        EXPECT_EQ(get(), "[S]\nk=2\n");
        put("[S]\nk=1\n");
    }
}

// Nothing that is not a regular file is read or written; none of it blocks.
TEST_F(IniTest, OnlyRegularFilesAreReadOrWritten) {
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    EXPECT_EXIT(
        {
            alarm(10);
            ini::IniProfile own;
            const int got = static_cast<int>(own.GetPrivateProfileIntA("S", "k", 7, file.c_str()));
            const BOOL wrote = own.WritePrivateProfileStringA("S", "k", "1", file.c_str());
            std::fprintf(stderr, "%d %d %s\n", got, wrote, own.lastError().c_str());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^7 0 .*Telvanor.INI is a FIFO, not a regular file\n$");
    EXPECT_TRUE(fs::is_fifo(file));

    std::string why;
    EXPECT_FALSE(ini::checkProfileFile(file.string(), why));
    EXPECT_NE(why.find("FIFO"), std::string::npos) << why;
    EXPECT_EXIT(
        {
            alarm(10);
            ini::IniProfile own;
            std::exit(static_cast<int>(own.GetPrivateProfileIntA("S", "k", 7, "/dev/zero")));
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_FALSE(ini::checkProfileFile("/dev/zero", why));
    EXPECT_EQ(why, "/dev/zero is a character device, not a regular file");
    EXPECT_TRUE(ini::checkProfileFile((dir / "none.ini").string(), why));
}

TEST_F(IniTest, AFileBeyondTheSizeLimitIsRefused) {
    put("[S]\nk=1\n");
    fs::resize_file(file, (64u << 20) + 1);  // sparse
    EXPECT_EQ(read("S", "k", 5), 5);
    EXPECT_EQ(write("S", "k", "2"), FALSE);
    EXPECT_NE(profile.lastError().find("larger than 64 MiB"), std::string::npos) << profile.lastError();
    EXPECT_EQ(fs::file_size(file), (64u << 20) + 1);
    std::string why;
    EXPECT_FALSE(ini::checkProfileFile(file.string(), why));
    fs::resize_file(file, 64u << 20);  // at the limit: fine
    EXPECT_EQ(read("S", "k", 5), 1);
    EXPECT_TRUE(ini::checkProfileFile(file.string(), why));
}

// Reads keep a parsed copy while the file stays the same; every change shows,
// however it is made, even in place within one tick of the file clock.
TEST_F(IniTest, ReadsSeeEveryChange) {
    put("[S]\nk=10\nj=1\n");
    ASSERT_EQ(read("S", "k", 0), 10);
    for (int i = 11; i < 99; ++i) {
        {
            std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);  // same file, same size
            f << "[S]\nk=" << i;
        }
        ASSERT_EQ(read("S", "k", 0), i);
        ASSERT_EQ(read("S", "j", 0), 1);
    }
    // Once the file has settled, its copy serves the reads; a change in place still shows.
    usleep(200000);
    ASSERT_EQ(read("S", "k", 0), 98);
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f << "[S]\nk=12";
    }
    ASSERT_EQ(read("S", "k", 0), 12);
    // Its time stamps put back as they were: the change time still moves.
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    put("[S]\nk=55\nj=1\n");
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(read("S", "k", 0), 55);
    EXPECT_EQ(write("S", "j", "2"), TRUE);
    EXPECT_EQ(read("S", "j", 0), 2);
    fs::remove(file);
    EXPECT_EQ(read("S", "k", 0), 0);
    std::error_code ec;
    fs::create_directory(file, ec);
    EXPECT_EQ(read("S", "k", 3), 3);
}

// Inside a reading's bracket one look at the file serves every read; the
// next reading, LookAgain and a write of ours each make the next read look
// again and see an edit made meanwhile (in place, same size, within the same
// tick of the file clock). Outside a bracket every read looks, as before.
TEST_F(IniTest, AReadingLooksAtTheFileOnce) {
    put("[S]\nk=10\nj=1\n");
    usleep(200000);  // settled: a look is one stat, not a read
    auto edit = [&](int k) {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f << "[S]\nk=" << k;
    };
    ASSERT_LT(file.string().size(), sizeof g_lookedAt);
    std::strcpy(g_lookedAt, file.c_str());
    ASSERT_EQ(read("S", "k", 0), 10);  // the text is read once
    g_looks = 0;
    profile.BeginReading();
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(read("S", "k", 0), 10);
        ASSERT_EQ(read("S", "missing", 7), 7);
    }
    EXPECT_EQ(g_looks, 1);
    edit(11);
    EXPECT_EQ(read("S", "k", 0), 10);  // one version of the file for the reading
    profile.LookAgain();
    EXPECT_EQ(read("S", "k", 0), 11);
    edit(12);
    EXPECT_EQ(write("S", "j", "2"), TRUE);
    EXPECT_EQ(read("S", "j", 0), 2);
    EXPECT_EQ(read("S", "k", 0), 12);
    edit(13);
    profile.BeginReading();  // a nested pair does not end the outer one
    profile.EndReading();
    EXPECT_EQ(read("S", "k", 0), 12);
    profile.EndReading();
    EXPECT_EQ(read("S", "k", 0), 13);
    edit(14);
    EXPECT_EQ(read("S", "k", 0), 14);
    profile.BeginReading();
    EXPECT_EQ(read("S", "k", 0), 14);
    edit(15);
    profile.EndReading();
    profile.BeginReading();
    EXPECT_EQ(read("S", "k", 0), 15);
    fs::remove(file);
    EXPECT_EQ(read("S", "k", 0), 15);
    profile.EndReading();
    profile.BeginReading();
    EXPECT_EQ(read("S", "k", 3), 3);
    put("[S]\nk=16\n");
    EXPECT_EQ(read("S", "k", 3), 3);  // a missing file is held as missing too
    profile.EndReading();
    EXPECT_EQ(read("S", "k", 3), 16);
    g_lookedAt[0] = '\0';
}

TEST_F(IniTest, ALongFileNameCanBeSaved) {
    const std::string name(250, 'n');
    file = dir / (name + ".ini");
    EXPECT_EQ(write("S", "k", "1"), TRUE) << profile.lastError();
    EXPECT_EQ(write("S", "k", "2"), TRUE) << profile.lastError();
    EXPECT_EQ(read("S", "k", 0), 2);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{name + ".ini"});
}

// A writer killed mid-save leaves its temporary; the next save removes it,
// and nothing else.
TEST_F(IniTest, TheNextSaveRemovesATemporaryLeftByACrash) {
    put("[S]\nk=1\n");
    for (const char* name : {".Telvanor.INI.new~Ab3dE9", ".Telvanor.INI.new~zzzzzz",
                             ".Telvanor.INI.new~toolong", ".Other.INI.new~Ab3dE9", "Telvanor.INI.new~Ab3dE9"})
        std::ofstream(dir / name) << "[S]\nk=";
    EXPECT_EQ(write("S", "k", "2"), TRUE);
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{".Other.INI.new~Ab3dE9", ".Telvanor.INI.new~toolong",
                                                         "Telvanor.INI", "Telvanor.INI.new~Ab3dE9"}));
}

// A new file takes its mode from the umask without the umask ever being
// changed: other threads may be creating files at the same time.
TEST_F(IniTest, SavingNeverChangesTheUmask) {
    const mode_t saved = umask(027);
    const int callsBefore = g_umaskCalls;
    EXPECT_EQ(write("S", "k", "1"), TRUE);
    EXPECT_EQ(write("S", "k", "2"), TRUE);
    EXPECT_EQ(g_umaskCalls, callsBefore);
    umask(saved);
    EXPECT_EQ(fs::status(file).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace

namespace {

std::vector<std::string> Items(const char* list, DWORD n) {
    std::vector<std::string> items;
    for (DWORD at = 0; at < n && list[at];) {
        items.emplace_back(list + at);
        at += static_cast<DWORD>(items.back().size()) + 1;
    }
    return items;
}

// The listings a profile's export and the menu use: names in file order, each
// once as first spelled, and a section's lines with values as the file has them.
TEST_F(IniTest, SectionNamesAndASectionsLinesAreListedAsWindowsDoes) {
    put("\xEF\xBB\xBF[One]\r\nA = 1\r\n; note\r\nb=\" two \"\r\na=3\r\nno "
        "equals\r\n[Two]\r\n[one]\r\nc=4\r\n");
    char list[64];
    DWORD n = profile.GetPrivateProfileSectionNamesA(list, sizeof list, file.c_str());
    EXPECT_EQ(Items(list, n), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(n, 8U);
    n = profile.GetPrivateProfileSectionA("ONE", list, sizeof list, file.c_str());
    EXPECT_EQ(Items(list, n), (std::vector<std::string>{"A=1", "b=\" two \""}));
    n = profile.GetPrivateProfileSectionA("Missing", list, sizeof list, file.c_str());
    EXPECT_EQ(n, 0U);
    EXPECT_EQ(list[0], '\0');
    // Cut to fit, and still ended by two nulls.
    n = profile.GetPrivateProfileSectionNamesA(list, 6, file.c_str());
    EXPECT_EQ(n, 4U);
    EXPECT_EQ(std::string(list, 6), std::string("One\0\0\0", 6));
}

}  // namespace
