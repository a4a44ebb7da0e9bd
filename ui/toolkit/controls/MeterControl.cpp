/*
 * Shows a level by joining pieces of a lit and an unlit picture at one edge. SetLevel stores the
 * level, LitEdge turns it and m_maximum into a pixel row or column by the style's geometry, and
 * Draw copies the pieces on either side. The image list is built from the same style table, so a
 * style's index finds both its geometry and its pictures.
 */
#include "ui/toolkit/controls/MeterControl.h"

#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/SkinColors.h"

#include <gdiplus.h>

// The first style's scale starts at row 8 and is 131 rows long, so its lit edge moves from row 139
// when empty to row 8 when full.
const CMeterControl::MeterStyle CMeterControl::kStyles[kMeterStyleCount] = {
    {kVertical, true, L"res\\pngs\\MeterVM", 1, 8, 5, 131},
    {kVertical, true, L"res\\pngs\\MeterVM110", 1, 8, 5, 103},
    {kVerticalFromTop, false, L"res\\pngs\\MeterRed", 1, 1, 5, 90},
    {kHorizontal, false, L"res\\pngs\\Meter_H_049_", 1, 1, 47, 10},
};

namespace {

// Per style, the lit picture then the unlit one.
constexpr size_t kLit = 0;
constexpr size_t kUnlit = 1;

std::vector<std::wstring> MeterImageNames()
{
    // Two names per style, in the order of kLit and kUnlit: style 2 has its lit picture at index 4
    // and its unlit one at 5.
    std::vector<std::wstring> names;
    for (const CMeterControl::MeterStyle& style : CMeterControl::kStyles) {
        names.push_back(std::wstring(style.baseName) + L"On.png");
        names.push_back(std::wstring(style.baseName) + L"Off.png");
    }
    return names;
}

CSharedImages gMeterImages(MeterImageNames());

// Copies a piece of the picture to the same place, pixel for pixel.
void CopyPiece(Gdiplus::Graphics* graphics, Gdiplus::Bitmap* image, int x, int y, int width, int height)
{
    // Source and destination have the same size in pixels, so a resolution stored in the PNG does
    // not scale the piece.
    graphics->DrawImage(image, Gdiplus::Rect(x, y, width, height), x, y, width, height, Gdiplus::UnitPixel);
}

} // namespace

CMeterControl::CMeterControl(const tXS3WndStyle* style, int meterStyle)
    : CXS3BaseWnd(style), m_images(gMeterImages),
      m_meterStyle(meterStyle >= 0 && meterStyle < kMeterStyleCount ? meterStyle : 0)
{
    m_style.behaviourFlags |= kBehaveRenderThroughParent;
}

Gdiplus::Bitmap* CMeterControl::LitImage() const
{
    return m_images.Get().GetImage(static_cast<size_t>(m_meterStyle) * 2 + kLit);
}

Gdiplus::Bitmap* CMeterControl::UnlitImage() const
{
    return m_images.Get().GetImage(static_cast<size_t>(m_meterStyle) * 2 + kUnlit);
}

BOOL CMeterControl::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    if (!CreateEx(0, nullptr, TEXT("CMeterControl"), WS_CHILD | WS_VISIBLE | WS_TABSTOP, *rect, parent, id,
                  nullptr, owner))
        return FALSE;
    if (drawNow)
        DrawOnCreate();
    return TRUE;
}

void CMeterControl::SetLevel(float level)
{
    // Also catches a level that is not a number, and a maximum below 0.
    if (!(level > 0.0F))
        level = 0.0F;
    else if (level > m_maximum)
        level = m_maximum > 0.0F ? m_maximum : 0.0F;
    m_level = level;
}

void CMeterControl::GetImageSize(int* width, int* height) const
{
    Gdiplus::Bitmap* unlit = UnlitImage();
    *width = unlit != nullptr ? static_cast<int>(unlit->GetWidth()) : 0;
    *height = unlit != nullptr ? static_cast<int>(unlit->GetHeight()) : 0;
}

int CMeterControl::LitEdge() const
{
    const MeterStyle& style = kStyles[m_meterStyle];
    // The owners write the maximum directly: a maximum of 0 (or less) shows an empty
    // meter rather than dividing by it, and a level above a lowered maximum shows full.
    float fraction = 0.0F;
    if (m_maximum > 0.0F && m_level > 0.0F)
        fraction = m_level < m_maximum ? m_level / m_maximum : 1.0F;
    // Columns count up from the start of the scale: half level on style 3 gives 0.5 * 47 + 1 =
    // 24.5, cut to 24.
    if (style.orientation == kHorizontal)
        return static_cast<int>(fraction * static_cast<float>(style.xLength) +
                                static_cast<float>(style.xStart));
    // Rows count down from the top, so the fraction is inverted: a quarter level on style 0 gives
    // 0.75 * 131 + 8 = 106.25, cut to 106. A top-down meter uses the same row, which is why its
    // lit part grows as the level falls.
    return static_cast<int>((1.0F - fraction) * static_cast<float>(style.yLength) +
                            static_cast<float>(style.yStart));
}

void CMeterControl::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    Gdiplus::Bitmap* lit = LitImage();
    Gdiplus::Bitmap* unlit = UnlitImage();
    if (m_hidden || lit == nullptr || unlit == nullptr)
        return;
    const MeterStyle& style = kStyles[m_meterStyle];
    const auto w = static_cast<int>(unlit->GetWidth());
    const auto h = static_cast<int>(unlit->GetHeight());
    toolkit::ClipTo(graphics, clip);
    graphics->SetSmoothingMode(static_cast<Gdiplus::SmoothingMode>(
        GetSkinColors()->GetSmoothingMode(CSkinColors::kSmoothingHighSpeed)));
    // The lamp is cut from the lit or unlit picture by m_hold alone, whatever the level is.
    Gdiplus::Bitmap* lamp = m_hold ? lit : unlit;
    const int edge = LitEdge();

    switch (style.orientation) {
    case kHorizontal: {
        // On a horizontal meter the lamp takes the columns beyond the end of the scale.
        const int scaleEnd = style.xStart + style.xLength;
        if (style.holdLamp)
            CopyPiece(graphics, lamp, scaleEnd, 0, w - scaleEnd, h);
        // The unlit part starts one column after the lit end.
        if (w - edge > 0)
            graphics->DrawImage(unlit, Gdiplus::Rect(edge + 1, 0, w - edge, h), edge, 0, w - edge, h,
                                Gdiplus::UnitPixel);
        if (edge - style.xStart > 0)
            CopyPiece(graphics, lit, style.xStart, 0, edge - style.xStart, h);
        break;
    }
    case kVertical:
        // On a vertical meter the lamp takes the rows above the scale.
        if (style.holdLamp)
            CopyPiece(graphics, lamp, 0, 0, w, style.yStart);
        // At full level the edge is at yStart and no unlit row is left to copy.
        if (edge - style.yStart > 0)
            CopyPiece(graphics, unlit, 0, style.yStart, w, edge - style.yStart);
        // Runs to the bottom of the picture, so the rows below the scale come from the lit picture
        // even at level 0.
        CopyPiece(graphics, lit, 0, edge, w, h - edge);
        break;
    case kVerticalFromTop:
        CopyPiece(graphics, unlit, 0, style.yStart + edge, w, style.yLength);
        CopyPiece(graphics, lit, 0, 0, w, edge);
        break;
    default:
        break;
    }
}
