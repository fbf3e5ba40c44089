/*
 * Simulates the input module behind the driver interface. Test code sets readings, latency and
 * faults through the setters, and the application drives it through the FT_* calls. A write of the
 * presence query or the read command builds a reply in answerPresence or answerRead. answer() then
 * puts that reply on queue_, stamped with the time it becomes visible. FT_GetQueueStatus and
 * FT_Read see only chunks whose stamp has passed on platform::clock(), and WaitForQueue moves that
 * clock on. Public calls take mutex_ (setModulePresent does so through unplug or replug), so the
 * private helpers assume it is already held; only one handle is open at a time.
 */
#include "platform/sim/SimulatedModule.h"

#include "platform/Clock.h"
#include "platform/Services.h"

#include <algorithm>
#include <cstring>

namespace sim {

using Lock = std::lock_guard<std::mutex>;

// A fixed reading drops any source and replay time, so the next read command replies with exactly
// this value.
void SimulatedModule::setRaw(const Reading& raw) {
    Lock lock(mutex_);
    raw_ = raw;
    source_ = nullptr;
    recordedAt_ = nullptr;
}

// Clears the replay time as well, so setRecordedAt has to come after setSource, not before it.
void SimulatedModule::setSource(ReadingSource source) {
    Lock lock(mutex_);
    source_ = std::move(source);
    recordedAt_ = nullptr;
}

void SimulatedModule::setRecordedAt(std::function<std::optional<duration>()> recordedAt) {
    Lock lock(mutex_);
    recordedAt_ = std::move(recordedAt);
}

// The replay's function runs while mutex_ is held, so it must not call back into this module;
// std::mutex is not recursive and the call would block.
std::optional<SimulatedModule::duration> SimulatedModule::RecordedAt() {
    Lock lock(mutex_);
    return recordedAt_ ? recordedAt_() : std::nullopt;
}

void SimulatedModule::setLatency(duration latency) {
    Lock lock(mutex_);
    latency_ = latency;
}

void SimulatedModule::setLateBy(duration late) {
    Lock lock(mutex_);
    lateBy_ = late;
}

void SimulatedModule::setChipTimer(bool on) {
    Lock lock(mutex_);
    chipTimer_ = on;
}

void SimulatedModule::setPresenceFault(PresenceFault fault, FaultRepeat repeat) {
    Lock lock(mutex_);
    presenceFault_ = fault;
    presenceRepeat_ = repeat;
}

void SimulatedModule::setReplyFault(ReplyFault fault, FaultRepeat repeat) {
    Lock lock(mutex_);
    replyFault_ = fault;
    replyRepeat_ = repeat;
}

// Negative counts become zero. The listing therefore never reports fewer devices than the module
// itself adds.
void SimulatedModule::setOtherDevices(int count) {
    Lock lock(mutex_);
    otherDevices_ = std::max(0, count);
}

// false unplugs: an open handle moves to unplugged_ and the queue is emptied. true only marks the
// module present again and opens nothing.
void SimulatedModule::setModulePresent(bool present) {
    if (!present) {
        unplug();
        return;
    }
    replug();
}

void SimulatedModule::setListingFails(bool fails) {
    Lock lock(mutex_);
    listingFails_ = fails;
}

void SimulatedModule::setRefusedOpenClearsHandle(bool clears) {
    Lock lock(mutex_);
    refusedOpenClears_ = clears;
}

// The handle kept in unplugged_ makes later calls on it return FT_IO_ERROR rather than
// FT_INVALID_HANDLE, and FT_Close can still retire it. Answers still in flight are lost with the
// queue.
void SimulatedModule::unplug() {
    Lock lock(mutex_);
    present_ = false;
    if (open_) unplugged_.insert(open_);
    open_ = nullptr;
    queue_.clear();
}

// Handles in unplugged_ stay there until closed; the application must call FT_OpenEx again to get
// a new handle.
void SimulatedModule::replug() {
    Lock lock(mutex_);
    present_ = true;
}

std::vector<std::string> SimulatedModule::calls() const {
    Lock lock(mutex_);
    return calls_;
}

void SimulatedModule::clearCalls() {
    Lock lock(mutex_);
    calls_.clear();
}

int SimulatedModule::opens() const {
    Lock lock(mutex_);
    return opens_;
}

int SimulatedModule::closes() const {
    Lock lock(mutex_);
    return closes_;
}

bool SimulatedModule::isOpen() const {
    Lock lock(mutex_);
    return open_ != nullptr;
}

int SimulatedModule::presenceQueries() const {
    Lock lock(mutex_);
    return presenceQueries_;
}

int SimulatedModule::readCommands() const {
    Lock lock(mutex_);
    return readCommands_;
}

// Counts every queued chunk whatever its visibleAt, unlike FT_GetQueueStatus, which counts only
// chunks already visible.
size_t SimulatedModule::bytesPending() const {
    Lock lock(mutex_);
    size_t n = 0;
    for (const Chunk& c : queue_) n += c.bytes.size();
    return n;
}

FT_HANDLE SimulatedModule::handle() const {
    Lock lock(mutex_);
    return open_;
}

// calls_ gets every line for tests, while the trace gets the same line only when one was given.
void SimulatedModule::log(const std::string& text) {
    calls_.push_back(text);
    if (trace_) trace_->line(text);
}

// A null handle is invalid even when nothing is open, although open_ is then null too.
FT_STATUS SimulatedModule::check(FT_HANDLE handle) const {
    if (handle != nullptr && handle == open_) return FT_OK;
    if (handle != nullptr && unplugged_.count(handle)) return FT_IO_ERROR;
    return FT_INVALID_HANDLE;
}

SimulatedModule::duration SimulatedModule::now() const {
    // Without a clock service every answer is there at once.
    if (!platform::hasService<platform::Clock>()) return duration::zero();
    return platform::clock().now();
}

// Example: with latency 2 ms, lateBy 100 ms and the chip timer on at 16 ms, a late answer becomes
// visible at now + max(2, 100) + 16 = now + 116 ms, and an on-time one at now + 18 ms.
void SimulatedModule::answer(std::vector<std::uint8_t> bytes, bool late) {
    if (bytes.empty()) return;
    duration at = now() + (late ? std::max(latency_, lateBy_) : latency_);
    if (chipTimer_) at += std::chrono::milliseconds(latencyTimer_);
    // The module answers one request after the other over one line, so an
    // answer never overtakes the one before it.
    if (!queue_.empty()) at = std::max(at, queue_.back().visibleAt);
    queue_.push_back({at, std::move(bytes)});
}

// Stops at the first chunk that is not yet visible. answer() keeps visibleAt non-decreasing, so no
// later chunk could be visible either.
size_t SimulatedModule::visibleBytes(duration at) const {
    size_t n = 0;
    for (const Chunk& c : queue_) {
        if (c.visibleAt > at) break;
        n += c.bytes.size();
    }
    return n;
}

// A Once fault is cleared before it is acted on: only the next query suffers it. NoAnswer queues
// nothing, but the query is still counted.
void SimulatedModule::answerPresence() {
    ++presenceQueries_;
    PresenceFault fault = presenceFault_;
    if (presenceRepeat_ == FaultRepeat::Once) presenceFault_ = PresenceFault::None;
    switch (fault) {
        case PresenceFault::None: answer({kPresenceAnswer}, false); break;
        case PresenceFault::WrongByte: answer({'q'}, false); break;
        case PresenceFault::TwoBytes: answer({kPresenceAnswer, kPresenceAnswer}, false); break;
        case PresenceFault::NoAnswer: break;
        case PresenceFault::Late: answer({kPresenceAnswer}, true); break;
    }
}

// A source overrides the fixed reading and may yield nothing. That case is noted in calls_ only,
// and a Once reply fault then stays pending. Each value goes high byte first, so 0x1234 sends 0x12
// then 0x34, 16 bytes in all.
void SimulatedModule::answerRead() {
    ++readCommands_;
    std::optional<Reading> reading = raw_;
    if (source_) reading = source_();
    if (!reading) {
        calls_.push_back("(no reading, no reply)");
        return;
    }
    std::vector<std::uint8_t> reply;
    for (std::uint16_t value : *reading) {
        reply.push_back(static_cast<std::uint8_t>(value >> 8));
        reply.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    ReplyFault fault = replyFault_;
    if (replyRepeat_ == FaultRepeat::Once) replyFault_ = ReplyFault::None;
    switch (fault) {
        case ReplyFault::None: answer(std::move(reply), false); break;
        case ReplyFault::Late: answer(std::move(reply), true); break;
        case ReplyFault::Short:
            reply.pop_back();
            answer(std::move(reply), false);
            break;
        case ReplyFault::Long:
            reply.push_back(0x0A);
            answer(std::move(reply), false);
            break;
        case ReplyFault::NoAnswer: break;
    }
}

// Only the count form is served. The result is the other devices plus one if the module is
// present, so 2 others plus a present module gives 3.
FT_STATUS SimulatedModule::FT_ListDevices(void* arg1, void*, DWORD flags) {
    Lock lock(mutex_);
    log("FT_ListDevices");
    if (!(flags & FT_LIST_NUMBER_ONLY) || arg1 == nullptr) return FT_INVALID_PARAMETER;
    if (listingFails_) return FT_OTHER_ERROR;
    *static_cast<DWORD*>(arg1) = static_cast<DWORD>(otherDevices_ + (present_ ? 1 : 0));
    return FT_OK;
}

// Only an open by description matching kDescription succeeds, and only while the module is
// present. Each success takes a fresh value (0x5100, then 0x5110, and so on), so the new handle
// differs from any handle closed or unplugged earlier.
FT_STATUS SimulatedModule::FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* handle) {
    Lock lock(mutex_);
    const char* description = static_cast<const char*>(arg);
    log(std::string("FT_OpenEx ") + (description ? description : "(null)"));
    if (handle == nullptr || description == nullptr || flags != FT_OPEN_BY_DESCRIPTION) {
        return FT_INVALID_PARAMETER;
    }
    FT_STATUS status = FT_OK;
    if (!present_ || std::strcmp(description, kDescription) != 0) {
        status = FT_DEVICE_NOT_FOUND;
    } else if (open_ != nullptr) {
        status = FT_DEVICE_NOT_OPENED;  // the driver gives a device to one opener at a time
    }
    if (status != FT_OK) {
        if (refusedOpenClears_) *handle = nullptr;
        return status;
    }
    open_ = reinterpret_cast<FT_HANDLE>(nextHandle_);
    nextHandle_ += 0x10;
    *handle = open_;
    ++opens_;
    return FT_OK;
}

FT_STATUS SimulatedModule::FT_Purge(FT_HANDLE handle, DWORD mask) {
    Lock lock(mutex_);
    log("FT_Purge " + std::to_string(mask));
    if (FT_STATUS s = check(handle)) return s;
    // Mask bits other than FT_PURGE_RX are accepted and do nothing.
    if (mask & FT_PURGE_RX) {
        // What has arrived is dropped; an answer still on its way arrives later.
        duration at = now();
        std::erase_if(queue_, [at](const Chunk& c) { return c.visibleAt <= at; });
    }
    return FT_OK;
}

FT_STATUS SimulatedModule::FT_SetTimeouts(FT_HANDLE handle, DWORD readTimeout, DWORD writeTimeout) {
    Lock lock(mutex_);
    log("FT_SetTimeouts " + std::to_string(readTimeout) + " " + std::to_string(writeTimeout));
    return check(handle);
}

FT_STATUS SimulatedModule::FT_SetBaudRate(FT_HANDLE handle, DWORD baudRate) {
    Lock lock(mutex_);
    log("FT_SetBaudRate " + std::to_string(baudRate));
    return check(handle);
}

// The log holds the requested count even if the call then fails. Only a write that is exactly the
// one query byte, or exactly the nine-byte command, triggers a reply; both are reported as fully
// written.
FT_STATUS SimulatedModule::FT_Write(FT_HANDLE handle, void* buffer, DWORD bytesToWrite, DWORD* bytesWritten) {
    Lock lock(mutex_);
    log("FT_Write " + std::to_string(bytesToWrite));
    if (FT_STATUS s = check(handle)) return s;
    if (bytesWritten == nullptr || (buffer == nullptr && bytesToWrite > 0)) return FT_INVALID_PARAMETER;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    *bytesWritten = bytesToWrite;
    if (bytesToWrite == 1 && bytes[0] == kPresenceQuery) {
        answerPresence();
    } else if (bytesToWrite == kReadCommand.size() &&
               std::equal(kReadCommand.begin(), kReadCommand.end(), bytes)) {
        answerRead();
    }
    // The firmware ignores anything else.
    return FT_OK;
}

// Counts only chunks visible at the clock's current time, so on a virtual clock this stays 0 until
// the clock passes the reply's visibleAt.
FT_STATUS SimulatedModule::FT_GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes) {
    Lock lock(mutex_);
    log("FT_GetQueueStatus");
    if (FT_STATUS s = check(handle)) return s;
    if (rxBytes == nullptr) return FT_INVALID_PARAMETER;
    *rxBytes = static_cast<DWORD>(visibleBytes(now()));
    return FT_OK;
}

