// The device link and the poll cycle against a module whose every answer
// comes from the fuzzer: driver statuses, the device count, reply bytes and
// lengths, how late they arrive (on the virtual clock) and short reads. The
// fuzzer also clicks Run and Stop, lets time pass and reads directly.
// Checked: no driver call on a handle that is not open, no handle leaked or
// lost, FT_Read never asked for more than its buffer holds (the module fills
// all of it, so AddressSanitizer sees an overrun), a failed read leaves the
// caller's buffer untouched, a good one holds exactly the bytes read, Stop
// leaves no timer, and no key stays down.
#include "acquisition/DeviceLink.h"
#include "app/MainDialog.h"
#include "app/Resource.h"
#include "platform/Afx.h"
#include "platform/Profile.h"
#include "platform/Services.h"
#include "platform/headless/HeadlessHost.h"
#include "platform/sim/Clocks.h"
#include "platform/sim/TraceKeyboard.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Prints the reason and calls abort, so libFuzzer reports the current input as a crash.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_link: %s\n", what);
    std::abort();
}

// Implements platform::DeviceDriver so that every status, count and reply byte is drawn from the
// one FuzzedDataProvider; open_ tracks the handles it has granted and queue_ holds reply bytes
// stamped with the virtual-clock time they become readable.
class FuzzModule : public platform::DeviceDriver {
public:
    explicit FuzzModule(FuzzedDataProvider& in) : in_(in) {}

    // The status is drawn before the count, and the count is written even on failure, so a caller
    // that reads it anyway sees -1 (stored as 0xFFFFFFFF) up to 3.
    FT_STATUS FT_ListDevices(void* arg1, void*, DWORD flags) override {
        if (flags != FT_LIST_NUMBER_ONLY) Fail("listing without the number-only flag");
        const FT_STATUS s = status();
        *static_cast<DWORD*>(arg1) = static_cast<DWORD>(in_.ConsumeIntegralInRange<int>(-1, 3));
        return s;
    }
    FT_STATUS FT_OpenEx(void* arg, DWORD flags, FT_HANDLE* handle) override {
        if (flags != FT_OPEN_BY_DESCRIPTION || std::strcmp(static_cast<const char*>(arg), "QYR-ZTK") != 0)
            Fail("opened by something other than the description");
        // A module is opened once; some drivers grant a second handle anyway.
        const bool refuse = status() != FT_OK || (!open_.empty() && !in_.ConsumeBool());
        if (refuse) {
            // On refusal the out-parameter is nulled only sometimes and is otherwise left as the
            // caller had it.
            if (in_.ConsumeBool()) *handle = nullptr;
            return FT_DEVICE_NOT_OPENED;
        }
        *handle = reinterpret_cast<FT_HANDLE>(nextHandle_++);
        open_.insert(*handle);
        // A fresh open discards bytes still queued from an earlier handle.
        queue_.clear();
        return FT_OK;
    }
    FT_STATUS FT_Purge(FT_HANDLE handle, DWORD mask) override {
        check(handle);
        const FT_STATUS s = status();
        // Only a successful purge with the RX bit drops queued replies; a failed one leaves them
        // for the next read.
        if (s == FT_OK && (mask & FT_PURGE_RX)) queue_.clear();
        return s;
    }
    FT_STATUS FT_SetTimeouts(FT_HANDLE handle, DWORD, DWORD) override {
        check(handle);
        return status();
    }
    FT_STATUS FT_SetBaudRate(FT_HANDLE handle, DWORD) override {
        check(handle);
        return status();
    }
    FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, DWORD count, DWORD* written) override {
        check(handle);
        const FT_STATUS s = status();
        *written = s == FT_OK ? count : 0;
        // Only a single kPresenceQuery byte counts as the presence ping, which wants one byte
        // back; any other write wants kReplyLength.
        const bool presence = count == 1 && *static_cast<const std::uint8_t*>(buffer) == kPresenceQuery;
        const DWORD wanted = presence ? 1 : kReplyLength;
        std::vector<std::uint8_t> reply;
        switch (in_.ConsumeIntegralInRange(0, 4)) {
            case 0:  // the right answer
                reply = presence ? std::vector<std::uint8_t>{kPresenceAnswer}
                                 : in_.ConsumeBytes<std::uint8_t>(16);
                break;
            case 1: reply = in_.ConsumeBytes<std::uint8_t>(wanted); break;
            case 2: reply = in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange(0, 40)); break;
            case 3: break;  // silence
            default:        // the answer in two parts, the second one later
                // The first part is queued with its own delay of 0 to 80 ms; push() keeps the
                // second part from coming due before it.
                reply = in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange<DWORD>(0, wanted));
                push(reply, in_.ConsumeIntegralInRange(0, 80));
                reply = in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange<DWORD>(0, wanted));
                break;
        }
        // An empty reply queues nothing.
        push(reply, in_.ConsumeIntegralInRange(0, 120));
        return s;
    }
    FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, DWORD* rx) override {
        check(handle);
        const FT_STATUS s = status();
        *rx =
            s == FT_OK ? static_cast<DWORD>(visible()) : in_.ConsumeIntegral<DWORD>();  // garbage on failure
        return s;
    }
    FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* got) override {
        check(handle);
        // The fill comes before the status and covers count bytes even when nothing is read, so a
        // count larger than the caller's buffer overruns on every call.
        std::memset(buffer, 0xA5, count);  // the whole buffer, as a driver may
        const FT_STATUS s = status();
        // Cleared on every call, so after a failed read lastRead is empty.
        lastRead.clear();
        std::size_t n = std::min<std::size_t>(count, visible());
        // One draw in eight (a 0 out of 0..7) cuts the read short to any length up to n.
        if (in_.ConsumeIntegralInRange(0, 7) == 0)
            n = in_.ConsumeIntegralInRange<std::size_t>(0, n);  // short read
        // The short-read draw above is consumed even when the status fails, so the input stream
        // advances the same way either way.
        if (s != FT_OK) n = 0;
        // The loop never runs past the queue: push() keeps visibleAt non-decreasing, so the
        // visible chunks form a prefix of queue_ holding at least n bytes.
        while (lastRead.size() < n) {
            Chunk& front = queue_.front();
            const std::size_t take = std::min(n - lastRead.size(), front.bytes.size());
            lastRead.insert(lastRead.end(), front.bytes.begin(),
                            front.bytes.begin() + static_cast<long>(take));
            front.bytes.erase(front.bytes.begin(), front.bytes.begin() + static_cast<long>(take));
            if (front.bytes.empty()) queue_.erase(queue_.begin());
        }
        // Bytes of the buffer past n keep the 0xA5 fill.
        if (n) std::memcpy(buffer, lastRead.data(), n);
        *got = static_cast<DWORD>(n);
        // Reflects the status alone, so a successful zero-byte read also counts as ok.
        lastReadOk = s == FT_OK;
        return s;
    }
    FT_STATUS FT_Close(FT_HANDLE handle) override {
        check(handle);
        // The handle is forgotten even when the close reports failure, so CheckHandles expects the
        // link to drop it too.
        open_.erase(handle);
        return status();
    }

    const std::set<FT_HANDLE>& open() const { return open_; }
    // Public so the harness can compare what ReadChannels and PingDevice return with the bytes the
    // last FT_Read actually delivered.
    std::vector<std::uint8_t> lastRead;
    bool lastReadOk = false;

