/*
 * Reads the pause channel setting; a missing value or one outside 1..8 gives 0.
 */
#include "actions/PauseChannel.h"

#include "acquisition/Settings.h"

namespace actions {

int ReadPauseChannel() {
    const int channel = ReadSetting(kPauseChannelKey, 0);
    return channel >= 1 && channel <= 8 ? channel : 0;
}

}  // namespace actions
