// Every reading written to a CSV file as it comes, in the form that
// --device=replay:FILE plays back. A write that fails (a full disk, the file's
// folder removed) ends the recording with one message; polling goes on.
#pragma once

#include "actions/ReadingFeed.h"

#include <cstdio>
#include <functional>
#include <string>

namespace app {

class Recording {
public:
    Recording() = default;
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Ends any recording under way, then writes the header to `path`
    // (replacing a regular file there, and telling `replaced` whether it
    // held anything). Whatever else is there (a FIFO, a device, a folder) is
    // refused. False, with the reason, when it cannot.
    bool Start(const std::string& path, std::string& error, bool* replaced = nullptr);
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

    std::FILE* file_ = nullptr;
    std::string path_;
    int listenId_ = 0;
    std::function<void()> ended_;
};

// The program's one recording (--record and the window's menu share it).
Recording& Recorder();

}  // namespace app
