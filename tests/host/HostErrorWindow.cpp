/*
 * Creates, drains and destroys the window on one thread, because PeekMessageA and DestroyWindow
 * work only for the thread that owns it.
 */
#include "tests/host/HostErrorWindow.h"

#include "host/StandaloneHost.h"

bool CHostErrorWindow::Open()
{
    m_hwnd = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (m_hwnd == nullptr)
        return false;
    m_window.Attach(m_hwnd);
    m_app.m_pMainWnd = &m_window;
    return true;
}

void CHostErrorWindow::Close()
{
    if (m_hwnd == nullptr)
        return;
    // Unhooked before the window is destroyed, so the application is not left pointing at a dead
    // one.
    m_app.m_pMainWnd = nullptr;
    m_window.Detach();
    DestroyWindow(m_hwnd);
    m_hwnd = nullptr;
}

std::vector<LPARAM> CHostErrorWindow::Take()
{
    std::vector<LPARAM> ids;
    MSG msg;
    while (m_hwnd != nullptr && PeekMessageA(&msg, m_hwnd, WM_HOST_ERROR, WM_HOST_ERROR, PM_REMOVE))
        ids.push_back(msg.lParam);
    return ids;
}
