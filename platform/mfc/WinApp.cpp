/*
 * Registers the application object in its binary's module state and keeps its name as the default
 * message-box caption. The constructor stores the object there, and AfxGetApp and the helpers
 * built on it read it back through AfxGetModuleState, accepting null. TakeModuleName runs later,
 * once the module handle is known.
 */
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
    // Only the object still registered clears the state, so a replaced one leaves its successor's
    // entry and caption alone.
    if (state->app == this) {
        state->app = nullptr;
        SetDefaultMessageBoxCaption(nullptr);
    }
}

void CWinApp::TakeModuleName(HINSTANCE module)
{
    if (m_pszAppName == nullptr) {
        char title[256] = {};
        if (::LoadStringA(module, AFX_IDS_APP_TITLE, title, static_cast<int>(sizeof(title))) > 0) {
            m_moduleName = title;
        } else {
            char path[MAX_PATH] = {};
            const DWORD length = ::GetModuleFileNameA(module, path, sizeof(path));
            // Failure returns 0 and a truncated path returns the full buffer size; both give an
            // empty name.
            std::string file(path, length < sizeof(path) ? length : 0);
            // Without a separator, npos + 1 wraps to 0 and nothing is erased; "C:\fx\Echo.v2.dll"
            // ends as "Echo.v2".
            file.erase(0, file.find_last_of("\\/") + 1);
            const size_t dot = file.find_last_of('.');
            if (dot != std::string::npos && dot > 0)
                file.erase(dot);
            m_moduleName = file;
        }
        // The name points into m_moduleName, which must not change afterwards.
        if (!m_moduleName.empty())
            m_pszAppName = m_moduleName.c_str();
    }
    SetDefaultMessageBoxCaption(m_pszAppName);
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
