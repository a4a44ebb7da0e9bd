/*
 * Paints a framed, captioned rectangle over the whole client area in one pass, which is why the
 * erase handler in the header reports the background as done: each pixel is filled here and does
 * not flicker.
 */
#include "ui/window/EditorPlaceholderWnd.h"

BEGIN_MESSAGE_MAP(CEditorPlaceholderWnd, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CEditorPlaceholderWnd::CEditorPlaceholderWnd(const char* caption, COLORREF fill, int height)
    : m_caption(caption != nullptr ? caption : ""), m_fill(fill), m_height(height)
{}

BOOL CEditorPlaceholderWnd::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // Views overlap: a sibling above must not be painted over by one below.
    return CWnd::Create(nullptr, m_caption.c_str(), style | WS_CHILD | WS_CLIPSIBLINGS, rect, parent, id);
}

// The weights 3, 6 and 1 give a brightness from 0 to 2550. Grey 128 scores exactly 1280 and still
// gets light text; grey 129 scores 1290 and gets dark text.
void CEditorPlaceholderWnd::OnPaint()
{
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(m_hWnd, &paint);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    HBRUSH fill = ::CreateSolidBrush(m_fill);
    ::FillRect(dc, &client, fill);
    ::DeleteObject(fill);
    HBRUSH frame = ::CreateSolidBrush(kFrame);
    ::FrameRect(dc, &client, frame);
    ::DeleteObject(frame);
    ::SetBkMode(dc, TRANSPARENT);
    // Light text on dark fills, dark text on light ones.
    const int light = GetRValue(m_fill) * 3 + GetGValue(m_fill) * 6 + GetBValue(m_fill);
    ::SetTextColor(dc, light > 1280 ? kDarkText : kText);
    HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    ::DrawTextA(dc, m_caption.c_str(), -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    ::SelectObject(dc, old);
    ::EndPaint(m_hWnd, &paint);
}
