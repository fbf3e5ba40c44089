// Which timers a window has armed through CWnd::SetTimer and not killed
// since it was made. Kept beside CWnd, not in it, as the hosts own the timers
// and only a window's own question needs the answer.
#pragma once

#include "platform/Afx.h"

bool WindowHasTimer(const CWnd& wnd, UINT_PTR nIDEvent);
