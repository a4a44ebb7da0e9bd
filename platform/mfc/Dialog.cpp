#include "platform/mfc/Dialog.h"

#include "platform/mfc/MessageMap.h"
#include "platform/mfc/ModuleState.h"

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnCommandOk)
ON_COMMAND(IDCANCEL, OnCommandCancel)
END_MESSAGE_MAP()

CDialog::CDialog(LPCTSTR templateName, CWnd* parent) : m_templateName(templateName), m_parentWnd(parent) {}

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_templateName(MAKEINTRESOURCE(templateId)), m_parentWnd(parent)
{}

CDialog::~CDialog()
{
    // The window goes with the object; CWnd's destructor would only destroy it too.
    if (m_hWnd != nullptr && FromHandlePermanent(m_hWnd) == this)
        ::DestroyWindow(m_hWnd);
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)wParam;
    if (message != WM_INITDIALOG)
        return FALSE; // everything else reached the map first (the window is subclassed)
    auto* dialog = reinterpret_cast<CDialog*>(lParam);
    if (dialog == nullptr || !dialog->SubclassWindow(hwnd))
        return TRUE;
    return dialog->OnInitDialog();
}

BOOL CDialog::Create(LPCTSTR templateName, CWnd* parent)
{
    if (m_hWnd != nullptr)
        return FALSE;
    m_templateName = templateName;
    m_parentWnd = parent;
    m_modal = false;
    HWND hwnd = ::CreateDialogParam(AfxGetResourceHandle(), templateName, AfxHwndOf(parent), &DialogProc,
                                    reinterpret_cast<LPARAM>(this));
    return hwnd != nullptr && m_hWnd == hwnd;
}

INT_PTR CDialog::DoModal()
{
    if (m_hWnd != nullptr || m_templateName == nullptr)
        return -1;
    m_modal = true;
    const INT_PTR result = ::DialogBoxParam(AfxGetResourceHandle(), m_templateName, AfxHwndOf(m_parentWnd),
                                            &DialogProc, reinterpret_cast<LPARAM>(this));
    m_modal = false;
    return result;
}

void CDialog::EndDialog(int result)
{
    if (m_hWnd == nullptr)
        return;
    if (m_modal)
        ::EndDialog(m_hWnd, result);
    else
        ::DestroyWindow(m_hWnd);
}

void CDialog::OnOK()
{
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}
