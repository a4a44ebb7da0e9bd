/*
 * Paints a plain filled box with a grey frame and a centred caption. The constructor keeps the
 * caption and fill colour, Create makes a visible child window through the base class, and Draw
 * repaints everything from those two values and the current client size.
 */
#include "ui/editors/editpage/EditViewPlaceholder.h"

#include <string>

namespace {

constexpr Gdiplus::ARGB kCaptionColour = 0xFFE6E6E6;
constexpr Gdiplus::ARGB kFrameColour = 0xFF808080;

// Keeps the low byte of each character, so only plain ASCII names come through unchanged.
std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (wchar_t c : text)
        narrow += static_cast<char>(c);
    return narrow;
}

} // namespace

CEditViewPlaceholder::CEditViewPlaceholder(const tXS3WndStyle* style, const wchar_t* caption,
                                           Gdiplus::ARGB fill)
    : CXS3BaseWnd(style), m_caption(caption != nullptr ? caption : L""), m_fill(fill)
{}

BOOL CEditViewPlaceholder::Create(const RECT& rect, CWnd* parent, UINT id, CXS3BaseWnd* owner,
                                  const wchar_t* windowName)
{
    // A null name becomes an empty one, because a std::wstring must not be built from a null
    // pointer.
    const std::string name = Narrow(windowName != nullptr ? windowName : L"");
    return CXS3BaseWnd::Create(nullptr, name.c_str(), WS_CHILD | WS_VISIBLE, rect, parent, id, nullptr,
                               owner);
}

void CEditViewPlaceholder::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    CRect client;
    GetClientRect(&client);
    Gdiplus::SolidBrush fill{Gdiplus::Color(m_fill)};
    graphics->FillRectangle(&fill, 0, 0, client.Width(), client.Height());
    Gdiplus::Pen frame{Gdiplus::Color(kFrameColour)};
    // GDI+ draws the right and bottom edges at x + width and y + height; without the -1 they would
    // fall just outside the client area.
    graphics->DrawRectangle(&frame, 0, 0, client.Width() - 1, client.Height() - 1);
    Gdiplus::Font font(L"Arial", 9.0F, Gdiplus::FontStyleBold, Gdiplus::UnitPoint);
    Gdiplus::StringFormat format;
    format.SetAlignment(Gdiplus::StringAlignmentCenter);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    Gdiplus::SolidBrush text{Gdiplus::Color(kCaptionColour)};
    const Gdiplus::RectF area(0.0F, 0.0F, static_cast<Gdiplus::REAL>(client.Width()),
                              static_cast<Gdiplus::REAL>(client.Height()));
    graphics->DrawString(m_caption.c_str(), -1, &font, area, &format, &text);
}
