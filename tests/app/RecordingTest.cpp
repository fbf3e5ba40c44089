// The recording through the real poll cycle: a CSV file in a temporary
// folder, read back by the replay parser, and the failures a user meets.
#include "tests/app/AppFixture.h"

#include "acquisition/PollCycle.h"
#include "app/Recording.h"
#include "app/StatusLine.h"
#include "platform/sim/ModuleSources.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace apptest;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class RecordingTest : public AppTest {
protected:
    // The dialog's recording; a dialog is opened for it when none is.
    app::Recording& Recorder() {
        if (!dlg) Open();
        return dlg->m_recording;
    }
    void StartPolling() {
        // Every channel types 'A' above 3 V, but channel 5 below it.
        WriteSettings("QYRZTKEmuHiLo5=1\n");
        Open();
        dlg->ClickRadio(IDC_RUN);
    }
    std::string file() const { return dir + "/rec.csv"; }
};

TEST_F(RecordingTest, EveryReadingIsARowThatReplaysToTheSameRawValues) {
    StartPolling();
    std::string error;
    ASSERT_TRUE(Recorder().Start(file(), error)) << error;
    module.setRaw({0, 1, 511, 614, 1023, 0, 0, 1023});
    host.RunFor(1s);
    module.setRaw({2000, 0, 0, 0, 0, 0, 0, 0});  // beyond 5 V, as a module may send
    host.RunFor(1s);
    dlg->ClickRadio(IDC_STOP);
    host.RunFor(1s);
    ASSERT_TRUE(Recorder().active());
    const auto lines = [&] {
        std::vector<std::string> l;
        std::stringstream s(ReadFile(file()));
        for (std::string line; std::getline(s, line);) l.push_back(line);
        return l;
    }();
    ASSERT_EQ(lines.size(), 3u) << ReadFile(file());
    EXPECT_EQ(lines[0], "ms,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,actions");
    // The row is written as the reading is published: flushed, nothing held back.
    EXPECT_THAT(lines[1], ::testing::EndsWith(",0.000,0.005,2.498,3.001,5.000,0.000,0.000,5.000,4 8"));
    EXPECT_THAT(lines[2], ::testing::EndsWith(",9.775,0.000,0.000,0.000,0.000,0.000,0.000,0.000,1 5"));
    // Since Run: the timer's second, the reply wait, and the keys typed before the row.
    EXPECT_EQ(lines[1].substr(0, lines[1].find(',')), "1110");

    std::string why;
    const auto rows = sim::ParseReplay(ReadFile(file()), why);
    ASSERT_TRUE(rows) << why;
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0], (sim::Reading{0, 1, 511, 614, 1023, 0, 0, 1023}));
    EXPECT_EQ((*rows)[1], (sim::Reading{2000, 0, 0, 0, 0, 0, 0, 0}));
}

// Three decimals are enough for every value the module can send to come back as it was.
TEST_F(RecordingTest, EveryRawValueSurvivesTheRoundTrip) {
    std::string text = app::Recording::kHeader;
    std::vector<sim::Reading> sent;
    for (unsigned raw = 0; raw <= 65535; raw += raw < 1100 ? 1 : 97) {
        actions::Reading r;
        sim::Reading s{};
        for (unsigned ch = 0; ch < 8; ++ch) {
            s[ch] = static_cast<std::uint16_t>(raw);
            r.volts[ch] = RawToVolts(raw);
        }
        sent.push_back(s);
        text += app::Recording::Row(r);
    }
    std::string why;
    const auto rows = sim::ParseReplay(text, why);
    ASSERT_TRUE(rows) << why;
    EXPECT_EQ(*rows, sent);
}

// The disk fills, or the folder goes, while readings come: one message, the
// rows so far kept, and the polling and typing go on as before.
struct Fault {
    const char* name;
    void (*make)(const std::string& file);
    const char* said;
    bool rowsKept;
};

void FillTheDisk(const std::string& path) {
    // The recording's own descriptor now leads to a device that is always full.
    const int full = open("/dev/full", O_WRONLY);
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(fd.path(), ec) == path)
            dup2(full, std::stoi(fd.path().filename().string()));
    }
    close(full);
}

