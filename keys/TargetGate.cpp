// Target gate: keys are played only while one of the target windows is in front.
#include "keys/KeySequence.h"
#include "keys/WindowFinder.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"

#include <algorithm>
#include <cstdint>

namespace {

bool foregroundIsListed(const CWindowFinder& finder) {
    const HWND foreground = platform::desktop().GetForegroundWindow();
    const auto& found = finder.m_listFound;
    return std::find(found.begin(), found.end(), foreground) != found.end();
}

// Whole seconds to a Sleep argument. Kept below 0xFFFFFFFF, which Windows
// reads as "forever", and computed wide so large waits do not wrap.
DWORD activateWaitMs(int seconds) {
    const std::int64_t ms = static_cast<std::int64_t>(seconds) * 1000;
    return static_cast<DWORD>(std::clamp<std::int64_t>(ms, 0, 0xFFFFFFFE));
}

}  // namespace

bool CKeySequence::GateBeforePlayback(std::unique_ptr<CWindowFinder>& finder) {
    if (!m_bUseTarget) return true;
    finder = std::make_unique<CWindowFinder>(m_pszTargetTitle, m_pszTargetClass, nullptr, m_bExactTitle, true,
                                             m_bCaseSensitive);
    if (finder->m_listFound.empty()) return false;
    // Not in front: bring the targets up at once, whatever auto-activate says;
    // the test before the first event decides whether typing goes on.
    if (!foregroundIsListed(*finder)) finder->ActivateAll();
    return true;
}

bool CKeySequence::GateBeforeEvent(CWindowFinder* finder) {
    if (!m_bUseTarget) return true;
    if (!finder) return false;  // the gate was switched on after this Send began: no target was looked up
    finder->Search();
    if (finder->m_listFound.empty()) return false;
    if (foregroundIsListed(*finder)) return true;
    if (!m_bAutoActivate) return false;
    platform::clock().Sleep(activateWaitMs(m_nActivateWait));
    finder->ActivateAll();
    return true;
}
