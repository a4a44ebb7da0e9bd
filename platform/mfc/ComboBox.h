// CComboBox: the system's combo box (simple, drop-down with an edit field, or drop-down
// list). Indexes are the box's own order, which a sorted box decides; item data keeps
// whatever the caller's own index is.
#pragma once

#include "platform/mfc/String.h"
#include "platform/mfc/Wnd.h"

class CComboBox : public CWnd
{
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // The index the item got (its sorted place in a sorted box), CB_ERR on failure.
    int AddString(LPCTSTR text) { return Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); }
    int InsertString(int index, LPCTSTR text)
    {
        return Send(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    }
    int DeleteString(UINT index) { return Send(CB_DELETESTRING, index, 0); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    int GetCount() const { return Send(CB_GETCOUNT, 0, 0); }
    // CB_ERR when nothing is selected.
    int GetCurSel() const { return Send(CB_GETCURSEL, 0, 0); }
    // -1 clears the selection (and a drop-down box's edit field).
    int SetCurSel(int index) { return Send(CB_SETCURSEL, static_cast<WPARAM>(index), 0); }
    DWORD_PTR GetItemData(int index) const
    {
        return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(index)));
    }
    int SetItemData(int index, DWORD_PTR data)
    {
        return Send(CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data));
    }
    // The item's text; empty for an index out of range.
    void GetLBText(int index, CString& text) const;
    int GetLBTextLen(int index) const { return Send(CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0); }
    // Whole-text match without regard to case after `after` (-1: from the start).
    int FindStringExact(int after, LPCTSTR text) const
    {
        return Send(CB_FINDSTRINGEXACT, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(text));
    }
    // Selects the first item starting with the text; CB_ERR when none.
    int SelectString(int after, LPCTSTR text)
    {
        return Send(CB_SELECTSTRING, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(text));
    }
    BOOL LimitText(int maxChars) { return Send(CB_LIMITTEXT, static_cast<WPARAM>(maxChars), 0); }
    void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, show); }
    BOOL GetDroppedState() const { return Send(CB_GETDROPPEDSTATE, 0, 0); }

private:
    int Send(UINT message, WPARAM wParam, LPARAM lParam) const
    {
        return static_cast<int>(SendMessage(message, wParam, lParam));
    }
};
