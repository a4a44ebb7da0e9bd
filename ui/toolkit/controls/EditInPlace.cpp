#include "ui/toolkit/controls/EditInPlace.h"

namespace {

// The wParam the notifications carry; receivers go by the id in the header.
constexpr WPARAM kNotifyWParam = 10;

} // namespace

BEGIN_MESSAGE_MAP(CEditInPlace, CEdit)
ON_WM_GETDLGCODE()
ON_WM_KEYDOWN()
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CEditInPlace::CEditInPlace() : m_brush(kBackground) {}

UINT CEditInPlace::OnGetDlgCode()
{
    return DLGC_WANTALLKEYS;
}

void CEditInPlace::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    if (key != VK_RETURN && key != VK_ESCAPE) {
        CEdit::OnKeyDown(key, repeat, flags);
        return;
    }
    const HWND parent = ::GetParent(m_hWnd);
    if (parent == nullptr)
        return;
    NMHDR header{m_hWnd, static_cast<UINT_PTR>(GetDlgCtrlID()),
                 key == VK_RETURN ? kNotifyCommit : kNotifyCancel};
    // The field closes this box while it handles the notification.
    ::SendMessage(parent, WM_NOTIFY, kNotifyWParam, reinterpret_cast<LPARAM>(&header));
}

HBRUSH CEditInPlace::CtlColor(CDC* dc, UINT type)
{
    dc->SetBkColor(kBackground);
    return m_brush;
}
