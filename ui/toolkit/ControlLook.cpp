/*
 * Stateless drawing helpers for controls: caption fonts, ink choice, picture sizes, clipping and
 * focus frames. Caption fonts take their face from UsableFace, and InkOn picks its ink by
 * comparing contrast ratios built on RelativeLuminance.
 */
#include "ui/toolkit/ControlLook.h"

#include <cmath>

#include "ui/toolkit/Fonts.h"

namespace toolkit {

Gdiplus::Font* MakeCaptionFont(Gdiplus::REAL pixels)
{
    return new Gdiplus::Font(toolkit::UsableFace(L"Arial"), pixels, Gdiplus::FontStyleBold,
                             Gdiplus::UnitPixel);
}

void EnsureCaptionFont(Gdiplus::Font** font, Gdiplus::REAL pixels)
{
    if (*font == nullptr)
        *font = MakeCaptionFont(pixels);
}

namespace {

double Linear(BYTE value)
{
    const double c = value / 255.0;
    // Undoes the sRGB curve: linear near black, a power above. Byte 22 gives c = 0.086 and a
    // result of about 0.008.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

double RelativeLuminance(const Gdiplus::Color& c)
{
    return 0.2126 * Linear(c.GetR()) + 0.7152 * Linear(c.GetG()) + 0.0722 * Linear(c.GetB());
}

Gdiplus::ARGB InkOn(const Gdiplus::Color& behind)
{
    constexpr Gdiplus::ARGB kDarkInk = 0xFF161616;
    constexpr Gdiplus::ARGB kLightInk = 0xFFFFFFFF;
    // The two contrast ratios (L1 + 0.05) / (L2 + 0.05) against the ink's luminance.
    const double l = RelativeLuminance(behind);
    const double onDark = (l + 0.05) / (RelativeLuminance(Gdiplus::Color(kDarkInk)) + 0.05);
    const double onLight = 1.05 / (l + 0.05);
    // For grey 0x808080, l is about 0.216, so dark ink scores about 4.6 and white about 3.9: dark
    // wins, as it does on a tie.
    return onDark >= onLight ? kDarkInk : kLightInk;
}

Gdiplus::Font* CopyFont(const Gdiplus::Font* font)
{
    return font != nullptr ? font->Clone() : nullptr;
}

int ImageWidth(Gdiplus::Image* image)
{
    return image != nullptr ? static_cast<int>(image->GetWidth()) : 0;
}

int ImageHeight(Gdiplus::Image* image)
{
    return image != nullptr ? static_cast<int>(image->GetHeight()) : 0;
}

void ClipTo(Gdiplus::Graphics* graphics, const RECT* clip)
{
    if (clip != nullptr)
        graphics->SetClip(
            Gdiplus::Rect(clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top));
}

void DrawFocusFrames(Gdiplus::Graphics* graphics, int width, int height)
{
    Gdiplus::Pen outer{Gdiplus::Color(kFocusFrameOuter)};
    // DrawRectangle also paints the far edge, hence the minus one: at width 20 the outer frame
    // spans columns 0 to 19, the inner 1 to 18.
    graphics->DrawRectangle(&outer, 0, 0, width - 1, height - 1);
    Gdiplus::Pen inner{Gdiplus::Color(kFocusFrameInner)};
    graphics->DrawRectangle(&inner, 1, 1, width - 3, height - 3);
}

bool IsStillAttached(HWND hwnd, const CWnd* wnd)
{
    // FromHandlePermanent makes no temporary wrapper, so a handle now belonging to another object
    // compares unequal.
    return ::IsWindow(hwnd) != FALSE && CWnd::FromHandlePermanent(hwnd) == wnd;
}

} // namespace toolkit
