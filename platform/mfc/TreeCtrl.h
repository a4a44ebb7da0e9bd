// CTreeCtrl: the common controls' tree view. Items are addressed by their handles
// (HTREEITEM), which stay valid until the item is deleted; each carries item data for
// the caller's own index, a normal and a selected image from the tree's image list, and
// a label the user may edit in place when the style allows it.
//
// An edit ends with one TVN_ENDLABELEDIT. Wine's tree view sends a second one when its
// edit box loses the focus while it goes away (after Enter, Escape or a cancel), which
// would rename twice or undo a cancel; the wrapper passes on only the first end of each
// edit to the maps.
#pragma once

#include "platform/mfc/ImageList.h"
#include "platform/mfc/String.h"
#include "platform/mfc/Wnd.h"

class CTreeCtrl : public CWnd
{
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // Items: the new item's handle, null on failure. `after` is TVI_LAST, TVI_FIRST,
    // TVI_SORT or a sibling.
    HTREEITEM InsertItem(LPCTSTR text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                         HTREEITEM after = TVI_LAST);
    HTREEITEM InsertItem(const TVINSERTSTRUCT* insert)
    {
        return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(insert)));
    }
    // Deletes the item with its children.
    BOOL DeleteItem(HTREEITEM item) { return Send(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)); }
    BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
    UINT GetCount() const { return static_cast<UINT>(SendMessage(TVM_GETCOUNT)); }

    BOOL GetItem(TVITEM* item) const { return Send(TVM_GETITEM, 0, reinterpret_cast<LPARAM>(item)); }
    BOOL SetItem(const TVITEM* item) { return Send(TVM_SETITEM, 0, reinterpret_cast<LPARAM>(item)); }
    CString GetItemText(HTREEITEM item) const;
    BOOL SetItemText(HTREEITEM item, LPCTSTR text);
    DWORD_PTR GetItemData(HTREEITEM item) const;
    BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
    // The normal and selected image indexes; false for an item that is not there.
    BOOL GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
    BOOL SetItemImage(HTREEITEM item, int image, int selectedImage);
    // TVIS_* state bits under the mask.
    UINT GetItemState(HTREEITEM item, UINT mask) const;
    BOOL SetItemState(HTREEITEM item, UINT state, UINT mask);

    // Navigation: the item in the TVGN_* relation to `item`, null when none.
    HTREEITEM GetNextItem(HTREEITEM item, UINT code) const
    {
        return reinterpret_cast<HTREEITEM>(
            SendMessage(TVM_GETNEXTITEM, static_cast<WPARAM>(code), reinterpret_cast<LPARAM>(item)));
    }
    HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
    HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
    HTREEITEM GetPrevSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUS); }
    HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
    HTREEITEM GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
    HTREEITEM GetNextVisibleItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXTVISIBLE); }
    HTREEITEM GetPrevVisibleItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUSVISIBLE); }
    HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
    HTREEITEM GetDropHilightItem() const { return GetNextItem(nullptr, TVGN_DROPHILITE); }

    // Selection, the drop highlight (null removes it) and scrolling an item into view.
    BOOL SelectItem(HTREEITEM item) { return Select(item, TVGN_CARET); }
    BOOL SelectDropTarget(HTREEITEM item) { return Select(item, TVGN_DROPHILITE); }
    BOOL Select(HTREEITEM item, UINT code)
    {
        return Send(TVM_SELECTITEM, static_cast<WPARAM>(code), reinterpret_cast<LPARAM>(item));
    }
    BOOL EnsureVisible(HTREEITEM item) { return Send(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item)); }
    // TVE_EXPAND, TVE_COLLAPSE or TVE_TOGGLE.
    BOOL Expand(HTREEITEM item, UINT code)
    {
        return Send(TVM_EXPAND, static_cast<WPARAM>(code), reinterpret_cast<LPARAM>(item));
    }
    // Sorts the children of `item` (TVI_ROOT: the top level) by their labels.
    BOOL SortChildren(HTREEITEM item) { return Send(TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(item)); }

    // The item under a point of the client area, null when none; flags get TVHT_*.
    HTREEITEM HitTest(CPoint point, UINT* flags = nullptr) const;
    // The item's whole row, or with textOnly its label only; false when it is not shown.
    BOOL GetItemRect(HTREEITEM item, LPRECT rect, BOOL textOnly) const;

    // Starts editing the item's label in place; the edit box's handle, null when the
    // edit did not start (the parent refused it, or the style has no label editing).
    HWND EditLabel(HTREEITEM item)
    {
        return reinterpret_cast<HWND>(SendMessage(TVM_EDITLABEL, 0, reinterpret_cast<LPARAM>(item)));
    }
    // The edit box of the label being edited, null when none is.
    HWND GetEditControl() const { return reinterpret_cast<HWND>(SendMessage(TVM_GETEDITCONTROL)); }
    // Ends the edit as Enter (save) or Escape (cancel) would.
    BOOL EndEditLabelNow(BOOL cancel) { return Send(TVM_ENDEDITLABELNOW, static_cast<WPARAM>(cancel), 0); }

    COLORREF SetTextColor(COLORREF colour)
    {
        return static_cast<COLORREF>(SendMessage(TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(colour)));
    }
    COLORREF SetBkColor(COLORREF colour)
    {
        return static_cast<COLORREF>(SendMessage(TVM_SETBKCOLOR, 0, static_cast<LPARAM>(colour)));
    }
    COLORREF GetTextColor() const { return static_cast<COLORREF>(SendMessage(TVM_GETTEXTCOLOR)); }
    COLORREF GetBkColor() const { return static_cast<COLORREF>(SendMessage(TVM_GETBKCOLOR)); }
    // TVSIL_NORMAL or TVSIL_STATE; answers the list that was set before. The tree view
    // never owns the image list.
    HIMAGELIST SetImageList(CImageList* list, int which);
    HIMAGELIST GetImageList(int which) const
    {
        return reinterpret_cast<HIMAGELIST>(SendMessage(TVM_GETIMAGELIST, static_cast<WPARAM>(which)));
    }

    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    int Send(UINT message, WPARAM wParam, LPARAM lParam) const
    {
        return static_cast<int>(SendMessage(message, wParam, lParam));
    }

    bool m_labelEditOpen = false; // between an accepted begin and the first end
};
