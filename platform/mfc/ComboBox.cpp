/*
 * Creates the system combo box as a child window and reads an item's text in two steps, length
 * first.
 */
#include "platform/mfc/ComboBox.h"

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, TEXT("COMBOBOX"), nullptr, style | WS_CHILD, rect, parent, id);
}

void CComboBox::GetLBText(int index, CString& text) const
{
    const int length = GetLBTextLen(index);
    // CB_ERR is -1, so a bad index must not reach GetBuffer as a length.
    if (length == CB_ERR) {
        text.Empty();
        return;
    }
    Send(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.GetBuffer(length)));
    text.ReleaseBuffer();
}