// Copies visible chunks from the front of the queue and splits a chunk when the buffer runs out.
// Example: a 10-byte read of one visible 16-byte reply returns 10 bytes and leaves 6 at the front.
FT_STATUS SimulatedModule::FT_Read(FT_HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesReturned) {
    Lock lock(mutex_);
    log("FT_Read " + std::to_string(bytesToRead));
    if (FT_STATUS s = check(handle)) return s;
    if (bytesReturned == nullptr || (buffer == nullptr && bytesToRead > 0)) return FT_INVALID_PARAMETER;
    auto* out = static_cast<std::uint8_t*>(buffer);
    duration at = now();
    DWORD done = 0;
    while (done < bytesToRead && !queue_.empty() && queue_.front().visibleAt <= at) {
        std::vector<std::uint8_t>& front = queue_.front().bytes;
        size_t take = std::min<size_t>(front.size(), bytesToRead - done);
        std::memcpy(out + done, front.data(), take);
        done += static_cast<DWORD>(take);
        front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(take));
        if (front.empty()) queue_.erase(queue_.begin());
    }
    // Fewer bytes than asked is what the driver gives when its read timeout ends.
    *bytesReturned = done;
    return FT_OK;
}

// A handle retired by unplug is closed first, without touching open_, which may hold a newer
// handle. Otherwise the open handle is closed and its pending answers are dropped; both paths
// count in closes_.
FT_STATUS SimulatedModule::FT_Close(FT_HANDLE handle) {
    Lock lock(mutex_);
    log("FT_Close");
    if (handle != nullptr && unplugged_.erase(handle)) {
        ++closes_;
        return FT_OK;
    }
    if (FT_STATUS s = check(handle)) return s;
    open_ = nullptr;
    queue_.clear();
    ++closes_;
    return FT_OK;
}

