/*
 * Ties the instrument's editor and the host's audio to the life of one window. Creation publishes
 * the window as the main frame and opens the editor in it; StartHost then sets the idle timer and
 * the audio going, and the configuration command stops and restarts the audio around its sheet.
 * Closing runs in a fixed order: consent, timer, audio, editor, window. The object deletes itself
 * once its window is gone, so it must be made with new and not be used after that.
 */
#include "host/MainFrame.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "host/AllSheets.h"
#include "host/HostResources.h"
#include "host/HostStrings.h"
#include "host/StandaloneHost.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/WinApp.h"
#include "utils/MessageBox.h"
#include "utils/Settings.h"

namespace {

// Set in OnCreate and cleared by the destructor, which checks that it still points to the object
// being destroyed.
CMainFrame* g_mainFrame = nullptr;

} // namespace

CMainFrame* GetMainFrame()
{
    return g_mainFrame;
}

BEGIN_MESSAGE_MAP(CMainFrame, CWnd)
ON_WM_CREATE()
ON_WM_TIMER()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_MESSAGE(WM_HOST_ERROR, OnHostMessage)
ON_COMMAND(ID_CONFIGURATION, OnConfiguration)
ON_COMMAND(ID_APP_EXIT, OnAppExit)
END_MESSAGE_MAP()

CMainFrame::CMainFrame(CStandaloneHost* host) : m_host(host)
{
    // Menus open at once: the instrument's editor shares the thread with them.
    SystemParametersInfoA(SPI_GETMENUANIMATION, 0, &m_menuAnimation, 0);
    // This setting belongs to the whole desktop, so the previous value is read first and put back
    // by the destructor. The new value travels in the pointer argument itself.
    SystemParametersInfoA(SPI_SETMENUANIMATION, 0, reinterpret_cast<PVOID>(FALSE), 0);
}

CMainFrame::~CMainFrame()
{
    SystemParametersInfoA(SPI_SETMENUANIMATION, 0, reinterpret_cast<PVOID>(INT_PTR(m_menuAnimation)), 0);
    if (g_mainFrame == this)
        g_mainFrame = nullptr;
}

BOOL CMainFrame::LoadFrame(UINT resourceId, DWORD style)
{
    const std::string title = LoadHostString(resourceId);
    m_menu = LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(resourceId));
    CREATESTRUCT cs = {};
    cs.style = static_cast<LONG>(style);
    cs.dwExStyle = WS_EX_CLIENTEDGE;
    cs.x = CW_USEDEFAULT;
    cs.y = CW_USEDEFAULT;
    cs.cx = CW_USEDEFAULT;
    cs.cy = CW_USEDEFAULT;
    cs.hMenu = m_menu;
    cs.lpszName = title.c_str();
    // PreCreateWindow must come first: it changes cs in place, and CreateEx takes its class,
    // style, position and size from there.
    if (!PreCreateWindow(cs) || !CreateEx(cs.dwExStyle, cs.lpszClass, cs.lpszName, cs.style, cs.x, cs.y,
                                          cs.cx, cs.cy, nullptr, cs.hMenu)) {
        if (m_menu != nullptr)
            DestroyMenu(m_menu);
        m_menu = nullptr;
        return FALSE;
    }
    return TRUE;
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs)
{
    // The window is sized to the editor, so the user gets no resizing border and no maximize box.
    cs.style &= ~static_cast<LONG>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    cs.dwExStyle &= ~DWORD(WS_EX_CLIENTEDGE);
    cs.lpszClass = AfxRegisterWndClass(0, nullptr, nullptr,
                                       LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME)));

    RECT editor = {};
    if (m_host == nullptr || !m_host->GetEditorRect(&editor))
        return TRUE; // the default size
    // The editor's rectangle is the client area, so the borders are added: with a frame of 3, an
    // editor 800 wide gives 806.
    cs.cx = 2 * GetSystemMetrics(SM_CXDLGFRAME) + editor.right - editor.left;
    cs.cy = 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYMENU) +
            GetSystemMetrics(SM_CYCAPTION) + editor.bottom - editor.top;
    RECT work = {};
    if (SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
        // Half the spare width, held at 0 so that a window wider than the work area does not start
        // at a negative coordinate: 1920 less 806 gives 557.
        cs.x = std::max(0L, (work.right - cs.cx - work.left) / 2);
        cs.y = std::max(0L, (work.bottom - work.top - cs.cy) / 2);
    }
    return TRUE;
}

