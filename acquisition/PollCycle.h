// The poll cycle's shared state and the steps of one tick that need no
// dialog: decoding a reply, the reading texts and typing a channel's key.
// The dialog's timer handler runs them in order.
#pragma once

#include <string>

// Volts of the latest tick that read the module, channel 1 first.
extern float g_fVolts[8];

// raw x 5/1023, formed in double and stored in single precision.
inline float RawToVolts(unsigned raw) { return static_cast<float>(raw * 0.004887585532746823); }

// Whether a channel's rule fires: direction 0 above, any other value below;
// equality never fires.
inline bool RuleFires(int direction, int threshold, float volts) {
    const double v = volts;  // exact comparison, whatever the threshold's size
    return direction == 0 ? v > threshold : v < threshold;
}

// The 16-byte reply's eight big-endian values, as volts, into g_fVolts.
void DecodeReading(const unsigned char* reply);

// "1: %02.1f" .. "8: %02.1f" for channel 1..8.
std::string ChannelText(int channel, float volts);

// A one-character sequence of the key code's low byte (0: the empty
// script), with a 10 ms key delay and the target gate off, played and gone.
void PlayChannelKey(int keyCode);
