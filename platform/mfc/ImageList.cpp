/*
 * Holds one image list handle, which Create and Attach fill only while it is empty; they refuse to
 * replace a list, so DeleteImageList or Detach must come first.
 */
#include "platform/mfc/ImageList.h"

#include "platform/mfc/ModuleState.h"

#include <utility>

BOOL CImageList::Create(UINT bitmapId, int width, int grow, COLORREF mask)
{
    if (m_hImageList != nullptr)
        return FALSE;
    // The image count and height come from the bitmap: 64 by 16 pixels with width 16 give four
    // images.
    m_hImageList = ImageList_LoadImage(AfxGetResourceHandle(), MAKEINTRESOURCE(bitmapId), width, grow, mask,
                                       IMAGE_BITMAP, LR_CREATEDIBSECTION);
    return m_hImageList != nullptr;
}

BOOL CImageList::Create(int width, int height, UINT flags, int initial, int grow)
{
    if (m_hImageList != nullptr)
        return FALSE;
    m_hImageList = ImageList_Create(width, height, flags, initial, grow);
    return m_hImageList != nullptr;
}

int CImageList::Add(CBitmap* bitmap, COLORREF mask)
{
    if (m_hImageList == nullptr || bitmap == nullptr)
        return -1;
    return ImageList_AddMasked(m_hImageList, *bitmap, mask);
}

BOOL CImageList::Attach(HIMAGELIST list)
{
    if (list == nullptr || m_hImageList != nullptr)
        return FALSE;
    m_hImageList = list;
    return TRUE;
}

HIMAGELIST CImageList::Detach()
{
    return std::exchange(m_hImageList, nullptr);
}

BOOL CImageList::DeleteImageList()
{
    // Detach empties the object first, so a second call finds null and returns FALSE.
    HIMAGELIST list = Detach();
    return list != nullptr && ImageList_Destroy(list);
}
