// A stand-in main window for tests of the audio threads: an application object whose
// main window is a message-only window, so that the errors the threads report can be
// read back from its queue.
#pragma once

#include <windows.h>

#include <vector>

#include "platform/mfc/WinApp.h"
#include "platform/mfc/Wnd.h"

class CHostErrorWindow
{
public:
    bool Open();
    void Close();
    // The string ids of the errors posted since the last call.
    std::vector<LPARAM> Take();

private:
    CWinApp m_app;
    CWnd m_window;
    HWND m_hwnd = nullptr;
};
