/*
 * Draws one of two shared pictures, chosen by m_lit, at its own pixel size in the top left corner.
 * ImageOf turns style and state into an index into one flat list. The constructor already measures
 * the off picture, so the owner can ask for the size before Create.
 */
#include "ui/toolkit/controls/LedControl.h"

#include "ui/toolkit/ControlLook.h"

#include <gdiplus.h>

namespace {

// The order must follow kOffImage and kOnImage, one pair per lamp style.
CSharedImages gLedImages({
    L"res\\pngs\\LedYellowOff.png",
    L"res\\pngs\\LedYellowOn.png",
});

} // namespace

CLedControl::CLedControl(const tXS3WndStyle* style, int ledStyle)
    : CXS3BaseWnd(style), m_images(gLedImages),
      m_ledStyle(ledStyle >= 0 && ledStyle < kLedStyleCount ? ledStyle : 0)
{
    m_style.behaviourFlags |= kBehaveRenderThroughParent;
    // Without the picture the reported size stays 0 by 0.
    if (Gdiplus::Bitmap* off = ImageOf(kOffImage)) {
        m_ledWidth = static_cast<int>(off->GetWidth());
        m_ledHeight = static_cast<int>(off->GetHeight());
    }
}

Gdiplus::Bitmap* CLedControl::ImageOf(int which) const
{
    return m_images.Get().GetImage(static_cast<size_t>(m_ledStyle * kImagesPerStyle + which));
}

BOOL CLedControl::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    if (!CreateEx(0, nullptr, TEXT("CLedControl"), WS_CHILD | WS_VISIBLE | WS_TABSTOP, *rect, parent, id,
                  nullptr, owner))
        return FALSE;
    if (drawNow)
        DrawOnCreate();
    return TRUE;
}

void CLedControl::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    if (!m_visible)
        return;
    // A null clip means the whole lamp, so a clip left on the graphics is lifted.
    if (clip != nullptr)
        toolkit::ClipTo(graphics, clip);
    else
        graphics->ResetClip();
    Gdiplus::Bitmap* image = ImageOf(m_lit ? kOnImage : kOffImage);
    if (image == nullptr)
        return;
    graphics->DrawImage(image, 0, 0, static_cast<INT>(image->GetWidth()),
                        static_cast<INT>(image->GetHeight()));
}
