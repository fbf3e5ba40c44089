// The poll cycle's shared state.
#pragma once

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
