// "Record..." and "Stop recording" in the window's system menu: a file
// chooser, then every reading to that file until stopped. Choosing Record
// again ends the recording under way and starts one to the new file; a
// cancelled chooser leaves it as it is.
#pragma once

#include "platform/Afx.h"

namespace app {
class Recording;
class StatusLine;
}  // namespace app

inline constexpr unsigned IDM_RECORD = 0x0030;
inline constexpr unsigned IDM_STOP_RECORDING = 0x0040;

// After the fast link's item; Record is checked, and Stop recording can be
// chosen, only while the dialog's recording runs (one from --record too),
// however it ends.
void AppendRecordItems(app::Recording& recording, CMenu* pSysMenu);
// True when nID was one of the items; a file that cannot be recorded to is
// said on `line`.
bool OnRecordCommand(app::Recording& recording, app::StatusLine& line, CWnd* pOwner, CMenu* pSysMenu,
                     UINT nID);
