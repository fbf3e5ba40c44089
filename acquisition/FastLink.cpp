#include "acquisition/FastLink.h"

#include "platform/Afx.h"
#include "platform/Profile.h"
#include "platform/Services.h"

bool FastLink::On() const {
    if (forRun_) return true;
    // Programs that drive the link without a settings file have no key to read.
    if (!AfxGetApp() || !platform::hasService<platform::Profile>()) return false;
    return ReadSetting(kKeyFastLink, 0) == 1;
}

void FastLink::SetStored(bool on) {
    WriteSetting(kKeyFastLink, on ? 1 : 0);
    if (!on) forRun_ = false;
}

void FastLink::Tune(FT_HANDLE handle) const {
    if (!On()) return;
    // A timer that cannot be set only makes the link slower.
    platform::deviceDriver().FT_SetLatencyTimer(handle, kFastLatencyTimerMs);
}

bool FastLink::AwaitReply(FT_HANDLE handle, DWORD replyLength, DWORD deadlineMs) const {
    if (!On()) return false;
    platform::deviceDriver().WaitForQueue(handle, replyLength, deadlineMs);
    return true;
}
