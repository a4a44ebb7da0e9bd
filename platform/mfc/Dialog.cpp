#include "platform/mfc/Dialog.h"

#include "platform/mfc/MessageMap.h"
#include "platform/mfc/ModuleState.h"

#include <commctrl.h>

#include <utility>

namespace {

// Dialogs run on the user-interface thread; the hook is replaced only by tests, between
// dialogs.
AfxDialogHook& Hook()
{
    static AfxDialogHook hook;
    return hook;
}

// Templates may hold list views and other common controls: their classes are
// registered before the first dialog is made.
void InitCommonControlClasses()
{
    static const bool done = [] {
        INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
        return ::InitCommonControlsEx(&init) != FALSE;
    }();
    (void)done;
}

} // namespace

AfxDialogHook AfxSetDialogHook(AfxDialogHook hook)
{
    return std::exchange(Hook(), std::move(hook));
}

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

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

BOOL CDialog::Create(LPCTSTR templateName, CWnd* parent)
{
    if (m_hWnd != nullptr)
        return FALSE;
    InitCommonControlClasses();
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
    InitCommonControlClasses();
    // The owner is the top-level window of the parent given; it takes no input while
    // the dialog runs.
    HWND owner = AfxHwndOf(m_parentWnd);
    if (owner != nullptr)
        owner = ::GetAncestor(owner, GA_ROOT);
    const bool disableOwner = owner != nullptr && ::IsWindowEnabled(owner);

    m_modal = true;
    m_endModal = false;
    m_modalResult = -1;
    HWND hwnd = ::CreateDialogParam(AfxGetResourceHandle(), m_templateName, owner, &DialogProc,
                                    reinterpret_cast<LPARAM>(this));
    if (hwnd == nullptr || m_hWnd != hwnd) {
        if (hwnd != nullptr)
            ::DestroyWindow(hwnd);
        m_modal = false;
        return -1;
    }
    if (disableOwner)
        ::EnableWindow(owner, FALSE);
    if (!m_endModal) {
        ::ShowWindow(m_hWnd, SW_SHOW);
        ::UpdateWindow(m_hWnd);
        if (Hook())
            Hook()(*this);
    }
    RunModalLoop();

    // The owner takes input again before the dialog goes, so the activation falls back
    // to it rather than to some other application's window.
    if (disableOwner)
        ::EnableWindow(owner, TRUE);
    if (m_hWnd != nullptr) {
        HWND active = ::GetActiveWindow();
        if (owner != nullptr && (active == nullptr || active == m_hWnd))
            ::SetActiveWindow(owner);
        ::DestroyWindow(m_hWnd);
    }
    m_modal = false;
    return m_modalResult;
}

void CDialog::RunModalLoop()
{
    MSG msg;
    while (!m_endModal && m_hWnd != nullptr) {
        const BOOL got = ::GetMessage(&msg, nullptr, 0, 0);
        if (got == -1)
            break;
        if (got == 0) {
            // WM_QUIT ends the dialog and is left for the loop outside.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!PreTranslateModal(msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessage(&msg);
        }
    }
}

bool CDialog::PreTranslateModal(MSG& msg)
{
    if (msg.hwnd != m_hWnd && !::IsChild(m_hWnd, msg.hwnd))
        return false; // another window (a tool tip, a nested box): dispatched as it is
    for (HWND target = msg.hwnd; target != nullptr; target = ::GetParent(target)) {
        CWnd* wnd = FromHandlePermanent(target);
        if (wnd != nullptr && wnd->PreTranslateMessage(&msg))
            return true;
        if (target == m_hWnd)
            break;
    }
    return ::IsDialogMessage(m_hWnd, &msg) != FALSE;
}

void CDialog::EndDialog(int result)
{
    if (m_hWnd == nullptr)
        return;
    if (!m_modal) {
        ::DestroyWindow(m_hWnd);
        return;
    }
    m_modalResult = result;
    m_endModal = true;
    // The dialog disappears at once; the loop notices the end after the current message,
    // and a wake-up message lets it notice when the end came from outside a message.
    ::ShowWindow(m_hWnd, SW_HIDE);
    ::PostMessage(m_hWnd, WM_NULL, 0, 0);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return exchange.Failed() ? FALSE : TRUE;
}

void CDialog::GotoDlgCtrl(CWnd* control)
{
    if (control != nullptr && control->m_hWnd != nullptr)
        ::SendMessage(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), TRUE);
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}
