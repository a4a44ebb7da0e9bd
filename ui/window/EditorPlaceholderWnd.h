// The editor window's host of the effects' own editors (view 3, at its id and rectangle):
// a plain child that an effect's editor opens inside, and that shows its caption in a
// frame while no editor covers it. Every other child of the editor window is the real
// part (header, toolbar, rack, edit page, effects window, keyboard, status bar).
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
