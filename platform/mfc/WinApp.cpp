#include "platform/mfc/WinApp.h"

#include "platform/mfc/String.h"
#include "utils/MessageBox.h"

CWinApp::CWinApp(LPCTSTR appName) : m_pszAppName(appName)
{
    AfxModuleState* state = AfxGetStaticModuleState();
    state->app = this;
    m_hInstance = state->instance;
    // The application object is never a thread the layer started.
    m_bAutoDelete = FALSE;
}

CWinApp::~CWinApp()
{
    AfxModuleState* state = AfxGetStaticModuleState();
    if (state->app == this)
        state->app = nullptr;
}

CWinApp* AfxGetApp()
{
    return AfxGetModuleState()->app;
}

CWnd* AfxGetMainWnd()
{
    CWinApp* app = AfxGetApp();
    return app != nullptr ? app->m_pMainWnd : nullptr;
}

int AfxMessageBox(LPCTSTR text, UINT type, UINT helpId)
{
    (void)helpId; // no help files
    CWinApp* app = AfxGetApp();
    return ShowMessageBox(text, app != nullptr ? app->m_pszAppName : nullptr, type);
}

int AfxMessageBox(UINT promptId, UINT type, UINT helpId)
{
    CString text;
    text.LoadString(promptId);
    return AfxMessageBox(text, type, helpId);
}
