#include "platform/mfc/DataExchange.h"

#include "platform/mfc/Wnd.h"

HWND CDataExchange::PrepareCtrl(int id)
{
    if (m_failed || m_pDlgWnd == nullptr)
        return nullptr;
    HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    if (control == nullptr) {
        m_failed = true;
        return nullptr;
    }
    m_lastControl = control;
    return control;
}

void CDataExchange::Fail()
{
    m_failed = true;
    if (m_bSaveAndValidate && m_lastControl != nullptr && m_pDlgWnd != nullptr)
        ::SendMessage(m_pDlgWnd->m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_lastControl), TRUE);
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control)
{
    if (control.m_hWnd != nullptr)
        return; // joined by an earlier exchange
    HWND hwnd = pDX->PrepareCtrl(id);
    if (hwnd == nullptr)
        return;
    if (!control.SubclassWindow(hwnd))
        pDX->Fail();
}

void DDX_Text(CDataExchange* pDX, int id, CString& value)
{
    HWND hwnd = pDX->PrepareCtrl(id);
    if (hwnd == nullptr)
        return;
    if (pDX->m_bSaveAndValidate) {
        CWnd::FromHandle(hwnd)->GetWindowText(value);
    } else {
        ::SetWindowText(hwnd, value);
    }
}
