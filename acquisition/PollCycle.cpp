/*
 * Turns a module reply into eight voltages in the shared g_fVolts, formats one channel's reading
 * for display, and types a channel's key as a one-character sequence; the dialog's timer handler
 * calls these steps in turn.
 */
#include "acquisition/PollCycle.h"

#include "keys/KeySequence.h"

#include <cstdio>

float g_fVolts[8] = {};

namespace {
constexpr const char* kChannelFormats[8] = {"1: %02.1f", "2: %02.1f", "3: %02.1f", "4: %02.1f",
                                            "5: %02.1f", "6: %02.1f", "7: %02.1f", "8: %02.1f"};
}

void DecodeReading(const unsigned char* reply) {
    for (int i = 0; i < 8; ++i) {
        // Channel i takes bytes 2i and 2i+1, high byte first: bytes 0x01, 0xFF give 511, which
        // RawToVolts makes about 2.50 V.
        const unsigned raw = static_cast<unsigned>(reply[2 * i]) * 256U + reply[2 * i + 1];
        g_fVolts[i] = RawToVolts(raw);
    }
}

std::string ChannelText(int channel, float volts) {
    char text[64];
    // The channel must be 1..8, since it indexes the eight formats after subtracting one.
    std::snprintf(text, sizeof text, kChannelFormats[channel - 1], static_cast<double>(volts));
    return text;
}

void PlayChannelKey(int keyCode) {
    const char script[2] = {static_cast<char>(keyCode & 0xFF), '\0'};
    CKeySequence sequence(script);
    sequence.SetUseTarget(false);
    sequence.SetCaseSensitive(false);
    sequence.SetExactTitle(false);
    sequence.SetKeyDelay(true, 10);
    sequence.SetAutoActivate(true, 0);  // no effect while the gate is off
    sequence.SetTargetClass(nullptr);
    sequence.SetTargetTitle(nullptr);
    sequence.Send();
}
