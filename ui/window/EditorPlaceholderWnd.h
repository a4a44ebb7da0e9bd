// A child of the editor window that stands where a later part of the editor goes (the
// toolbar, the rack, the edit page, the effects window, the keyboard, the status bar):
// it takes that part's id and rectangle and shows its name, so that the layout and the
// views can be seen and tested before the part exists.
#pragma once

#include <string>

#include "platform/mfc/Mfc.h"

class CEditorPlaceholderWnd : public CWnd
{
public:
    // height: what the part reports as its own height when laid out.
    CEditorPlaceholderWnd(const char* caption, COLORREF fill, int height);

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetHeight() const { return m_height; }
    const std::string& GetCaption() const { return m_caption; }
    COLORREF GetFill() const { return m_fill; }

    // Frame and caption colours.
    static constexpr COLORREF kFrame = RGB(128, 128, 128);
    static constexpr COLORREF kText = RGB(230, 230, 230);
    static constexpr COLORREF kDarkText = RGB(20, 20, 20);

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc) { return TRUE; }
    DECLARE_MESSAGE_MAP()

private:
    std::string m_caption;
    COLORREF m_fill;
    int m_height;
};
