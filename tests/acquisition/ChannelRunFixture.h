// The poll cycle running with rules from a settings file: a reading of
// channel 1 at a time, and what it typed in short.
#pragma once

#include "tests/ShortTrace.h"
#include "tests/acquisition/AcquisitionFixture.h"

#include <cstdint>
#include <string>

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
};
