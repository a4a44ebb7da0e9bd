#include "platform/mfc/WinApp.h"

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
