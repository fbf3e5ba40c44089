#include "acquisition/FastLink.h"

#include "acquisition/Settings.h"
#include "platform/Afx.h"
#include "platform/Profile.h"
#include "platform/Services.h"

namespace {

bool g_bFastLinkForRun = false;

}  // namespace

bool FastLinkOn() {
    if (g_bFastLinkForRun) return true;
    // Programs that drive the link without a settings file have no key to read.
    if (!AfxGetApp() || !platform::hasService<platform::Profile>()) return false;
    return ReadSetting(kKeyFastLink, 0) == 1;
}

void SetFastLinkForRun(bool on) { g_bFastLinkForRun = on; }

void SetFastLinkStored(bool on) {
    WriteSetting(kKeyFastLink, on ? 1 : 0);
    if (!on) g_bFastLinkForRun = false;
}

int MaxPollRate() { return FastLinkOn() ? kMaxFastRate : kMaxRate; }

void TuneLink(FT_HANDLE handle) {
    if (!FastLinkOn()) return;
    // A timer that cannot be set only makes the link slower.
    platform::deviceDriver().FT_SetLatencyTimer(handle, kFastLatencyTimerMs);
}

bool AwaitReply(FT_HANDLE handle, DWORD replyLength, DWORD deadlineMs) {
    if (!FastLinkOn()) return false;
    platform::deviceDriver().WaitForQueue(handle, replyLength, deadlineMs);
    return true;
}