int CMainFrame::OnCreate(LPCREATESTRUCT create)
{
    if (CWnd::OnCreate(create) == -1)
        return -1;
    // Set before the editor opens, so GetMainFrame already answers while OpenEditor runs.
    g_mainFrame = this;
    if (CWinApp* app = AfxGetApp())
        app->m_pMainWnd = this;
    if (m_host != nullptr)
        m_host->OpenEditor(m_hWnd);
    return 0;
}

void CMainFrame::OnTimer(UINT_PTR id)
{
    if (id == kEditorIdleTimer && m_host != nullptr)
        m_host->SendEditorIdle();
}

void CMainFrame::StartHost(bool start)
{
    // Comes before the timer and the audio, so that both start with the settings chosen in the
    // sheet.
    if (start && m_host != nullptr)
        CheckConfiguration();
    if (start)
        SetTimer(kEditorIdleTimer, kEditorIdleMs);
    else
        KillTimer(kEditorIdleTimer);
    if (m_host != nullptr)
        m_host->Run(start);
}

void CMainFrame::CheckConfiguration()
{
    // A first run, or an interface whose device is gone, asks for the audio settings
    // before audio starts: the stand-alone page first, counted as changed.
    if (ReadSettingDword(SettingId::CleanSystemInstall, 0) != 0) {
        CWinApp* app = AfxGetApp();
        ShowMessageBoxStr(LoadHostString(IDS_FIRST_RUN), app != nullptr ? app->m_pszAppName : nullptr,
                          MB_OK | MB_ICONINFORMATION);
        CAllSheets::RunConfiguration(m_host, true, 1, this);
        // Cleared only after the sheet has closed: if the program ends while it is open, the next
        // start asks again.
        WriteSettingDword(SettingId::CleanSystemInstall, 0);
        return;
    }
    const int type = m_host->GetInterfaceType();
    if ((type == kInterfaceKernelStreaming || type == kInterfaceAsio) && m_host->GetDeviceCount(type) == 0)
        CAllSheets::RunConfiguration(m_host, true, 1, this);
}

void CMainFrame::OnConfiguration()
{
    // Audio stops while the settings change and starts again with the new ones.
    if (m_host != nullptr)
        m_host->Run(false);
    CAllSheets::RunConfiguration(m_host, false, 0, this);
    // Audio is started here whether or not it was running before the command.
    if (m_host != nullptr)
        m_host->Run(true);
}

void CMainFrame::OnAppExit()
{
    SendMessage(WM_CLOSE);
}

void CMainFrame::OnClose()
{
    if (m_host != nullptr) {
        // The instrument may ask to save first; a cancel keeps the window and the audio.
        if (!m_host->CanClose())
            return;
        // The timer goes first so that no idle call reaches a closed editor, and the audio stops
        // before the editor closes.
        KillTimer(kEditorIdleTimer);
        m_host->Run(false);
        m_host->CloseEditor();
    }
    DestroyWindow();
}

void CMainFrame::OnDestroy()
{
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->m_pMainWnd == this) {
        // The application must not keep a pointer to an object about to delete itself.
        app->m_pMainWnd = nullptr;
        PostQuitMessage(0);
    }
    CWnd::OnDestroy();
}

LRESULT CMainFrame::OnHostMessage(WPARAM wParam, LPARAM lParam)
{
    if (wParam != 0)
        return 0;
    const std::string device = m_host != nullptr ? m_host->GetCurrentDeviceName() : std::string();
    char text[2048];
    // The loaded text is the format string, so it may hold at most one conversion, a %s for the
    // device name. Longer results are cut to 2047 characters.
    snprintf(text, sizeof(text), LoadHostString(UINT(lParam)).c_str(), device.c_str());
    CWinApp* app = AfxGetApp();
    ShowMessageBox(text, app != nullptr ? app->m_pszAppName : nullptr, MB_OK | MB_ICONEXCLAMATION);
    return 0;
}

void CMainFrame::PostNcDestroy()
{
    // The menu went with the window.
    m_menu = nullptr;
    // Nothing may touch a member after this.
    delete this;
}
