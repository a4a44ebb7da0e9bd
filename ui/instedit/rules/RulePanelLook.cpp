/*
 * Paints the rule editor panels' background and makes their controls' font. DrawPanel measures the
 * window and passes its size to DrawBackground, which picks one of three fills from the skin's
 * settings, then lays edge lines and an optional bottom shade over it. After a relayout,
 * ShowRelaidOut renders the panel before invalidating it and its children.
 */
#include "ui/instedit/rules/RulePanelLook.h"

#include "ui/toolkit/PanelShade.h"
#include "ui/toolkit/SkinColors.h"
#include "ui/toolkit/Fonts.h"

#include <algorithm>

namespace RulePanelLook {

namespace {

constexpr wchar_t kTexture[] = L"res\\pngs\\BackgroundTexture.png";
constexpr Gdiplus::ARGB kFlat = 0xFF949695;
constexpr Gdiplus::ARGB kPlainLeft = 0xFF9FA4A0;
constexpr Gdiplus::ARGB kPlainRight = 0xFF787A79;
constexpr Gdiplus::ARGB kLeftLine = 0x35000000;
constexpr Gdiplus::ARGB kRightLine = 0x40000000;
constexpr Gdiplus::ARGB kBottomShade = 0x90000000;
constexpr int kBottomShadeHeight = 12;

} // namespace

CSharedImages& KeymapTexture()
{
    // Built on the first call; the stack rule panel has its own object for the same path.
    static CSharedImages texture({kTexture});
    return texture;
}

CSharedImages& StackRuleTexture()
{
    static CSharedImages texture({kTexture});
    return texture;
}

void DrawBackground(Gdiplus::Graphics* graphics, const CSharedImages& texture, int width, int height,
                    const RECT* clip, bool bottomShade)
{
    // A RECT holds edges, a Gdiplus::Rect a size. ResetClip at the end also drops a clip the
    // caller had set.
    if (clip != nullptr)
        graphics->SetClip(
            Gdiplus::Rect(clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top));
    const CSkinColors* skin = GetSkinColors();
    graphics->SetSmoothingMode(static_cast<Gdiplus::SmoothingMode>(skin->GetSmoothingMode(1)));
    const Gdiplus::Rect area(0, 0, width, height);
    if (skin->m_fastDrawing) {
        Gdiplus::SolidBrush flat{Gdiplus::Color(kFlat)};
        // Columns 0 and width - 1 are left to the edge lines.
        graphics->FillRectangle(&flat, 1, 0, std::max(0, width - 2), height);
    } else if (Gdiplus::Bitmap* image = texture.GetImage(0); skin->m_detailDrawing && image != nullptr) {
        Gdiplus::TextureBrush brush(image);
        graphics->FillRectangle(&brush, area);
        FillMirroredShade(graphics, area, kShadeEdge, kShadeMiddle);
    } else {
        // Also used when detail is on but the image is null. The end point stays a pixel away, as
        // GDI+ cannot build a gradient on a zero-length line.
        Gdiplus::LinearGradientBrush plain(Gdiplus::Point(0, 0), Gdiplus::Point(std::max(1, width), 0),
                                           Gdiplus::Color(kPlainLeft), Gdiplus::Color(kPlainRight));
        plain.SetGammaCorrection(TRUE);
        graphics->FillRectangle(&plain, area);
    }
    Gdiplus::Pen left{Gdiplus::Color(kLeftLine)};
    Gdiplus::Pen right{Gdiplus::Color(kRightLine)};
    graphics->DrawLine(&left, 0, 0, 0, height);
    graphics->DrawLine(&right, width - 1, 0, width - 1, height);
    if (bottomShade && height > kBottomShadeHeight) {
        // At height 300 the band fills rows 288 to 299; its gradient starts at 287, so the top row
        // does not catch the wrapped end colour.
        const int top = height - kBottomShadeHeight;
        Gdiplus::LinearGradientBrush band(Gdiplus::Point(0, top - 1), Gdiplus::Point(0, height),
                                          Gdiplus::Color(0x00000000), Gdiplus::Color(kBottomShade));
        // Both colours are black, so the factors change only the opacity.
        const Gdiplus::REAL factors[] = {0.0F, 0.4F, 0.6F, 0.8F, 1.0F};
        const Gdiplus::REAL positions[] = {0.0F, 0.25F, 0.5F, 0.75F, 1.0F};
        band.SetBlend(factors, positions, 5);
        graphics->FillRectangle(&band, 0, top, width, kBottomShadeHeight);
    }
    graphics->ResetClip();
}

void DrawPanel(Gdiplus::Graphics* graphics, const CXS3BaseWnd& panel, const CSharedImages& texture,
               const RECT* clip)
{
    RECT client;
    ::GetClientRect(panel.m_hWnd, &client);
    DrawBackground(graphics, texture, client.right - client.left, client.bottom - client.top, clip, true);
}

void ShowRelaidOut(CXS3BaseWnd& panel)
{
    if (!panel.m_drawingEnabled)
        return;
    panel.RenderAll();
    ::RedrawWindow(panel.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

Gdiplus::Font* MakeFont()
{
    // The caller owns the font and must delete it.
    return new Gdiplus::Font(toolkit::UsableFace(L"Arial"), 10.0F, Gdiplus::FontStyleBold,
                             Gdiplus::UnitPixel);
}

} // namespace RulePanelLook
