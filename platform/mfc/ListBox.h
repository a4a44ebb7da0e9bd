// CListBox: the system's list box. Indexes are the box's own order, which a sorted box
// decides; item data keeps whatever the caller's own index is.
#pragma once

#include "platform/mfc/String.h"
#include "platform/mfc/Wnd.h"

class CListBox : public CWnd
{
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // The index the item got (its sorted place in a sorted box), LB_ERR on failure.
    int AddString(LPCTSTR text) { return Send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); }
    int InsertString(int index, LPCTSTR text)
    {
        return Send(LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    }
    // The count left, LB_ERR for an index out of range.
    int DeleteString(UINT index) { return Send(LB_DELETESTRING, index, 0); }
    void ResetContent() { SendMessage(LB_RESETCONTENT); }
    int GetCount() const { return Send(LB_GETCOUNT, 0, 0); }
    // The selection of a single-selection box; LB_ERR when nothing is selected.
    int GetCurSel() const { return Send(LB_GETCURSEL, 0, 0); }
    // -1 clears the selection; LB_ERR then, or for an index out of range.
    int SetCurSel(int index) { return Send(LB_SETCURSEL, static_cast<WPARAM>(index), 0); }
    int GetTopIndex() const { return Send(LB_GETTOPINDEX, 0, 0); }
    DWORD_PTR GetItemData(int index) const
    {
        return static_cast<DWORD_PTR>(SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(index)));
    }
    int SetItemData(int index, DWORD_PTR data)
    {
        return Send(LB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data));
    }
    // The item's text; empty for an index out of range.
    void GetText(int index, CString& text) const;
    int GetTextLen(int index) const { return Send(LB_GETTEXTLEN, static_cast<WPARAM>(index), 0); }
    // Whole-text match without regard to case after `after` (-1: from the start).
    int FindStringExact(int after, LPCTSTR text) const
    {
        return Send(LB_FINDSTRINGEXACT, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(text));
    }
    // Selects the first item starting with the text; LB_ERR when none.
    int SelectString(int after, LPCTSTR text)
    {
        return Send(LB_SELECTSTRING, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(text));
    }

private:
    int Send(UINT message, WPARAM wParam, LPARAM lParam) const
    {
        return static_cast<int>(SendMessage(message, wParam, lParam));
    }
};
