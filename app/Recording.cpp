/*
 * Writes every reading the feed publishes to a file as a CSV row, flushing after each row. Start
 * makes the file through CreateRecordingFile, which refuses anything that is not a regular file
 * and writes the header. Continue takes that file, listens to the feed and shows the file name on
 * the status line. Stop and Fail both close the file, stop listening and call the ended callback;
 * Fail also reports the reason and leaves a fault on the line.
 */
#include "app/Recording.h"

#include "app/StatusLine.h"
#include "platform/Report.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace app {

namespace {

// Whole thousandths, never through the C locale: Qt sets the user's, and a
// decimal comma would split the columns.
void AppendVolts(std::string& out, float volts) {
    // The reading is rounded to whole millivolts and split by integer division: 1.2346 V becomes
    // 1235 and is written as 1.235.
    const long long mv = std::llround(static_cast<double>(volts) * 1000.0);
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", mv / 1000, mv % 1000);
    out += text;
}

// A full disk gets plain words; any other error number gets its strerror text.
std::string Reason(int error) { return error == ENOSPC ? "the disk is full" : std::strerror(error); }

#ifndef _WIN32
std::string NotRegular(mode_t mode) {
    const char* kind = S_ISFIFO(mode)   ? "a FIFO"
                       : S_ISDIR(mode)  ? "a folder"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "something else";
    return std::string("it is ") + kind + ", not a regular file";
}

// A new file, or an existing regular one emptied. Anything else is refused
// before a byte goes to it, and a FIFO without a reader never blocks the open.
std::FILE* OpenForRecording(const std::string& path, bool& replaced, std::string& why) {
    replaced = false;
    // O_EXCL lets this first open succeed only on a path that did not exist, so an existing path
    // is always looked at before it is opened.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        struct stat st {};
        const bool existed = stat(path.c_str(), &st) == 0;
        if (existed && !S_ISREG(st.st_mode)) {
            why = NotRegular(st.st_mode);
            return nullptr;
        }
        // A dangling link gets its target made, as a new file.
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
        // The second open uses O_NONBLOCK, so a FIFO put in place after the stat cannot block it;
        // fstat on the open descriptor then decides.
        if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            why = NotRegular(st.st_mode);  // swapped in since the look
            close(fd);
            return nullptr;
        }
        replaced = fd >= 0 && existed;
        // Truncation empties the old contents, and clearing the status flags turns O_NONBLOCK off
        // again, so later writes block as usual.
        if (fd >= 0 && (ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, 0) != 0)) {
            why = Reason(errno);
            close(fd);
            return nullptr;
        }
    }
    std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        why = Reason(errno);
        if (fd >= 0) close(fd);
    }
    return file;
}
#else
std::FILE* OpenForRecording(const std::string& path, bool& replaced, std::string& why) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // Replaced is true only for an existing regular file, which "wb" then empties.
    replaced = std::filesystem::is_regular_file(status);
    if (std::filesystem::exists(status) && !replaced) {
        why = std::filesystem::is_directory(status) ? "it is a folder, not a regular file"
                                                    : "it is not a regular file";
        return nullptr;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) why = Reason(errno);
    return file;
}
#endif

}  // namespace

// The column order of every row: milliseconds since the run, the eight channels' volts, then the
// channels that played.
const char* const Recording::kHeader = "ms,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,actions\n";

Recording::~Recording() { Close(); }

std::string Recording::Row(const actions::Reading& reading) {
    std::string row =
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(reading.sinceRun).count());
    for (float volts : reading.volts) {
        row += ',';
        AppendVolts(row, volts);
    }
    row += ',';
    bool first = true;
    // The channels that played share one field, separated by spaces. A reading on which channels 2
    // and 5 played ends with ",2 5"; one on which none played ends with a lone comma.
    for (int ch = 1; ch <= 8; ++ch) {
        if (!reading.playedBy(ch)) continue;
        if (!first) row += ' ';
        row += std::to_string(ch);
        first = false;
    }
    row += '\n';
    return row;
}

bool CreateRecordingFile(const std::string& path, RecordingFile& made, std::string& error) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // A path that cannot be made absolute is used as given.
    made.path = ec ? path : absolute.string();
    // Binary: the same bytes on every system, which replay reads either way.
    std::string why;
    made.file.reset(OpenForRecording(made.path, made.replaced, why));
    if (made.file &&
        (std::fputs(Recording::kHeader, made.file.get()) < 0 || std::fflush(made.file.get()) != 0))
        why = Reason(errno);
    // Any failure, from the open or from the header, closes the file, so no part-made recording
    // goes on.
    if (!why.empty()) {
        error = "cannot record to " + made.path + ": " + why;
        made.file.reset();
        return false;
    }
    return true;
}

bool Recording::Start(const std::string& path, std::string& error, bool* replaced) {
    // The running recording ends first, so a failed start leaves nothing recording.
    Stop();
    RecordingFile made;
    if (!CreateRecordingFile(path, made, error)) return false;
    if (replaced) *replaced = made.replaced;
    Continue(std::move(made));
    return true;
}

void Recording::Continue(RecordingFile made) {
    // Continue can be given a file made without Start, so any recording under way ends here before
    // file_ is replaced.
    Stop();
    file_ = made.file.release();
    path_ = made.path;
    listenId_ = feed_.Listen([this](const actions::Reading& r) { Write(r); });
    line_.Set(StatusLine::Topic::Recording,
              "Recording to " + std::filesystem::path(path_).filename().string());
}

void Recording::Stop() {
    if (!file_) return;
    Close();
    line_.Set(StatusLine::Topic::Recording, "");
    if (ended_) ended_();
}

// Close touches neither the line nor the ended callback; the destructor uses it alone.
void Recording::Close() {
    if (listenId_) feed_.Unlisten(listenId_);
    listenId_ = 0;
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void Recording::Write(const actions::Reading& reading) {
    if (!file_) return;
    const std::string row = Row(reading);
    // Each row on its way at once: a crash loses at most the one being written.
    errno = 0;
    // errno was cleared before the write, so a failure that sets none is reported as EIO.
    if (std::fwrite(row.data(), 1, row.size(), file_) != row.size() || std::fflush(file_) != 0) {
        Fail(Reason(errno ? errno : EIO));
        return;
    }
    // A file whose folder is removed still takes writes, into nothing.
    std::error_code ec;
    if (!std::filesystem::exists(path_, ec)) Fail("the file or its folder was removed");
}

void Recording::Fail(const std::string& why) {
    const std::string message = "recording to " + path_ + " stopped: " + why + "; the rows before are kept";
    platform::report(message);
    Close();
    line_.Fault(StatusLine::Topic::Recording, "Recording stopped: " + why);
    if (ended_) ended_();
}

}  // namespace app
