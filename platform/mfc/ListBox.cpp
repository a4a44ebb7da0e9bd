/*
 * Creates the system's list box window and reads item text in two steps: the length first, then
 * the characters.
 */
#include "platform/mfc/ListBox.h"

BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, TEXT("LISTBOX"), nullptr, style | WS_CHILD, rect, parent, id);
}

void CListBox::GetText(int index, CString& text) const
{
    // LB_ERR is negative, so it must not reach GetBuffer as a size.
    const int length = GetTextLen(index);
    if (length == LB_ERR) {
        text.Empty();
        return;
    }
    Send(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.GetBuffer(length)));
    text.ReleaseBuffer();
}
