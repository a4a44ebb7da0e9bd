/*
 * Paints a short text on a half-transparent white box that floats at the cursor. CreateGhost must
 * succeed before the window can be shown; SetText only stores the text and asks for a repaint, and
 * OnPaint draws it from m_text. SetText also works without a window, where it just keeps the text.
 */
#include "ui/instedit/rules/GhostWindow.h"

#include "ui/toolkit/Fonts.h"

#include <gdiplus.h>

#include <algorithm>
#include <string>

namespace {

// The colour key shared with the tooltips: pure white shows what lies beneath.
constexpr COLORREF kTransparentKey = RGB(255, 255, 255);
constexpr Gdiplus::ARGB kFill = 0x80FFFFFF;
constexpr Gdiplus::ARGB kTextColour = 0xFF000019;

} // namespace

BEGIN_MESSAGE_MAP(CGhostWindow, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
END_MESSAGE_MAP()

BOOL CGhostWindow::CreateGhost()
{
    if (!CreateEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW, AfxRegisterWndClass(0), "", WS_POPUP, 0, 0, 0, 0, nullptr,
                  nullptr))
        return FALSE;
    ModifyStyleEx(0, WS_EX_TOPMOST);
    SetLayeredWindowAttributes(kTransparentKey, kAlpha, LWA_COLORKEY | LWA_ALPHA);
    SetText("");
    return TRUE;
}

void CGhostWindow::SetText(const char* text)
{
    // A null pointer counts as empty text, since std::string can't be assigned from null.
    m_text.assign(text != nullptr ? text : "");
    if (m_text.size() > kMaxText)
        m_text.resize(kMaxText);
    if (m_hWnd != nullptr)
        Invalidate(TRUE);
}

void CGhostWindow::ShowTopmost()
{
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(SW_SHOWNOACTIVATE);
}

void CGhostWindow::MoveTo(POINT screenPoint)
{
    // For the point (500, 400) the window covers 400 to 500 across and 375 to 400 down, so it
    // stays up and left of the cursor.
    MoveWindow(screenPoint.x - kWidth, screenPoint.y - kHeight, kWidth, kHeight, TRUE);
    Invalidate(TRUE);
}

void CGhostWindow::OnPaint()
{
    CPaintDC dc(this);
    Gdiplus::Graphics graphics(dc.m_hDC);
    const Gdiplus::RectF area(0.0f, 0.0f, static_cast<Gdiplus::REAL>(kWidth),
                              static_cast<Gdiplus::REAL>(kHeight));
    Gdiplus::SolidBrush fill{Gdiplus::Color(kFill)};
    graphics.FillRectangle(&fill, area);
    // Each char is widened by itself, which is right for plain ASCII text.
    const std::wstring text(m_text.begin(), m_text.end());
    Gdiplus::Font font(toolkit::UsableFace(L"Arial"), 10.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    Gdiplus::SolidBrush ink{Gdiplus::Color(kTextColour)};
    Gdiplus::StringFormat format;
    format.SetAlignment(Gdiplus::StringAlignmentCenter);
    graphics.DrawString(text.c_str(), static_cast<INT>(text.size()), &font, area, &format, &ink);
}