// Zero is refused. Any other value applies to answers queued afterwards, and only while the chip
// timer is on.
FT_STATUS SimulatedModule::FT_SetLatencyTimer(FT_HANDLE handle, BYTE timerMs) {
    Lock lock(mutex_);
    log("FT_SetLatencyTimer " + std::to_string(timerMs));
    if (FT_STATUS s = check(handle)) return s;
    if (timerMs == 0) return FT_INVALID_PARAMETER;
    latencyTimer_ = timerMs;
    return FT_OK;
}

int SimulatedModule::latencyTimer() const {
    Lock lock(mutex_);
    return latencyTimer_;
}

// Waits until the chunk where the queued bytes, visible or not, first reach `bytes` becomes
// visible, clamped between now and the deadline; short of that, it waits out the full timeout.
// With a 50 ms timeout, a reply due in 18 ms waits 18 ms and one due in 116 ms waits 50 ms.
FT_STATUS SimulatedModule::WaitForQueue(FT_HANDLE handle, DWORD bytes, DWORD timeoutMs) {
    duration until;
    {
        Lock lock(mutex_);
        log("WaitForQueue " + std::to_string(bytes) + " " + std::to_string(timeoutMs));
        if (FT_STATUS s = check(handle)) return s;
        const duration start = now();
        until = start + std::chrono::milliseconds(timeoutMs);
        size_t n = 0;
        for (const Chunk& c : queue_) {
            n += c.bytes.size();
            if (n >= bytes) {
                until = std::clamp(c.visibleAt, start, until);
                break;
            }
        }
    }
    // Outside the lock: a real clock really waits.
    if (platform::hasService<platform::Clock>()) platform::clock().waitUntil(until);
    return FT_OK;
}

}  // namespace sim
