// "Record..." and "Stop recording" in the window's system menu: a file
// chooser, then every reading to that file until stopped. Choosing Record
// again ends the recording under way and starts one to the new file; a
// cancelled chooser leaves it as it is.
#pragma once

#include "platform/Afx.h"

inline constexpr unsigned IDM_RECORD = 0x0030;
inline constexpr unsigned IDM_STOP_RECORDING = 0x0040;

// After the fast link's item; Record is checked, and Stop recording can be
// chosen, only while a recording runs (one from --record too), however it ends.
void AppendRecordItems(CMenu* pSysMenu);
// True when nID was one of the items.
bool OnRecordCommand(CWnd* pOwner, CMenu* pSysMenu, UINT nID);
// The menu is going away with its dialog.
void ForgetRecordItems();
