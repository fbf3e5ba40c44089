#include "app/FirstStart.h"

#include "acquisition/Settings.h"
#include "app/StatusLine.h"

namespace app {

bool WriteFirstStartSettings() {
    bool written = true;
    for (int channel = 1; channel <= 8; ++channel) {
        written = WriteSetting(DirectionKey(channel), 1) && written;
        written = WriteSetting(VoltsKey(channel), 0) && written;
    }
    if (written) Status().Set(StatusLine::Topic::Setup, kFirstStartText);
    return written;
}

}  // namespace app
