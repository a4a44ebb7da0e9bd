#include "platform/mfc/DataExchange.h"

#include "platform/mfc/Wnd.h"
#include "platform/mfc/WinApp.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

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

namespace {

// The box a wrongly typed value gets (the application's message box, as every box of
// the layer); the exchange then fails with the field focused.
void RefuseValue(CDataExchange* pDX, const char* text)
{
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
    pDX->Fail();
}

// A whole decimal number with optional blanks around it and a sign; false for anything
// else, and for a number outside int.
bool ParseInt(const char* text, int* value)
{
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0')
        return false;
    *value = static_cast<int>(parsed);
    return true;
}

} // namespace

void DDX_Text(CDataExchange* pDX, int id, int& value)
{
    HWND hwnd = pDX->PrepareCtrl(id);
    if (hwnd == nullptr)
        return;
    if (!pDX->m_bSaveAndValidate) {
        char text[16];
        std::snprintf(text, sizeof(text), "%d", value);
        ::SetWindowTextA(hwnd, text);
        return;
    }
    char text[64] = {};
    ::GetWindowTextA(hwnd, text, sizeof(text));
    if (!ParseInt(text, &value))
        RefuseValue(pDX, "Please enter an integer.");
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minimum, int maximum)
{
    if (!pDX->m_bSaveAndValidate || pDX->Failed() || (value >= minimum && value <= maximum))
        return;
    char text[96];
    std::snprintf(text, sizeof(text), "Please enter an integer between %d and %d.", minimum, maximum);
    RefuseValue(pDX, text);
}
