/*
 * Writes direction 1 and volts 0 for channels 1 to 8. Every write is tried, and the result is
 * false if any of them failed.
 */
#include "app/FirstStart.h"

#include "acquisition/Settings.h"

namespace app {

bool WriteFirstStartSettings() {
    bool written = true;
    for (int channel = 1; channel <= 8; ++channel) {
        written = WriteSetting(DirectionKey(channel), 1) && written;
        written = WriteSetting(VoltsKey(channel), 0) && written;
    }
    return written;
}

}  // namespace app
