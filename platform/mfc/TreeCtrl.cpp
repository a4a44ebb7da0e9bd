/*
 * Wraps the tree view's messages. The accessors for an item's text, data, images and state fill a
 * zeroed TVITEM, whose mask names the fields that count, and send it through GetItem or SetItem.
 * Label edits take another path: their notifications pass through OnChildNotify, where one flag
 * for the whole tree links an accepted begin to its first end.
 */
#include "platform/mfc/TreeCtrl.h"

#include <cstring>

BOOL CTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_TREEVIEW_CLASSES};
    ::InitCommonControlsEx(&init);
    return CreateEx(0, WC_TREEVIEW, nullptr, style | WS_CHILD, rect, parent, id);
}

HTREEITEM CTreeCtrl::InsertItem(LPCTSTR text, int image, int selectedImage, HTREEITEM parent, HTREEITEM after)
{
    TVINSERTSTRUCT insert{};
    insert.hParent = parent;
    insert.hInsertAfter = after;
    // Item data is not in the mask; SetItemData sets it afterwards.
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    insert.item.pszText = const_cast<LPTSTR>(text);
    insert.item.iImage = image;
    insert.item.iSelectedImage = selectedImage;
    return InsertItem(&insert);
}

CString CTreeCtrl::GetItemText(HTREEITEM item) const
{
    // The control copies at most the buffer's size; grow until the text fits.
    CString text;
    // Capacities run 256, 1024, 4096, 16384, 65536, so a label longer than 65535 characters comes
    // back cut.
    for (int capacity = 256; capacity <= 65536; capacity *= 4) {
        TVITEM tv{};
        tv.mask = TVIF_TEXT;
        tv.hItem = item;
        tv.cchTextMax = capacity;
        tv.pszText = text.GetBuffer(capacity);
        tv.pszText[0] = 0;
        const BOOL got = GetItem(&tv);
        const int length = got ? static_cast<int>(strnlen(tv.pszText, static_cast<size_t>(capacity))) : 0;
        text.ReleaseBuffer(length);
        // A full buffer may mean a cut label: 255 characters in 256 lead to a try with 1024, while
        // 254 end the loop. A failed read counts as length 0 and ends it with an empty string.
        if (length < capacity - 1)
            break;
    }
    return text;
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, LPCTSTR text)
{
    TVITEM tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = const_cast<LPTSTR>(text);
    return SetItem(&tv);
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const
{
    TVITEM tv{};
    tv.mask = TVIF_PARAM;
    tv.hItem = item;
    // 0 stands for a failed read as well as for stored data of 0.
    return GetItem(&tv) ? static_cast<DWORD_PTR>(tv.lParam) : 0;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data)
{
    TVITEM tv{};
    tv.mask = TVIF_PARAM;
    tv.hItem = item;
    tv.lParam = static_cast<LPARAM>(data);
    return SetItem(&tv);
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const
{
    TVITEM tv{};
    tv.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    tv.hItem = item;
    if (item == nullptr || !GetItem(&tv))
        return FALSE;
    image = tv.iImage;
    selectedImage = tv.iSelectedImage;
    return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage)
{
    TVITEM tv{};
    tv.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    tv.hItem = item;
    tv.iImage = image;
    tv.iSelectedImage = selectedImage;
    return SetItem(&tv);
}

UINT CTreeCtrl::GetItemState(HTREEITEM item, UINT mask) const
{
    TVITEM tv{};
    tv.mask = TVIF_STATE;
    tv.hItem = item;
    tv.stateMask = mask;
    return GetItem(&tv) ? (tv.state & mask) : 0;
}

BOOL CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask)
{
    TVITEM tv{};
    tv.mask = TVIF_STATE;
    tv.hItem = item;
    tv.state = state;
    // Only bits in the mask change: TVIS_BOLD in both sets bold, and a state of 0 with that mask
    // clears it.
    tv.stateMask = mask;
    return SetItem(&tv);
}

HTREEITEM CTreeCtrl::HitTest(CPoint point, UINT* flags) const
{
    TVHITTESTINFO info{};
    info.pt = point;
    const auto item =
        reinterpret_cast<HTREEITEM>(SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
    if (flags != nullptr)
        *flags = info.flags;
    return item;
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM item, LPRECT rect, BOOL textOnly) const
{
    // The message takes the item's handle in the rectangle's place.
    *rect = RECT{};
    static_assert(sizeof(HTREEITEM) <= sizeof(RECT), "the handle fits the rectangle");
    *reinterpret_cast<HTREEITEM*>(rect) = item;
    // On success the control overwrites the handle with the rectangle, so the contents count only
    // when this returns TRUE.
    return Send(TVM_GETITEMRECT, static_cast<WPARAM>(textOnly), reinterpret_cast<LPARAM>(rect));
}

HIMAGELIST CTreeCtrl::SetImageList(CImageList* list, int which)
{
    return reinterpret_cast<HIMAGELIST>(
        SendMessage(TVM_SETIMAGELIST, static_cast<WPARAM>(which),
                    reinterpret_cast<LPARAM>(list != nullptr ? list->m_hImageList : nullptr)));
}

BOOL CTreeCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const auto* header = message == WM_NOTIFY ? reinterpret_cast<const NMHDR*>(lParam) : nullptr;
    if (header != nullptr && header->code == TVN_ENDLABELEDIT) {
        if (!m_labelEditOpen) {
            *result = FALSE; // a repeated end: the label stays as the first end left it
            return TRUE;
        }
        // Cleared before the handlers run, so a second end sent while one of them is still working
        // already counts as a repeat.
        m_labelEditOpen = false;
    }
    const BOOL handled = CWnd::OnChildNotify(message, wParam, lParam, result);
    // Answering TRUE to a begin refuses the edit, so the flag waits for the maps' answer: it opens
    // when nothing handled the begin or the answer was FALSE. *result is read only when the begin
    // was handled.
    if (header != nullptr && header->code == TVN_BEGINLABELEDIT)
        m_labelEditOpen = !handled || *result == FALSE;
    return handled;
}