private:
    struct Chunk {
        std::chrono::nanoseconds visibleAt;
        std::vector<std::uint8_t> bytes;
    };

    FT_STATUS status() {
        // One byte picks the status: 0 to 223 (224 of 256 values) give FT_OK, 224 to 239 give
        // FT_IO_ERROR, and 240 to 255 give FT_OTHER_ERROR.
        const auto b = in_.ConsumeIntegral<std::uint8_t>();
        return b < 224 ? FT_OK : b < 240 ? FT_IO_ERROR : FT_OTHER_ERROR;
    }
    void check(FT_HANDLE handle) const {
        if (!open_.count(handle)) Fail("a driver call on a handle that is not open");
    }
    void push(const std::vector<std::uint8_t>& bytes, int delayMs) {
        if (bytes.empty()) return;
        // Bytes arrive in the order they were sent.
        auto at = platform::clock().now() + std::chrono::milliseconds(delayMs);
        // Clamping to the last chunk keeps arrival order; for example, a first part due at now+80
        // ms followed by a second part drawn for now+10 ms gets now+80 ms.
        if (!queue_.empty()) at = std::max(at, queue_.back().visibleAt);
        queue_.push_back({at, bytes});
    }
    std::size_t visible() const {
        // Only chunks whose time has come on the clock registered with the platform count.
        std::size_t n = 0;
        const auto now = platform::clock().now();
        for (const Chunk& c : queue_)
            if (c.visibleAt <= now) n += c.bytes.size();
        return n;
    }

    // This is a reference to the same provider the entry point draws from, so driver answers and
    // harness actions interleave on one byte stream.
    FuzzedDataProvider& in_;
    std::set<FT_HANDLE> open_;
    std::uintptr_t nextHandle_ = 0x100;
    std::vector<Chunk> queue_;
};

class CountingTrace : public sim::Trace {
public:
    // Lines are dropped; the harness checks the keyboard's recorded strokes instead.
    void line(const std::string&) override {}
};

