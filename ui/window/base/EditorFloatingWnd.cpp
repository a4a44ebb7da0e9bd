/*
 * Makes a tool window that starts as a popup, is turned into a child of its owner, and is then
 * held within the owner's rectangle. The moving and sizing handlers fetch that rectangle afresh
 * for each message and let the functions of FloatingRects correct the proposed one. Closing tells
 * the owner first, then destroys the window, which ends in the object deleting itself.
 */
#include "ui/window/base/EditorFloatingWnd.h"

#include "ui/window/base/FloatingRects.h"
#include "ui/toolkit/ToolkitMessages.h"

namespace {

constexpr DWORD kWindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;

} // namespace

BEGIN_MESSAGE_MAP(CEditorFloatingWnd, CWnd)
ON_WM_MOVING()
ON_WM_SIZING()
ON_WM_CLOSE()
END_MESSAGE_MAP()

BOOL CEditorFloatingWnd::CreateFloating(LPCTSTR title, const RECT& rect, CWnd* owner, UINT id)
{
    m_owner = owner;
    if (!CreateEx(kWindowExStyle, nullptr, title, kWindowStyle, rect, owner, 0))
        return FALSE;
    // It becomes a child before it changes parent, so that it is the editor's child in
    // every respect (its id is no menu, its parent is the editor).
    if (owner != nullptr) {
        ModifyStyle(WS_POPUP, WS_CHILD);
        SetParent(owner);
        ::SetWindowLongPtr(m_hWnd, GWLP_ID, static_cast<LONG_PTR>(id));
        // The popup was placed in screen coordinates; as a child it needs the same numbers applied
        // again as client coordinates. SWP_FRAMECHANGED makes the changed style take effect on the
        // frame.
        SetWindowPos(nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    return TRUE;
}

bool CEditorFloatingWnd::GetOwnerRect(RECT* rect) const
{
    if (m_owner == nullptr || m_owner->m_hWnd == nullptr)
        return false;
    m_owner->GetWindowRect(rect);
    return true;
}

void CEditorFloatingWnd::OnMoving(UINT side, LPRECT rect)
{
    // The rectangle arrives in screen coordinates, like the owner's, and Windows uses what is
    // written back. Without an owner window it stays as proposed.
    RECT owner{};
    if (GetOwnerRect(&owner))
        *rect = LoaderKeepInside(*rect, owner);
}

void CEditorFloatingWnd::OnSizing(UINT edge, LPRECT rect)
{
    RECT owner{};
    if (GetOwnerRect(&owner))
        *rect = LoaderClampEdges(edge, *rect, owner);
}

void CEditorFloatingWnd::OnClose()
{
    // Sent, not posted, so the owner handles it while the handle still names a window.
    if (m_owner != nullptr && m_owner->m_hWnd != nullptr)
        m_owner->SendMessage(UWM_POPUP_CLOSING, 0, reinterpret_cast<LPARAM>(m_hWnd));
    DestroyWindow();
}

void CEditorFloatingWnd::PostNcDestroy()
{
    // The object must come from new, and nothing may touch it after this.
    delete this;
}