void RemoveTheFolder(const std::string& path) {
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

const Fault kFaults[] = {
    {"DiskFull", &FillTheDisk, "the disk is full", true},
    {"FolderRemoved", &RemoveTheFolder, "the file or its folder was removed", false},
};

class RecordingFault : public RecordingTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(RecordingFault, EndsTheRecordingNeverThePolling) {
#ifdef _WIN32
    GTEST_SKIP() << "made with /dev/full and a folder removed under an open file, which Windows refuses";
#endif
    const Fault& fault = GetParam();
    const std::string folder = dir + "/out";
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/rec.csv";
    StartPolling();
    std::string error;
    ASSERT_TRUE(Recorder().Start(path, error)) << error;
    int ended = 0;
    Recorder().OnEnded([&] { ++ended; });
    module.setRaw({700, 0, 0, 0, 0, 0, 0, 0});
    host.RunFor(2s);
    const std::size_t keysPerReading = Keys().size() / 2;
    ASSERT_GT(keysPerReading, 0u);
    fault.make(path);
    trace.lines.clear();
    ::testing::internal::CaptureStderr();
    host.RunFor(3s);
    const std::string said = ::testing::internal::GetCapturedStderr();
    Recorder().OnEnded(nullptr);

    EXPECT_EQ(said,
              "telvanor: recording to " + path + " stopped: " + fault.said + "; the rows before are kept\n");
    EXPECT_FALSE(Recorder().active());
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(dlg->m_status.Text(), std::string("Recording stopped: ") + fault.said);
    EXPECT_EQ(Keys().size(), 3 * keysPerReading);
    if (fault.rowsKept) {
        const std::string kept = ReadFile(path);
        EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 3) << kept;
    }
}

INSTANTIATE_TEST_SUITE_P(, RecordingFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordingTest, AFileThatCannotBeWrittenIsRefusedAtOnce) {
    std::string error;
    EXPECT_FALSE(Recorder().Start(dir + "/no/such/folder.csv", error));
    EXPECT_EQ(error, "cannot record to " + dir + "/no/such/folder.csv: No such file or directory");
    EXPECT_FALSE(Recorder().active());
}

// Only a regular file is replaced, and the caller hears whether one was;
// anything else is refused before a byte goes to it.
TEST_F(RecordingTest, OnlyARegularFileIsReplaced) {
    std::string error;
    bool replaced = true;
    ASSERT_TRUE(Recorder().Start(file(), error, &replaced)) << error;
    EXPECT_FALSE(replaced);
    Recorder().Stop();
    std::ofstream(file()) << "an older recording\n";
    ASSERT_TRUE(Recorder().Start(file(), error, &replaced)) << error;
    EXPECT_TRUE(replaced);
    EXPECT_EQ(ReadFile(file()), app::Recording::kHeader);
    Recorder().Stop();

    std::filesystem::create_directory(dir + "/folder");
    EXPECT_FALSE(Recorder().Start(dir + "/folder", error));
    EXPECT_EQ(error.substr(error.find(": ")), ": it is a folder, not a regular file") << error;
#ifndef _WIN32
    // A FIFO with a reader: anything written would reach that reader.
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::pair<std::string, const char*> refused[] = {
        {fifo, "a FIFO"}, {"/dev/full", "a character device"}, {"/dev/null", "a character device"}};
    for (const auto& [path, kind] : refused) {
        EXPECT_FALSE(Recorder().Start(path, error)) << path;
        EXPECT_EQ(error, "cannot record to " + path + ": it is " + kind + ", not a regular file");
    }
    char byte;
    EXPECT_EQ(read(reader, &byte, 1), 0);
    close(reader);
    // A link to a regular file is that file.
    std::filesystem::create_symlink(file(), dir + "/link.csv");
    ASSERT_TRUE(Recorder().Start(dir + "/link.csv", error, &replaced)) << error;
    EXPECT_TRUE(replaced);
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.csv"));
    Recorder().Stop();
#endif
}

}  // namespace
