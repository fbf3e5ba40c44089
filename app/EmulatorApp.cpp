#include "app/EmulatorApp.h"

#include "app/MainDialog.h"
#include "app/Resource.h"

#include <utility>

BEGIN_MESSAGE_MAP(CEmulatorApp, CWinApp)
ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

// No application name: the framework takes the executable's base name, and
// with no registry key the profile calls use the private profile file.
CEmulatorApp::CEmulatorApp() = default;

CEmulatorApp::~CEmulatorApp() = default;

CEmulatorApp theApp;

BOOL CEmulatorApp::InitInstance() {
    AfxEnableControlContainer();
    Enable3dControlsStatic();

    CMainDialog dlg;
    dlg.ChooseForRun(std::move(m_runChoices));
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // The dialog is gone when this returns; the framework must not reach it.
    m_pMainWnd = nullptr;

    // FALSE: the framework ends the application instead of running its own loop.
    return FALSE;
}
