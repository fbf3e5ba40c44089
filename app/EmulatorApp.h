// The application object: runs the main dialog once and ends the program.
#pragma once

#include "app/RunChoices.h"
#include "platform/Afx.h"

class CEmulatorApp : public CWinApp {
public:
    CEmulatorApp();
    ~CEmulatorApp() override;

    BOOL InitInstance() override;

    // Set by the launcher before InitInstance.
    app::RunChoices m_runChoices;

    DECLARE_MESSAGE_MAP()
};

extern CEmulatorApp theApp;
