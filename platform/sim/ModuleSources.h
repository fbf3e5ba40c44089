// What the simulated module measures when the launcher runs it: a built-in
// demonstration wave, or eight values read from a file at every read command.
#pragma once

#include "platform/Clock.h"
#include "platform/sim/SimulatedModule.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Each channel a slow sine of its own period (4 to 9 s) and phase, in raw
// 112..912, so every channel crosses 3 V (raw 614) now and then.
class Waveform {
public:
    explicit Waveform(platform::Clock& clock) : clock_(clock) {}
    std::optional<Reading> operator()() const { return at(clock_.now()); }
    static Reading at(platform::Clock::duration t);

private:
    platform::Clock& clock_;
};

// Eight whitespace-separated decimal values 0..65535, read anew at every read
// command so that a file edited while the program runs moves the readings. A
// file that cannot be read or does not hold exactly that gives no reading
// (the module then sends no reply) and says why in lastError(). Copies share
// their error, so the launcher can keep one to report through.
class FileSource {
public:
    explicit FileSource(std::string path);
    std::optional<Reading> operator()() const;
    const std::string& path() const { return path_; }
    // Empty after a good read; otherwise what was wrong with the file.
    std::string lastError() const;
    // How many reads failed so far.
    int failures() const;

private:
    struct State;
    std::string path_;
    std::shared_ptr<State> state_;
};

// Parses the file's text; on failure, the reason in `why`.
std::optional<Reading> ParseReading(const std::string& text, std::string& why);

// Recorded readings played back, one row per read command; after the last
// row the module answers no more, as an unplugged one. The file is CSV: a
// header that begins "ms,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8" (later columns are
// ignored), then rows of the time in ms and eight voltages with up to three
// decimals, each sent as the raw value that stands for it (volts x 1023 / 5,
// rounded). Replay goes at the poll rate; the time is for people and tools,
// and for the channels' times, which run on it.
// Copies share their place in the file.
class ReplaySource {
public:
    // The whole file, checked before anything is played; nothing, with the
    // reason naming the line in `why`, when it is not such a file.
    static std::optional<ReplaySource> Load(const std::string& path, std::string& why);
    std::optional<Reading> operator()() const;
    std::size_t rows() const;
    // The time column of the row last given; nothing before the first.
    std::optional<std::chrono::nanoseconds> lastTime() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The rows of a replay file's text; on failure, the reason with its line in `why`.
// `times`, when given, gets each row's time in microseconds.
std::optional<std::vector<Reading>> ParseReplay(const std::string& text, std::string& why,
                                                std::vector<long long>* times = nullptr);

}  // namespace sim
