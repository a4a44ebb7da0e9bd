// A lamp drawn from two pictures, off and on. The owner sets m_lit and redraws; the
// lamp takes no input beyond the base window's notifications.
#pragma once

#include "ui/toolkit/SharedImages.h"
#include "ui/toolkit/XS3BaseWnd.h"

class CLedControl : public CXS3BaseWnd
{
public:
    // Pictures of each lamp style, off then on.
    enum
    {
        kOffImage = 0,
        kOnImage = 1,
        kImagesPerStyle = 2
    };
    static constexpr int kLedStyleCount = 1;

    CLedControl(const tXS3WndStyle* style, int ledStyle);

    BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    // The size of the style's off picture, taken at construction.
    int GetLedWidth() const { return m_ledWidth; }
    int GetLedHeight() const { return m_ledHeight; }

    // Written directly by the owners, who then redraw.
    bool m_lit = false;
    bool m_visible = true;

private:
    Gdiplus::Bitmap* ImageOf(int which) const;

    CSharedImagesUser m_images;
    int m_ledWidth = 0;
    int m_ledHeight = 0;
    int m_ledStyle;
};
