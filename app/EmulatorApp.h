// The application object: runs the main dialog once and ends the program.
#pragma once

#include "platform/Afx.h"

class CEmulatorApp : public CWinApp {
public:
    CEmulatorApp();
    ~CEmulatorApp() override;

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CEmulatorApp theApp;
