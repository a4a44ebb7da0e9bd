/*
 * Draws filled rectangles and text labels for a window. A label's constructors and setters only
 * store values, because measuring text needs a Graphics; Draw measures when there is no
 * measurement yet or the label is dirty. Measuring fixes the origin, the shown text and the bounds
 * together, and later draws reuse them. GetBounds therefore describes the last measured text, not
 * one set since.
 */
#include "ui/toolkit/Adornments.h"

#include "ui/toolkit/SkinColors.h"
#include "ui/toolkit/Fonts.h"

#include <cmath>

namespace {

constexpr int kTextRenderingAntiAlias = 4;

} // namespace

void CAdornmentFillRect::Draw(Gdiplus::Graphics* graphics, const RECT* clientRect, const RECT* clipRect)
{
    if (!IsVisible())
        return;
    graphics->SetSmoothingMode(Gdiplus::SmoothingModeHighSpeed);
    Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
    graphics->FillRectangle(&brush, x, y, width, height);
}

// Right and bottom are exclusive: x 10 with width 5 gives a right edge of 15.
bool CAdornmentFillRect::GetBounds(RECT* out)
{
    *out = {x, y, x + width, y + height};
    return true;
}

CLabelAdornment::CLabelAdornment(const wchar_t* text, uint32_t flags, const Gdiplus::Color& colour,
                                 const Gdiplus::Font* font, bool antiAliased)
{
    Init(text, {0, 0}, flags | kOutside, AlignmentFor(flags), colour, font, antiAliased);
}

CLabelAdornment::CLabelAdornment(const wchar_t* text, const Gdiplus::PointF& offset, uint32_t flags,
                                 const Gdiplus::Color& colour, const Gdiplus::Font* font, bool antiAliased)
{
    Init(text, offset, flags | kOutside, AlignmentFor(flags), colour, font, antiAliased);
}

// Flags are not extended with kOutside here, so unless the caller sets it the offset counts
// straight from the anchor, with no line height or gap added.
CLabelAdornment::CLabelAdornment(const wchar_t* text, const Gdiplus::PointF& offset, uint32_t flags,
                                 Gdiplus::StringAlignment alignment, const Gdiplus::Color& colour,
                                 const Gdiplus::Font* font, bool antiAliased)
{
    Init(text, offset, flags, alignment, colour, font, antiAliased);
}

// Meant to run once per object, from a constructor: it assigns m_font without deleting an earlier
// one. The label owns a clone, so the caller keeps its own font and may delete it. m_dirty can
// stay false because m_measured is false, which already makes the first Draw measure.
void CLabelAdornment::Init(const wchar_t* text, const Gdiplus::PointF& offset, uint32_t flags,
                           Gdiplus::StringAlignment alignment, const Gdiplus::Color& colour,
                           const Gdiplus::Font* font, bool antiAliased)
{
    m_text = text != nullptr ? text : L"";
    m_shown = m_text;
    m_offsetX = offset.X;
    m_offsetY = offset.Y;
    m_flags = flags;
    m_alignment = alignment;
    m_colour = colour.GetValue();
    // A font that cannot be copied (GDI+ refuses an invalid one) gives way to the
    // default, so that the label always has one to measure with.
    m_font = font != nullptr ? font->Clone() : nullptr;
    if (m_font == nullptr)
        m_font = new Gdiplus::Font(toolkit::UsableFace(L"Arial"), 8.0f, Gdiplus::FontStyleBold,
                                   Gdiplus::UnitPixel);
    m_antiAliased = antiAliased;
    m_visible = true;
}

CLabelAdornment::~CLabelAdornment()
{
    delete m_font;
}

// The right edge is tested before the centre, the same precedence Measure uses for the anchor, so
// position and alignment agree when both flags are set.
Gdiplus::StringAlignment CLabelAdornment::AlignmentFor(uint32_t flags)
{
    if ((flags & kAnchorRight) != 0)
        return Gdiplus::StringAlignmentNear;
    if ((flags & kAnchorCentreX) != 0)
        return Gdiplus::StringAlignmentCenter;
    return Gdiplus::StringAlignmentFar;
}

