// A section heading of the configuration pages: a static label drawn as a bar in the
// product's blue with its text in white, bold, a little in from the left.
#pragma once

#include <windows.h>

#include "platform/mfc/Gdi.h"
#include "platform/mfc/MessageMap.h"

constexpr COLORREF kTitleBarBackground = RGB(0x00, 0x55, 0xE5);
constexpr COLORREF kTitleBarText = RGB(0xFF, 0xFF, 0xFF);

class CTitleBar : public CWnd
{
public:
    // Joins the page's label `id` and makes the bold font.
    BOOL AttachLabel(UINT id, CWnd* page);

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()

private:
    CFont m_font;
};
