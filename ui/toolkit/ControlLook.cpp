#include "ui/toolkit/ControlLook.h"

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
    graphics->DrawRectangle(&outer, 0, 0, width - 1, height - 1);
    Gdiplus::Pen inner{Gdiplus::Color(kFocusFrameInner)};
    graphics->DrawRectangle(&inner, 1, 1, width - 3, height - 3);
}

bool IsStillAttached(HWND hwnd, const CWnd* wnd)
{
    return ::IsWindow(hwnd) != FALSE && CWnd::FromHandlePermanent(hwnd) == wnd;
}

} // namespace toolkit
