// The instrument library's application object: it names no application and answers no
// messages; its start and exit are the framework's.
#pragma once

#include "platform/mfc/WinApp.h"

class CXsDllApp : public CWinApp
{
public:
    CXsDllApp() : CWinApp(nullptr) {}
    int ExitInstance() override { return CWinApp::ExitInstance(); }
};
