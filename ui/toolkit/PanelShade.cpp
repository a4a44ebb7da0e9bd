/*
 * Fills an area with a horizontal gradient that spans half its width and is mirrored for the rest.
 */
#include "ui/toolkit/PanelShade.h"

#include <algorithm>

void FillMirroredShade(Gdiplus::Graphics* graphics, const Gdiplus::Rect& area, Gdiplus::ARGB edge,
                       Gdiplus::ARGB middle)
{
    // At least one pixel, since the gradient's two end points must differ.
    const int half = std::max(1, area.Width / 2);
    Gdiplus::LinearGradientBrush shade(Gdiplus::Point(area.X, 0), Gdiplus::Point(area.X + half, 0),
                                       Gdiplus::Color(edge), Gdiplus::Color(middle));
    const Gdiplus::REAL factors[] = {0.0F, 0.4F, 0.7F, 0.9F, 1.0F};
    const Gdiplus::REAL positions[] = {0.0F, 0.25F, 0.5F, 0.75F, 1.0F};
    shade.SetBlend(factors, positions, 5);
    shade.SetGammaCorrection(TRUE);
    // The repeat past the middle runs backwards, from middle to edge.
    shade.SetWrapMode(Gdiplus::WrapModeTileFlipX);
    graphics->FillRectangle(&shade, area);
}
