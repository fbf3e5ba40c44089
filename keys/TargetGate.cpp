// Target gate. Not built yet: playback is never gated.
#include "keys/KeySequence.h"
#include "keys/WindowFinder.h"

bool CKeySequence::GateBeforePlayback(std::unique_ptr<CWindowFinder>&) { return true; }

bool CKeySequence::GateBeforeEvent(CWindowFinder*) { return true; }
