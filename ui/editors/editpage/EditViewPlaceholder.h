// A toolkit window that stands where a view of the edit page comes later (the wave view
// and the loop page): it takes the view's id and rectangle, fills itself and shows the
// view's name, so that the page lays out and draws before the view exists.
#pragma once

#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

#include <string>

class CEditViewPlaceholder : public CXS3BaseWnd
{
public:
    CEditViewPlaceholder(const tXS3WndStyle* style, const wchar_t* caption, Gdiplus::ARGB fill);

    BOOL Create(const RECT& rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, const wchar_t* windowName);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;
    // As a tab page it draws only while shown.
    void OnPageShow(bool shown) override { m_drawingEnabled = shown; }
    const std::wstring& GetCaption() const { return m_caption; }
    Gdiplus::ARGB GetFill() const { return m_fill; }

private:
    std::wstring m_caption;
    Gdiplus::ARGB m_fill;
};
