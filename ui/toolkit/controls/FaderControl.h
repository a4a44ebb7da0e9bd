// The linear fader: a track of three PNG pieces and a cap that follows the mouse
// directly (the cap stays where it was grabbed under the pointer), with a fine mode on
// Shift, a Ctrl reset to a default, and the wheel.
//
// Posted to the parent (wParam the fader's id): UWM_VALUE_CHANGED with the value
// truncated towards zero after each change. The fader posts no UWM_VALUE_EDIT_BEGIN.
#pragma once

#include "ui/toolkit/SharedImages.h"
#include "ui/toolkit/XS3BaseWnd.h"
#include "ui/toolkit/controls/ValueControl.h"

#include <cstdint>

// One fader look: its pieces "<base>B.png", "M.png", "E.png" and the cap
// "<base><cap suffix>.png", and where they lie.
struct tFaderStyle
{
    int32_t orientation; // 1 horizontal, else vertical
    const wchar_t* baseName;
    const wchar_t* capSuffix;
    int32_t trackInset;
    int32_t capXMargin, capYMargin;
    int32_t trackOffsetAlong, trackExtraLength, trackOffsetAcross, capOffsetAcross;
};

class CFaderControl : public CValueControl
{
public:
    static constexpr int kStyleCount = 4;
    static constexpr int kHorizontal = 1;
    static const tFaderStyle kStyles[kStyleCount];

    CFaderControl(const tXS3WndStyle* style, int styleIndex, int travel, bool noSelfRedraw);

    virtual BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    // Orders the bounds; the wheel moves a 42.666th of the range a notch. The value is
    // not moved and nothing is redrawn.
    void SetRange(double a, double b, double step);
    // The cap's travel plus its own size.
    void GetImageSize(int* width, int* height) const;

    // Where the cap's top left lies for a value, and the value a point shows with the
    // cap held at the grab offset.
    POINT CapPosition(double value) const;
    double ValueAtPoint(double x, double y) const;

    bool IsFine() const { return m_fine; }
    POINT GetGrabOffset() const { return m_grab; }

    // Class-wide: hide the cursor while a fader is dragged (the editor window clears it).
    static bool s_hideCursor;

protected:
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

    void OnDragEnded() override { m_fine = false; }

private:
    const tFaderStyle& Row() const { return kStyles[m_styleIndex]; }
    Gdiplus::Bitmap* Piece(int piece) const;
    // Puts the mouse cursor back on the cap where it was grabbed.
    void CursorToCap();

    int32_t m_travel;
    POINT m_grab{};
    bool m_fine = false;
    POINT m_fineAnchor{};
    double m_fineDivisor = 5.0;
    CSharedImagesUser m_images;
};
