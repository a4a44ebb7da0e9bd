/*
 * Shows a bitmap in a borderless popup centred on the work area, one at a time. s_enabled starts
 * false and must be set before ShowSplashScreen does anything. Hiding destroys the window, which
 * deletes the object, and the destructor clears s_splash so that another can be shown.
 */
#include "host/SplashWnd.h"

#include "platform/mfc/Gdi.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/WinApp.h"

CSplashWnd* CSplashWnd::s_splash = nullptr;
bool CSplashWnd::s_enabled = false;

BEGIN_MESSAGE_MAP(CSplashWnd, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
END_MESSAGE_MAP()

CSplashWnd::~CSplashWnd()
{
    if (s_splash == this)
        s_splash = nullptr;
}

void CSplashWnd::ShowSplashScreen(HBITMAP bitmap, CWnd* parent)
{
    if (!s_enabled || s_splash != nullptr || bitmap == nullptr)
        return;
    s_splash = new CSplashWnd;
    if (!s_splash->Create(bitmap, parent)) {
        delete s_splash;
        s_splash = nullptr;
        return;
    }
    // Paints at once instead of waiting for the message loop.
    s_splash->UpdateWindow();
}

void CSplashWnd::HideSplashScreen()
{
    if (s_splash != nullptr && s_splash->GetSafeHwnd() != nullptr)
        s_splash->DestroyWindow(); // PostNcDestroy deletes the object
    CWnd* main = AfxGetMainWnd();
    if (main != nullptr && main->GetSafeHwnd() != nullptr)
        main->UpdateWindow();
}

BOOL CSplashWnd::Create(HBITMAP bitmap, CWnd* parent)
{
    BITMAP info = {};
    if (GetObjectA(bitmap, sizeof(info), &info) == 0)
        return FALSE;
    // Nothing here deletes the bitmap or copies it, so it must stay valid until the window is
    // gone.
    m_bitmap = bitmap;
    LPCTSTR className = AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW));
    return CreateEx(0, className, nullptr, WS_POPUP | WS_VISIBLE, 0, 0, info.bmWidth, info.bmHeight,
                    AfxHwndOf(parent), nullptr);
}

int CSplashWnd::OnCreate(LPCREATESTRUCT create)
{
    if (CWnd::OnCreate(create) == -1)
        return -1;
    // Centred on the screen's work area.
    RECT work = {};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // Half the spare width from the work area's left edge: 1920 less a 500-wide bitmap gives 710.
    const int x = work.left + (work.right - work.left - create->cx) / 2;
    const int y = work.top + (work.bottom - work.top - create->cy) / 2;
    SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
}

void CSplashWnd::OnPaint()
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    HDC source = CreateCompatibleDC(dc);
    if (source != nullptr) {
        BITMAP info = {};
        GetObjectA(m_bitmap, sizeof(info), &info);
        HGDIOBJ old = SelectObject(source, m_bitmap);
        BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
        // A bitmap can be selected into only one device context at a time, so it is released for
        // the next paint.
        SelectObject(source, old);
        DeleteDC(source);
    }
    EndPaint(m_hWnd, &paint);
}

void CSplashWnd::PostNcDestroy()
{
    delete this;
}
