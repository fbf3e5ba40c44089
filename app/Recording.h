// Every reading written to a CSV file as it comes, in the form that
// --device=replay:FILE plays back. A write that fails (a full disk, the file's
// folder removed) ends the recording with one message; polling goes on.
#pragma once

#include "actions/ReadingFeed.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace app {

class StatusLine;

// A file made and headed for recording that nothing writes to yet: the
// launcher's --record makes it before the window, so that a path it cannot
// use ends the program, and the dialog's recording goes on with it.
struct RecordingFile {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, &std::fclose};
    std::string path;       // absolute
    bool replaced = false;  // a regular file that held something was emptied
};

// Writes the header to `path` (replacing a regular file there); whatever else
// is there (a FIFO, a device, a folder) is refused. False, with the reason,
// when it cannot.
bool CreateRecordingFile(const std::string& path, RecordingFile& made, std::string& error);

// The main dialog owns one, on its reading feed and status line.
class Recording {
public:
    Recording(actions::ReadingFeed& feed, StatusLine& line) : feed_(feed), line_(line) {}
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Ends any recording under way, then writes the header to `path`
    // (replacing a regular file there, and telling `replaced` whether it
    // held anything). Whatever else is there (a FIFO, a device, a folder) is
    // refused. False, with the reason, when it cannot.
    bool Start(const std::string& path, std::string& error, bool* replaced = nullptr);
    // Ends any recording under way and records to a file made beforehand.
    void Continue(RecordingFile made);
    void Stop();
    bool active() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }

    // Told when the recording ends, by Stop or by a failed write.
    void OnEnded(std::function<void()> listener) { ended_ = std::move(listener); }

    static const char* const kHeader;
    // One row: ms since Run, eight volts with three decimals, the channels that played.
    static std::string Row(const actions::Reading& reading);

private:
    void Write(const actions::Reading& reading);
    void Fail(const std::string& why);
    void Close();

    actions::ReadingFeed& feed_;
    StatusLine& line_;
    std::FILE* file_ = nullptr;
    std::string path_;
    int listenId_ = 0;
    std::function<void()> ended_;
};

}  // namespace app
