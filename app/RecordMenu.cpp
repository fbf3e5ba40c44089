/*
 * Adds the recording items to the system menu and handles their commands. The check on Record and
 * the grayed state of Stop recording follow whether the recording is active.
 */
#include "app/RecordMenu.h"

#include "app/Recording.h"
#include "app/StatusLine.h"
#include "platform/Report.h"

#include <cstdio>

namespace {

void ShowState(const app::Recording& recording, CMenu* pSysMenu) {
    const bool active = recording.active();
    pSysMenu->CheckMenuItem(IDM_RECORD, MF_BYCOMMAND | (active ? MF_CHECKED : MF_UNCHECKED));
    pSysMenu->EnableMenuItem(IDM_STOP_RECORDING, MF_BYCOMMAND | (active ? MF_ENABLED : MF_GRAYED));
}

}  // namespace

void AppendRecordItems(app::Recording& recording, CMenu* pSysMenu) {
    if (!pSysMenu) return;
    pSysMenu->AppendMenu(MF_STRING, IDM_RECORD, "&Record...");
    pSysMenu->AppendMenu(MF_STRING, IDM_STOP_RECORDING, "&Stop recording");
    // The state is shown at once, for a recording already running when the items are added.
    ShowState(recording, pSysMenu);
    // The recording is the dialog's, as is the menu: neither outlives the other.
    recording.OnEnded([&recording, pSysMenu] { ShowState(recording, pSysMenu); });
}

bool OnRecordCommand(app::Recording& recording, app::StatusLine& line, CWnd* pOwner, CMenu* pSysMenu,
                     UINT nID) {
    switch (nID & 0xFFF0) {
        case IDM_RECORD: {
            CFileDialog chooser(FALSE, "csv", "telvanor.csv", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                                "Recordings (*.csv)|*.csv|All files (*.*)|*.*||", pOwner);
            chooser.m_title = "Record the readings to";
            // A cancelled chooser changes nothing, and returning true still marks the command as
            // handled.
            if (chooser.DoModal() != IDOK) return true;
            std::string error;
            if (!recording.Start(chooser.GetPathName(), error)) {
                platform::report(error);
                // The full message is reported as made. Only the status line's copy starts with a
                // capital, since the message begins with "cannot record to".
                error[0] = 'C';
                line.Fault(app::StatusLine::Topic::Recording, error);
            }
            break;
        }
        case IDM_STOP_RECORDING: recording.Stop(); break;
        default: return false;
    }
    if (pSysMenu) ShowState(recording, pSysMenu);
    return true;
}
