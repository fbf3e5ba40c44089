// The replay file reader on any text. A refusal names a line of the text;
// what it accepts, recorded again as the recorder writes rows (through the
// poll cycle's volts), replays to the same raw values.
#include "acquisition/PollCycle.h"
#include "actions/ReadingFeed.h"
#include "app/Recording.h"
#include "platform/sim/ModuleSources.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_replay: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto rows = sim::ParseReplay(text, error);
    if (!rows) {
        unsigned line = 0;
        if (std::sscanf(error.c_str(), "line %u: ", &line) != 1 || line == 0) Fail("a refusal names no line");
        if (line > static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1)
            Fail("a refusal names a line beyond the text");
        return 0;
    }
    if (!error.empty()) Fail("accepted with an error");
    if (rows->size() > static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')))
        Fail("more rows than lines");

    std::string recorded = app::Recording::kHeader;
    for (const sim::Reading& raw : *rows) {
        actions::Reading reading;
        for (std::size_t ch = 0; ch < 8; ++ch) reading.volts[ch] = RawToVolts(raw[ch]);
        recorded += app::Recording::Row(reading);
    }
    const auto again = sim::ParseReplay(recorded, error);
    if (!again) {
        std::fprintf(stderr, "%s\n", error.c_str());
        Fail("a recording of accepted rows is refused");
    }
    if (*again != *rows) Fail("a recording of accepted rows replays other values");
    return 0;
}
