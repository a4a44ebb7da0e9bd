// The application object of a binary. A binary has at most one; its entry point calls
// AfxWinInit and then InitInstance, and ExitInstance on unload, doing nothing there
// that may not run under the loader lock.
#pragma once

#include "platform/mfc/ModuleState.h"
#include "platform/mfc/WinThread.h"

#include <string>

// The string resource that names an application.
constexpr UINT AFX_IDS_APP_TITLE = 0xE000;

class CWinApp : public CWinThread
{
public:
    explicit CWinApp(LPCTSTR appName = nullptr);
    ~CWinApp() override;

    HINSTANCE m_hInstance = nullptr;
    LPCTSTR m_pszAppName = nullptr;

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }

    // Called by AfxWinInit with the binary's module: an application given no name takes
    // the module's title (its string AFX_IDS_APP_TITLE, else its file name without the
    // extension), and the name becomes the caption of the binary's boxes shown without one.
    void TakeModuleName(HINSTANCE module);

private:
    std::string m_moduleName;
};

CWinApp* AfxGetApp();
// The window the application names as its main window, or null (a plug-in has none of
// its own: the host's window stays the host's).
CWnd* AfxGetMainWnd();

// A message box with the application's name as its caption (none without an
// application object), shown through the system's one message-box function so that
// tests record it instead. Answers IDOK, IDYES, ...
int AfxMessageBox(LPCTSTR text, UINT type = MB_OK, UINT helpId = 0);
// The same with a string resource of the module resource context as the text.
int AfxMessageBox(UINT promptId, UINT type = MB_OK, UINT helpId = static_cast<UINT>(-1));
