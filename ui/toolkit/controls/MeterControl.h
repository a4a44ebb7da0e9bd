// A level meter drawn from two pictures of its scale: the lit picture over the part the
// level covers, the unlit one over the rest, and on some styles a hold (clip) lamp. The
// owners call SetLevel and SetHold from their refresh timers and redraw.
#pragma once

#include "ui/toolkit/SharedImages.h"
#include "ui/toolkit/XS3BaseWnd.h"

class CMeterControl : public CXS3BaseWnd
{
public:
    enum Orientation
    {
        kVertical = 0,       // lit from the bottom up
        kHorizontal = 1,     // lit from the left
        kVerticalFromTop = 2 // lit from the top down as the level falls
    };

    // One meter style: its pictures "<base>On.png" (lit) and "<base>Off.png" (unlit)
    // and where the scale lies in them.
    struct MeterStyle
    {
        int orientation;
        bool holdLamp;
        const wchar_t* baseName;
        int xStart, yStart;   // where the scale starts, pixels
        int xLength, yLength; // how long it is
    };
    static constexpr int kMeterStyleCount = 4;
    static const MeterStyle kStyles[kMeterStyleCount];

    CMeterControl(const tXS3WndStyle* style, int meterStyle);

    BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    // Stores the level within 0..maximum; no redraw.
    void SetLevel(float level);
    // Stores whether the hold lamp is lit; no redraw.
    void SetHold(bool on) { m_hold = on; }
    // The size of the style's unlit picture (0, 0 without it).
    void GetImageSize(int* width, int* height) const;

    float GetLevel() const { return m_level; }
    bool GetHold() const { return m_hold; }
    // Where the lit part starts: the row of a vertical meter, the end column of a
    // horizontal one.
    int LitEdge() const;

    // Written directly by the owners, who then redraw.
    bool m_hidden = false;
    float m_maximum = 1.0F;

private:
    Gdiplus::Bitmap* LitImage() const;
    Gdiplus::Bitmap* UnlitImage() const;

    CSharedImagesUser m_images;
    int m_meterStyle;
    bool m_hold = false;
    float m_level = 0.0F;
};
