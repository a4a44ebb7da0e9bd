/*
 * Wraps the list view's window messages in typed calls. Most methods fill a zeroed LVITEM or
 * LVCOLUMN, set the mask bits for the fields that count, and pass it through Send, which narrows
 * the answer to int. The window must exist before the other calls mean anything. Selected items
 * are walked with a position that encodes an index, so no iterator object is kept.
 */
#include "platform/mfc/ListCtrl.h"

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // The list view's window class has to be registered before CreateEx can make a window of it.
    INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&init);
    return CreateEx(0, WC_LISTVIEW, nullptr, style | WS_CHILD, rect, parent, id);
}

int CListCtrl::InsertColumn(int column, LPCTSTR heading, int format, int width, int subItem)
{
    LVCOLUMN col{};
    col.mask = LVCF_FMT | LVCF_TEXT;
    col.fmt = format;
    col.pszText = const_cast<LPTSTR>(heading);
    // A negative width or subItem leaves its mask bit clear, so the control ignores that field.
    if (width >= 0) {
        col.mask |= LVCF_WIDTH;
        col.cx = width;
    }
    if (subItem >= 0) {
        col.mask |= LVCF_SUBITEM;
        col.iSubItem = subItem;
    }
    return Send(LVM_INSERTCOLUMN, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&col));
}

int CListCtrl::InsertItem(UINT mask, int index, LPCTSTR text, UINT state, UINT stateMask, int image,
                          LPARAM data)
{
    LVITEM item{};
    item.mask = mask;
    item.iItem = index;
    item.pszText = const_cast<LPTSTR>(text);
    item.state = state;
    item.stateMask = stateMask;
    item.iImage = image;
    item.lParam = data;
    return InsertItem(&item);
}

BOOL CListCtrl::SetItemText(int index, int subItem, LPCTSTR text)
{
    LVITEM item{};
    item.iSubItem = subItem;
    item.pszText = const_cast<LPTSTR>(text);
    // This message takes the item index in wParam and needs no mask, unlike SetItem.
    return Send(LVM_SETITEMTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

CString CListCtrl::GetItemText(int index, int subItem) const
{
    // The control copies at most the buffer's size; grow until the text fits.
    CString text;
    // A result of capacity - 1 may mean cut text, so the loop retries at four times the size. With
    // 300 characters, 256 yields 255 and 1024 yields 300, which ends it. The last try is 65536, so
    // longer text comes back cut.
    for (int capacity = 256; capacity <= 65536; capacity *= 4) {
        LVITEM item{};
        item.iSubItem = subItem;
        item.cchTextMax = capacity;
        item.pszText = text.GetBuffer(capacity);
        const int length = Send(LVM_GETITEMTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        text.ReleaseBuffer(length);
        if (length < capacity - 1)
            break;
    }
    return text;
}

BOOL CListCtrl::SetItemData(int index, DWORD_PTR data)
{
    LVITEM item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    item.lParam = static_cast<LPARAM>(data);
    return SetItem(&item);
}

DWORD_PTR CListCtrl::GetItemData(int index) const
{
    LVITEM item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    // A failed read also gives 0, which can't be told from a stored 0.
    return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
}

int CListCtrl::GetItemImage(int index) const
{
    LVITEM item{};
    item.mask = LVIF_IMAGE;
    item.iItem = index;
    return GetItem(&item) ? item.iImage : -1;
}

BOOL CListCtrl::SetItemState(int index, UINT state, UINT mask)
{
    LVITEM item{};
    item.state = state;
    item.stateMask = mask;
    return Send(LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

HIMAGELIST CListCtrl::SetImageList(CImageList* list, int which)
{
    return reinterpret_cast<HIMAGELIST>(
        SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(which),
                    reinterpret_cast<LPARAM>(list != nullptr ? list->m_hImageList : nullptr)));
}

POSITION CListCtrl::GetFirstSelectedItemPosition() const
{
    // The position is the index plus one, so that index 0 is not the end.
    const int first = GetNextItem(-1, LVNI_SELECTED);
    // With nothing selected, -1 + 1 gives the null position.
    return reinterpret_cast<POSITION>(static_cast<INT_PTR>(first + 1));
}

int CListCtrl::GetNextSelectedItem(POSITION& position) const
{
    const int index = static_cast<int>(reinterpret_cast<INT_PTR>(position)) - 1;
    // The following item is looked up before the caller handles this one, so deleting or
    // re-sorting items inside the loop makes the position stale. With items 0 and 3 selected,
    // position 1 returns 0 and becomes 4; then 3 is returned and it becomes null. Don't pass a
    // null position: it returns -1 and starts over.
    const int next = GetNextItem(index, LVNI_SELECTED);
    position = reinterpret_cast<POSITION>(static_cast<INT_PTR>(next + 1));
    return index;
}

int CListCtrl::HitTest(CPoint point, UINT* flags) const
{
    LVHITTESTINFO info{};
    info.pt = point;
    const int index = HitTest(&info);
    if (flags != nullptr)
        *flags = info.flags;
    return index;
}

BOOL CListCtrl::GetItemRect(int index, LPRECT rect, UINT code) const
{
    // The message reads the LVIR_* code from rect->left and then overwrites the rectangle, so this
    // must come before the send.
    rect->left = static_cast<LONG>(code);
    return Send(LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect));
}
