/*
 * Creates system buttons and paints the bitmap kind. LoadBitmaps fills one bitmap per state,
 * SizeToContent fits the control to the up image, and a draw request reflected by the parent ends
 * in DrawItem, which picks the image for the current state.
 */
#include "platform/mfc/Button.h"

BEGIN_MESSAGE_MAP(CButton, CWnd)
ON_WM_DRAWITEM_REFLECT()
END_MESSAGE_MAP()

BOOL CButton::Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, TEXT("BUTTON"), caption, style | WS_CHILD, rect, parent, id);
}

BOOL CBitmapButton::LoadBitmaps(UINT up, UINT down, UINT focus, UINT disabled)
{
    // Id 0 means no image for that state.
    auto name = [](UINT id) { return id != 0 ? MAKEINTRESOURCE(id) : nullptr; };
    return LoadBitmaps(MAKEINTRESOURCE(up), name(down), name(focus), name(disabled));
}

BOOL CBitmapButton::LoadBitmaps(LPCTSTR up, LPCTSTR down, LPCTSTR focus, LPCTSTR disabled)
{
    // All four go first, so a failed load leaves no images of the former set behind.
    m_bitmap.DeleteObject();
    m_bitmapSel.DeleteObject();
    m_bitmapFocus.DeleteObject();
    m_bitmapDisabled.DeleteObject();
    if (up == nullptr || !m_bitmap.LoadBitmap(up))
        return FALSE;
    // The optional states load what they can; the up image stands in for the rest.
    if (down != nullptr)
        m_bitmapSel.LoadBitmap(down);
    if (focus != nullptr)
        m_bitmapFocus.LoadBitmap(focus);
    if (disabled != nullptr)
        m_bitmapDisabled.LoadBitmap(disabled);
    return TRUE;
}

void CBitmapButton::SizeToContent()
{
    const CSize size = m_bitmap.GetSize();
    if (size.cx > 0 && size.cy > 0)
        SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CBitmapButton::DrawItem(LPDRAWITEMSTRUCT item)
{
    const CBitmap* bitmap = &m_bitmap;
    // The order sets the priority, and a state without an image passes to the next test: a
    // pressed, focused button with no down image shows the focus image.
    if ((item->itemState & ODS_SELECTED) != 0 && m_bitmapSel.m_hObject != nullptr)
        bitmap = &m_bitmapSel;
    else if ((item->itemState & ODS_FOCUS) != 0 && m_bitmapFocus.m_hObject != nullptr)
        bitmap = &m_bitmapFocus;
    else if ((item->itemState & ODS_DISABLED) != 0 && m_bitmapDisabled.m_hObject != nullptr)
        bitmap = &m_bitmapDisabled;
    if (bitmap->m_hObject == nullptr)
        return;
    CDC target;
    target.Attach(item->hDC);
    CDC memory;
    memory.CreateCompatibleDC(&target);
    HGDIOBJ old = memory.SelectObject(bitmap->m_hObject);
    const CRect rc(item->rcItem);
    target.BitBlt(rc.left, rc.top, rc.Width(), rc.Height(), &memory, 0, 0, SRCCOPY);
    // The bitmap must leave the memory DC, since GDI does not delete a bitmap that is still
    // selected.
    memory.SelectObject(old);
    // The DC came with the draw request and is not this function's to delete, so target lets go of
    // it.
    target.Detach();
}
