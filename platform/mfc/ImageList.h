// CImageList: an owner of one image list of the common controls, as list views and
// tree views take them for their item icons.
#pragma once

#include "platform/mfc/Gdi.h"

#include <commctrl.h>

class CImageList
{
public:
    CImageList() = default;
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;
    ~CImageList() { DeleteImageList(); }

    HIMAGELIST m_hImageList = nullptr;

    operator HIMAGELIST() const { return m_hImageList; }
    HIMAGELIST GetSafeHandle() const { return m_hImageList; }

    // Images side by side in a bitmap resource of the module resource context, each
    // `width` pixels wide; pixels of the mask colour are transparent. The list grows by
    // `grow` images at a time.
    BOOL Create(UINT bitmapId, int width, int grow, COLORREF mask);
    // An empty list of images of this size (ILC_* flags).
    BOOL Create(int width, int height, UINT flags, int initial, int grow);
    // Adds the images of a bitmap; the index of the first, -1 on failure.
    int Add(CBitmap* bitmap, COLORREF mask);
    int GetImageCount() const { return m_hImageList != nullptr ? ImageList_GetImageCount(m_hImageList) : 0; }
    BOOL Attach(HIMAGELIST list);
    HIMAGELIST Detach();
    BOOL DeleteImageList();
};
