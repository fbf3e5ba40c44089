// The poll cycle running with rules from a settings file: a reading of
// channel 1 at a time, and what it typed in short.
#pragma once

#include "platform/sim/ModuleSources.h"
#include "tests/ShortTrace.h"
#include "tests/acquisition/AcquisitionFixture.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

class ChannelRunTest : public AcquisitionTest {
protected:
    // `settings` ("KEY=VALUE\n" each) in the file, the dialog up and Run on.
    void start(const std::string& settings) {
        writeSettings("[MyQYRZTKEmuAp]\n" + settings);
        host.Create(dlg);
        dlg.ClickRadio(IDC_RUN);
        takeTrace();
    }
    // One reading of channel 1; what it typed, in short.
    std::string reading(std::uint16_t raw) {
        module.setRaw(only(1, raw));
        runMs(1000);
        return tracetest::Short(takeTrace());
    }
    // A replay file of `rows` ("ms,ch1,ch2...", channels left out at 0 V),
    // one row per poll tick `tickMs` apart; what each row typed, in short.
    std::vector<std::string> replay(const std::vector<std::string>& rows, int tickMs = 1000) {
        std::string text = "ms,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8\n";
        for (std::string row : rows) {
            while (std::count(row.begin(), row.end(), ',') < 8) row += ",0";
            text += row + "\n";
        }
        const std::string path = (dir_ / "replay.csv").string();
        testsupport::WriteBytes(path, text);
        std::string why;
        const auto source = sim::ReplaySource::Load(path, why);
        if (!source) {
            ADD_FAILURE() << why;
            return {};
        }
        module.setSource(*source);
        module.setRecordedAt([times = *source] { return times.lastTime(); });
        std::vector<std::string> typed;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            runMs(tickMs);
            typed.push_back(tracetest::Short(takeTrace()));
        }
        return typed;
    }
};