float CLabelAdornment::LineHeight(const Gdiplus::Font& font)
{
    Gdiplus::FontFamily family;
    if (font.GetFamily(&family) != Gdiplus::Ok)
        return font.GetSize();
    const INT style = font.GetStyle();
    const UINT16 em = family.GetEmHeight(style);
    if (em == 0)
        return font.GetSize();
    // Line spacing and em height are both in the font's design units, so their ratio scales the
    // size: size 10 with spacing 2300 and em 2000 gives 11.5. Without a family or with an em of 0
    // the plain size is returned, which also avoids a division by zero.
    return font.GetSize() * static_cast<float>(family.GetLineSpacing(style)) / static_cast<float>(em);
}

// Null counts as empty text. Setting the same text again does nothing, which saves a new
// measurement. Until the next Draw, GetShownText gives the whole text even under a maximum width.
void CLabelAdornment::SetText(const wchar_t* text)
{
    const wchar_t* next = text != nullptr ? text : L"";
    if (m_text == next)
        return;
    m_text = next;
    m_shown = m_text;
    m_dirty = true;
}

void CLabelAdornment::SetMaxWidth(int pixels)
{
    const int32_t width = pixels > 0 ? pixels : 0;
    if (width == m_maxWidth)
        return;
    m_maxWidth = width;
    m_shown = m_text;
    m_dirty = true;
}

// Uses the same font and near alignment as the measurement in Measure, so a text judged to fit
// here also gets bounds of that width.
float CLabelAdornment::TextWidth(Gdiplus::Graphics* graphics, const std::wstring& text) const
{
    Gdiplus::StringFormat format;
    format.SetAlignment(Gdiplus::StringAlignmentNear);
    Gdiplus::RectF box;
    graphics->MeasureString(text.c_str(), -1, m_font, Gdiplus::PointF(0.0f, 0.0f), &format, &box);
    return box.Width;
}

void CLabelAdornment::FitText(Gdiplus::Graphics* graphics)
{
    m_shown = m_text;
    if (m_maxWidth <= 0 || m_text.empty() || TextWidth(graphics, m_text) <= static_cast<float>(m_maxWidth))
        return;
    // The longest start that fits with the ellipsis; blanks before the ellipsis go.
    constexpr wchar_t kEllipsis[] = L"\x2026";
    size_t low = 0;
    // The whole text is known not to fit, so at least one character goes; the check for empty text
    // above keeps this from wrapping below zero.
    size_t high = m_text.size() - 1;
    while (low < high) {
        // Rounds up so that low always advances: with low 5 and high 6, rounding down would try 5
        // forever. For ten characters of which six fit, it tries 5, 7 and 6 and ends at 6. If not
        // even one fits, low stays 0 and the ellipsis stands alone.
        const size_t mid = (low + high + 1) / 2;
        if (TextWidth(graphics, m_text.substr(0, mid) + kEllipsis) <= static_cast<float>(m_maxWidth))
            low = mid;
        else
            high = mid - 1;
    }
    size_t kept = low;
    while (kept > 0 && m_text[kept - 1] == L' ')
        --kept;
    m_shown = m_text.substr(0, kept) + kEllipsis;
}

bool CLabelAdornment::GetBounds(RECT* out)
{
    if (!m_measured)
        return false;
    // Reading has a side effect: the first call after a shrink uses up the old bounds, and the
    // next one gives the new.
    if (m_shrunk) {
        m_shrunk = false;
        *out = m_previousBounds;
    } else {
        *out = m_bounds;
    }
    return true;
}

