// The eight-channel input module and the driver in front of it, simulated:
// it answers the presence query and the read command as the module does and
// fails, on request, the ways real hardware fails. Replies become visible to
// the queue count only once their latency has passed on platform::clock(), so
// a virtual clock gives exact, repeatable timing. What it cannot do: block in
// FT_Read waiting for bytes (it returns what is there), or simulate several
// modules with the same description.
#pragma once

#include "platform/DeviceDriver.h"
#include "platform/sim/Trace.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sim {

using Reading = std::array<std::uint16_t, 8>;

// Asked at every read command; no value means the module sends no reply.
using ReadingSource = std::function<std::optional<Reading>()>;

enum class PresenceFault {
    None,
    WrongByte,  // answers one byte that is not "Q"
    TwoBytes,   // answers "QQ"
    NoAnswer,
    Late,  // "Q", but only after the link's 50 ms wait
};

enum class ReplyFault {
    None,
    Late,   // all 16 bytes, after the 50 ms wait
    Short,  // the first 15 bytes only
    Long,   // the 16 bytes and one more
    NoAnswer,
};

enum class FaultRepeat { Once, Always };

class SimulatedModule : public platform::DeviceDriver {
public:
    using duration = std::chrono::nanoseconds;
    static constexpr const char* kDescription = "QYR-ZTK";
    static constexpr std::uint8_t kPresenceQuery = 0x27;
    static constexpr std::uint8_t kPresenceAnswer = 0x51;
    static constexpr std::array<std::uint8_t, 9> kReadCommand = {0x5C, 0x5A, 0x58, 0x43, 0x56,
                                                                 0x42, 0x4E, 0x4D, 0x2C};

    // With a trace, every driver call is also written there ("FT_Write 9"),
    // between the keyboard's and the clock's lines.
    explicit SimulatedModule(Trace* trace = nullptr) : trace_(trace) {}

    // ---- what the module measures --------------------------------------
    void setRaw(const Reading& raw);
    void setSource(ReadingSource source);
    // The recorded time of the reading last sent, for a replay; setRaw and
    // setSource take it away.
    void setRecordedAt(std::function<std::optional<duration>()> recordedAt);

    // ---- how the module and the bus behave -----------------------------
    void setLatency(duration latency);  // time from a request to its answer; default 0
    void setLateBy(duration late);      // how long a late answer takes; default 100 ms
    // Every answer also waits out the chip's latency timer (FT_SetLatencyTimer,
    // 16 ms until set), as the FTDI chip holds a short reply until it runs out.
    void setChipTimer(bool on);
    void setPresenceFault(PresenceFault fault, FaultRepeat repeat = FaultRepeat::Always);
    void setReplyFault(ReplyFault fault, FaultRepeat repeat = FaultRepeat::Always);
    // Other FTDI devices on the bus, which count in the listing but are not the module.
    void setOtherDevices(int count);
    void setModulePresent(bool present);  // false: no module at all from the start
    void setListingFails(bool fails);
    // A refused FT_OpenEx normally leaves the caller's handle untouched; some
    // drivers clear it, which the link must survive too.
    void setRefusedOpenClearsHandle(bool clears);

    // The cable is pulled while the module may be open: calls on its handle
    // fail until it is closed, and what was queued is gone.
    void unplug();
    void replug();

    // ---- what tests look at --------------------------------------------
    std::vector<std::string> calls() const;
    void clearCalls();
    int opens() const;
    int closes() const;
    bool isOpen() const;
    int presenceQueries() const;
    int readCommands() const;
    // Received bytes waiting, in flight ones included.
    size_t bytesPending() const;
    FT_HANDLE handle() const;

    // ---- the driver ----------------------------------------------------
    FT_STATUS FT_ListDevices(void* arg1, void* arg2, DWORD flags) override;
    FT_STATUS FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* handle) override;
    FT_STATUS FT_Purge(FT_HANDLE handle, DWORD mask) override;
    FT_STATUS FT_SetTimeouts(FT_HANDLE handle, DWORD readTimeout, DWORD writeTimeout) override;
    FT_STATUS FT_SetBaudRate(FT_HANDLE handle, DWORD baudRate) override;
    FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, DWORD bytesToWrite, DWORD* bytesWritten) override;
    FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes) override;
    FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesReturned) override;
    FT_STATUS FT_Close(FT_HANDLE handle) override;
    FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, BYTE timerMs) override;
    // Moves the clock on to the moment the bytes are there, or to the deadline.
    FT_STATUS WaitForQueue(FT_HANDLE handle, DWORD bytes, DWORD timeoutMs) override;
    std::optional<duration> RecordedAt() override;
    int latencyTimer() const;

private:
    struct Chunk {
        duration visibleAt;
        std::vector<std::uint8_t> bytes;
    };

    void log(const std::string& text);
    // FT_OK for the open handle, FT_IO_ERROR for one whose module was
    // unplugged, FT_INVALID_HANDLE for anything else.
    FT_STATUS check(FT_HANDLE handle) const;
    duration now() const;
    void answer(std::vector<std::uint8_t> bytes, bool late);
    size_t visibleBytes(duration at) const;
    void answerPresence();
    void answerRead();

    mutable std::mutex mutex_;
    Trace* trace_;
    std::vector<std::string> calls_;
    Reading raw_{};
    ReadingSource source_;
    std::function<std::optional<duration>()> recordedAt_;
    duration latency_{0};
    duration lateBy_{std::chrono::milliseconds(100)};
    PresenceFault presenceFault_ = PresenceFault::None;
    FaultRepeat presenceRepeat_ = FaultRepeat::Always;
    ReplyFault replyFault_ = ReplyFault::None;
    FaultRepeat replyRepeat_ = FaultRepeat::Always;
    int otherDevices_ = 0;
    bool present_ = true;
    bool listingFails_ = false;
    bool refusedOpenClears_ = false;

    FT_HANDLE open_ = nullptr;
    std::set<FT_HANDLE> unplugged_;  // handles the application still holds
    std::uintptr_t nextHandle_ = 0x5100;
    std::vector<Chunk> queue_;
    int opens_ = 0;
    int closes_ = 0;
    int presenceQueries_ = 0;
    int readCommands_ = 0;
    int latencyTimer_ = 16;  // the chip's own default
    bool chipTimer_ = false;
};

}  // namespace sim