// Settings from the fuzzer, kept in memory; writes land there too.
class FuzzProfile : public platform::Profile {
public:
    // Lookup is by key alone, ignoring section and file; negative values set by the harness reach
    // the caller as large unsigned numbers through the cast.
    UINT GetPrivateProfileIntA(const char*, const char* key, int defaultValue, const char*) override {
        const auto it = values.find(key);
        return static_cast<UINT>(it == values.end() ? defaultValue : it->second);
    }
    DWORD GetPrivateProfileStringA(const char*, const char*, const char* defaultValue, char* returned,
                                   DWORD size, const char*) override {
        // A null buffer or zero size writes nothing; otherwise the default is returned, cut to
        // size-1 characters and terminated.
        if (!returned || size == 0) return 0;
        const std::string value = defaultValue ? defaultValue : "";
        const std::size_t n = std::min<std::size_t>(value.size(), size - 1);
        value.copy(returned, n);
        returned[n] = '\0';
        return static_cast<DWORD>(n);
    }
    BOOL WritePrivateProfileStringA(const char*, const char* key, const char* value, const char*) override {
        // atoi turns non-numeric text into 0, which later integer reads then return.
        if (key && value) values[key] = std::atoi(value);
        return TRUE;
    }
    std::map<std::string, int> values;
};

void CheckHandles(const FuzzModule& module, const CMainDialog& dlg) {
    // An open link must match exactly one driver handle equal to g_hDevice, and a closed link must
    // match none, which catches both leaked and lost handles.
    if (dlg.m_deviceLink.IsOpen() ? module.open() != std::set<FT_HANDLE>{g_hDevice} : !module.open().empty())
        Fail("the link's handle and the driver's open handles disagree");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    CountingTrace trace;
    sim::TraceKeyboard keyboard(trace);
    sim::VirtualClock clock;
    FuzzModule module(in);
    FuzzProfile profile;
    headless::HeadlessHost host;
    // Each scope guard is declared after the object it registers, so it goes out of scope before
    // that object.
    platform::ScopedService<platform::Keyboard> s1(keyboard);
    platform::ScopedService<platform::Clock> s2(clock);
    platform::ScopedService<platform::DeviceDriver> s3(module);
    platform::ScopedService<platform::Profile> s4(profile);
    platform::ScopedService<platform::DialogHost> s5(host);

    const char* const names[] = {"HiLo", "Volts", "Key"};
    // Each of the 24 channel keys is set only when the fuzzer chooses, with values that include
    // negatives.
    for (int channel = 1; channel <= 8; ++channel)
        for (const char* name : names)
            if (in.ConsumeBool())
                profile.values["QYRZTKEmu" + std::string(name) + std::to_string(channel)] =
                    in.ConsumeIntegralInRange(-2, 300);
    if (in.ConsumeBool()) profile.values["QYRZTKEmuRate"] = in.ConsumeIntegralInRange(-2, 12);

    CWinApp app;
    app.m_pszProfileName = "fuzz.INI";
    {
        CMainDialog dlg;
        host.Create(dlg);
        CheckHandles(module, dlg);
        // The loop runs at most 32 steps and stops early when the input is used up.
        for (int step = 0; step < 32 && in.remaining_bytes() > 0; ++step) {
            switch (in.ConsumeIntegralInRange(0, 4)) {
                case 0: dlg.ClickRadio(IDC_RUN); break;
                case 1:
                    dlg.ClickRadio(IDC_STOP);
                    if (host.findTimer(dlg, POLL_TIMER_ID)) Fail("Stop left the poll timer running");
                    break;
                case 2: host.RunFor(std::chrono::milliseconds(in.ConsumeIntegralInRange(0, 3000))); break;
                case 3: {
                    unsigned char buffer[16];
                    // The 0x5A sentinel differs from the module's 0xA5 fill, so an untouched
                    // buffer can be told apart from one the driver wrote.
                    std::memset(buffer, 0x5A, sizeof buffer);
                    // lastRead holds only the final FT_Read, so a good reading passes only if a
                    // single read delivered all 16 bytes.
                    if (dlg.ReadChannels(buffer)) {
                        if (!module.lastReadOk || module.lastRead.size() != 16 ||
                            std::memcmp(buffer, module.lastRead.data(), 16) != 0)
                            Fail("a good reading is not the 16 bytes read");
                    } else {
                        for (unsigned char b : buffer)
                            if (b != 0x5A) Fail("a failed reading touched the buffer");
                    }
                    break;
                }
                default:
                    // A return of 0 from PingDevice counts as presence, which then needs a
                    // successful last read of exactly 'Q'.
                    if (dlg.PingDevice() == 0 &&
                        (!module.lastReadOk || module.lastRead != std::vector<std::uint8_t>{'Q'}))
                        Fail("presence without a Q read");
                    break;
            }
            CheckHandles(module, dlg);
        }
        host.Destroy(dlg);
        // The device is closed after Destroy, and the driver must then hold no handles.
        dlg.CloseDevice();
        if (!module.open().empty()) Fail("a handle left open after Stop");
    }
    std::bitset<256> held;
    // Each key's last recorded stroke decides whether it is still down.
    for (const sim::KeyStroke& s : keyboard.strokes) held[s.vk] = !(s.flags & KEYEVENTF_KEYUP);
    if (held.any()) Fail("a key is left down");
    return 0;
}