void CLabelAdornment::Measure(Gdiplus::Graphics* graphics, const RECT& client,
                              const Gdiplus::StringFormat& format)
{
    float dx = m_offsetX;
    float dy = m_offsetY;
    // Below the window the text starts one gap under the edge; above it, it moves up by a line and
    // the gap, so a line of 12 gives -14. Centred vertically it moves up half a line and the gap
    // goes sideways instead, unless it is centred horizontally too.
    if ((m_flags & kOutside) != 0) {
        const float line = LineHeight(*m_font);
        if ((m_flags & kAnchorBottom) != 0) {
            dy = m_offsetY + static_cast<float>(m_verticalGap);
        } else if ((m_flags & kAnchorCentreY) != 0) {
            dy = m_offsetY - 0.5f * line;
            if ((m_flags & kAnchorRight) != 0)
                dx = m_offsetX + static_cast<float>(m_horizontalGap);
            else if ((m_flags & kAnchorCentreX) == 0)
                dx = m_offsetX - static_cast<float>(m_horizontalGap);
        } else {
            dy = m_offsetY - (line + static_cast<float>(m_verticalGap));
        }
    }
    int anchorX = client.left;
    if ((m_flags & kAnchorRight) != 0)
        anchorX = client.right;
    else if ((m_flags & kAnchorCentreX) != 0)
        anchorX = (client.left + client.right) / 2;
    int anchorY = client.top;
    if ((m_flags & kAnchorBottom) != 0)
        anchorY = client.bottom;
    else if ((m_flags & kAnchorCentreY) != 0)
        anchorY = (client.top + client.bottom) / 2;
    m_originX = static_cast<float>(anchorX) + dx;
    m_originY = static_cast<float>(anchorY) + dy;
    // Must come before the measurement below, which takes the text this may have cut.
    FitText(graphics);

    // Measured from the origin, then set by the alignment as the drawing sets the text:
    // Wine's GDI+ leaves a measured box at a point origin where it starts, whatever the
    // alignment, and the box is what the window redraws and clips to.
    Gdiplus::StringFormat fromOrigin;
    fromOrigin.SetAlignment(Gdiplus::StringAlignmentNear);
    Gdiplus::RectF box;
    graphics->MeasureString(m_shown.c_str(), -1, m_font, Gdiplus::PointF(m_originX, m_originY), &fromOrigin,
                            &box);
    // With the origin at 100 and a box 40 wide, centred text starts at 80 and far-aligned text at
    // 60.
    if (format.GetAlignment() == Gdiplus::StringAlignmentCenter)
        box.X = m_originX - 0.5f * box.Width;
    else if (format.GetAlignment() == Gdiplus::StringAlignmentFar)
        box.X = m_originX - box.Width;
    m_previousBounds = m_bounds;
    // Rounded outwards so that partly covered pixels count: 10.4 to 20.2 becomes 10 to 21.
    m_bounds = {static_cast<LONG>(std::floor(box.X)), static_cast<LONG>(std::floor(box.Y)),
                static_cast<LONG>(std::ceil(box.X + box.Width)),
                static_cast<LONG>(std::ceil(box.Y + box.Height))};
    // On the first measurement the previous bounds are empty, so nothing counts as shrunk.
    if (m_bounds.right - m_bounds.left < m_previousBounds.right - m_previousBounds.left ||
        m_bounds.bottom - m_bounds.top < m_previousBounds.bottom - m_previousBounds.top)
        m_shrunk = true;
    m_measured = true;
    m_dirty = false;
}

void CLabelAdornment::Draw(Gdiplus::Graphics* graphics, const RECT* clientRect, const RECT* clipRect)
{
    if (!IsVisible())
        return;
    Gdiplus::SolidBrush brush{Gdiplus::Color(m_colour)};
    Gdiplus::StringFormat format;
    format.SetAlignment(m_alignment);
    // Set before measuring, so that the text is measured with the same rendering hint it is drawn
    // with.
    if (m_antiAliased && !GetSkinColors()->m_fastDrawing)
        graphics->SetTextRenderingHint(static_cast<Gdiplus::TextRenderingHint>(kTextRenderingAntiAlias));
    if (!m_measured || m_dirty)
        Measure(graphics, *clientRect, format);
    graphics->DrawString(m_shown.c_str(), -1, m_font, Gdiplus::PointF(m_originX, m_originY), &format, &brush);
}
