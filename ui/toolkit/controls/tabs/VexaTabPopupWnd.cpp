/*
 * Hosts a borrowed page in a captioned popup and refits it whenever the window is resized. The tab
 * control drives it: it creates the window, hands over the page with SetChild, and sends the enter
 * and exit size-move messages around its own drag to switch m_moving.
 */
#include "ui/toolkit/controls/tabs/VexaTabPopupWnd.h"

BEGIN_MESSAGE_MAP(CVexaTabPopupWnd, CWnd)
ON_WM_CLOSE()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_MESSAGE(WM_ENTERSIZEMOVE, OnEnterSizeMove)
ON_MESSAGE(WM_EXITSIZEMOVE, OnExitSizeMove)
END_MESSAGE_MAP()

CVexaTabPopupWnd::~CVexaTabPopupWnd()
{
    // A page still inside would be destroyed along with this window, so it has to be moved out
    // first.
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CVexaTabPopupWnd::CreatePopup(const RECT& rect)
{
    LPCTSTR className =
        AfxRegisterWndClass(CS_OWNDC | CS_HREDRAW | CS_VREDRAW, ::LoadCursor(nullptr, IDC_ARROW),
                            reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)));
    return CreateEx(WS_EX_TOOLWINDOW, className, TEXT("VexaStudio 3.0"),
                    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, rect, AfxGetMainWnd(), 0);
}

void CVexaTabPopupWnd::SetChild(CWnd* page)
{
    // Set before the early return, so that passing null makes later resizes leave the old page
    // alone.
    m_child = page;
    if (page == nullptr || page->m_hWnd == nullptr)
        return;
    page->SetParent(this);
    FitChild();
}

void CVexaTabPopupWnd::FitChild()
{
    // Size messages can arrive before a page is set.
    if (m_child == nullptr || m_child->m_hWnd == nullptr)
        return;
    RECT client;
    GetClientRect(&client);
    m_child->MoveWindow(0, 0, client.right, client.bottom, TRUE);
}

void CVexaTabPopupWnd::OnClose()
{
    // The window lives as long as the tab control it came from.
}

BOOL CVexaTabPopupWnd::OnEraseBkgnd(CDC* dc)
{
    // Reporting the background as erased stops Windows from filling it, which avoids flicker
    // behind the page.
    return TRUE;
}

void CVexaTabPopupWnd::OnSize(UINT type, int cx, int cy)
{
    FitChild();
}

LRESULT CVexaTabPopupWnd::OnEnterSizeMove(WPARAM wParam, LPARAM lParam)
{
    m_moving = true;
    return 0;
}

LRESULT CVexaTabPopupWnd::OnExitSizeMove(WPARAM wParam, LPARAM lParam)
{
    m_moving = false;
    return 0;
}
