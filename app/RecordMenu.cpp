#include "app/RecordMenu.h"

#include "app/Recording.h"
#include "app/StatusLine.h"
#include "platform/Report.h"

#include <cstdio>

namespace {

void ShowState(CMenu* pSysMenu) {
    const bool active = app::Recorder().active();
    pSysMenu->CheckMenuItem(IDM_RECORD, MF_BYCOMMAND | (active ? MF_CHECKED : MF_UNCHECKED));
    pSysMenu->EnableMenuItem(IDM_STOP_RECORDING, MF_BYCOMMAND | (active ? MF_ENABLED : MF_GRAYED));
}

}  // namespace

void AppendRecordItems(CMenu* pSysMenu) {
    if (!pSysMenu) return;
    pSysMenu->AppendMenu(MF_STRING, IDM_RECORD, "&Record...");
    pSysMenu->AppendMenu(MF_STRING, IDM_STOP_RECORDING, "&Stop recording");
    ShowState(pSysMenu);
    app::Recorder().OnEnded([pSysMenu] { ShowState(pSysMenu); });
}

bool OnRecordCommand(CWnd* pOwner, CMenu* pSysMenu, UINT nID) {
    switch (nID & 0xFFF0) {
        case IDM_RECORD: {
            CFileDialog chooser(FALSE, "csv", "telvanor.csv", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                                "Recordings (*.csv)|*.csv|All files (*.*)|*.*||", pOwner);
            chooser.m_title = "Record the readings to";
            if (chooser.DoModal() != IDOK) return true;
            std::string error;
            if (!app::Recorder().Start(chooser.GetPathName(), error)) {
                platform::report(error);
                error[0] = 'C';
                app::Status().Fault(app::StatusLine::Topic::Recording, error);
            }
            break;
        }
        case IDM_STOP_RECORDING: app::Recorder().Stop(); break;
        default: return false;
    }
    if (pSysMenu) ShowState(pSysMenu);
    return true;
}

void ForgetRecordItems() { app::Recorder().OnEnded(nullptr); }
