// CListCtrl: the common controls' list view. Items are addressed by their current index
// (a sorted list decides it); each carries item data for the caller's own index, an
// image from the list's image list, and text per column (sub-item).
#pragma once

#include "platform/mfc/ImageList.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Wnd.h"

// An iterator over the selected items (GetFirstSelectedItemPosition): null when there
// are no more.
using POSITION = struct tAfxPosition*;

class CListCtrl : public CWnd
{
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // Columns: the new column's index, -1 on failure. Width -1 leaves the control's own.
    int InsertColumn(int column, LPCTSTR heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
    BOOL DeleteColumn(int column) { return Send(LVM_DELETECOLUMN, static_cast<WPARAM>(column), 0); }
    int GetColumnWidth(int column) const { return Send(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0); }
    BOOL SetColumnWidth(int column, int width)
    {
        return Send(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(width, 0));
    }

    // Items: the index the new item got, -1 on failure.
    int InsertItem(int index, LPCTSTR text) { return InsertItem(LVIF_TEXT, index, text, 0, 0, 0, 0); }
    int InsertItem(int index, LPCTSTR text, int image)
    {
        return InsertItem(LVIF_TEXT | LVIF_IMAGE, index, text, 0, 0, image, 0);
    }
    int InsertItem(UINT mask, int index, LPCTSTR text, UINT state, UINT stateMask, int image, LPARAM data);
    int InsertItem(const LVITEM* item) { return Send(LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(item)); }
    BOOL GetItem(LVITEM* item) const { return Send(LVM_GETITEM, 0, reinterpret_cast<LPARAM>(item)); }
    BOOL SetItem(const LVITEM* item) { return Send(LVM_SETITEM, 0, reinterpret_cast<LPARAM>(item)); }
    BOOL DeleteItem(int index) { return Send(LVM_DELETEITEM, static_cast<WPARAM>(index), 0); }
    BOOL DeleteAllItems() { return Send(LVM_DELETEALLITEMS, 0, 0); }
    int GetItemCount() const { return Send(LVM_GETITEMCOUNT, 0, 0); }

    BOOL SetItemText(int index, int subItem, LPCTSTR text);
    CString GetItemText(int index, int subItem) const;
    BOOL SetItemData(int index, DWORD_PTR data);
    DWORD_PTR GetItemData(int index) const;
    // The item's image index, -1 for an index out of range.
    int GetItemImage(int index) const;

    // Selection and focus: LVIS_SELECTED, LVIS_FOCUSED under the mask.
    BOOL SetItemState(int index, UINT state, UINT mask);
    UINT GetItemState(int index, UINT mask) const
    {
        return static_cast<UINT>(
            SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(index), static_cast<LPARAM>(mask)));
    }
    // The next item after `index` (-1: from the start) with the LVNI_* relation, -1 when none.
    int GetNextItem(int index, int flags) const
    {
        return Send(LVM_GETNEXTITEM, static_cast<WPARAM>(index), MAKELPARAM(flags, 0));
    }
    UINT GetSelectedCount() const { return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT)); }
    BOOL EnsureVisible(int index, BOOL partialOk)
    {
        return Send(LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), partialOk);
    }
    // The selected items in index order:
    //   for (POSITION pos = list.GetFirstSelectedItemPosition(); pos != nullptr;)
    //       int index = list.GetNextSelectedItem(pos);
    POSITION GetFirstSelectedItemPosition() const;
    int GetNextSelectedItem(POSITION& position) const;

    // Sorting: the function compares two items by their item data (then `data`) and
    // answers negative, zero or positive, as strcmp does.
    BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR data)
    {
        return Send(LVM_SORTITEMS, static_cast<WPARAM>(data), reinterpret_cast<LPARAM>(compare));
    }
    // The first item after `start` (-1: from the top) that matches, -1 when none.
    int FindItem(const LVFINDINFO* find, int start = -1) const
    {
        return Send(LVM_FINDITEM, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(find));
    }
    // The item under a point of the client area, -1 when none; flags get LVHT_*.
    int HitTest(CPoint point, UINT* flags = nullptr) const;
    int HitTest(LVHITTESTINFO* info) const { return Send(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(info)); }

    // Geometry: the first visible row, how many rows fit, an item's rectangle (LVIR_*).
    int GetTopIndex() const { return Send(LVM_GETTOPINDEX, 0, 0); }
    int GetCountPerPage() const { return Send(LVM_GETCOUNTPERPAGE, 0, 0); }
    BOOL GetItemRect(int index, LPRECT rect, UINT code) const;

    // Colours of the background, the text and the text's background.
    BOOL SetBkColor(COLORREF colour) { return Send(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(colour)); }
    BOOL SetTextColor(COLORREF colour) { return Send(LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(colour)); }
    BOOL SetTextBkColor(COLORREF colour) { return Send(LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(colour)); }
    COLORREF GetBkColor() const { return static_cast<COLORREF>(SendMessage(LVM_GETBKCOLOR)); }
    COLORREF GetTextColor() const { return static_cast<COLORREF>(SendMessage(LVM_GETTEXTCOLOR)); }

    // LVSIL_SMALL, LVSIL_NORMAL or LVSIL_STATE; answers the list that was set before.
    // The list view destroys the image lists it holds when it goes, unless it has the
    // LVS_SHAREIMAGELISTS style: a CImageList that outlives the list and destroys its
    // image list itself needs that style, or it must be detached once it is set.
    HIMAGELIST SetImageList(CImageList* list, int which);
    HIMAGELIST GetImageList(int which) const
    {
        return reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, static_cast<WPARAM>(which)));
    }
    DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
    DWORD SetExtendedStyle(DWORD style)
    {
        return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
    }

private:
    int Send(UINT message, WPARAM wParam, LPARAM lParam) const
    {
        return static_cast<int>(SendMessage(message, wParam, lParam));
    }
};
