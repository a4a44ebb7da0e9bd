// The rotary value control: a PNG knob face of one of five styles, a coloured value arc
// under it and a pointer line over it, driven by a mouse drag, the wheel and a
// Ctrl-click reset. The tapered knob shows a parameter through a power-law taper, so
// that the knob travels evenly while the parameter moves along a curve.
//
// Posted to the parent (wParam the knob's id): UWM_VALUE_EDIT_BEGIN (lParam 0) when a
// gesture starts, UWM_VALUE_CHANGED (lParam the value truncated towards zero) after each
// change. Setting a value from code posts nothing and redraws nothing.
#pragma once

#include "ui/toolkit/SharedImages.h"
#include "ui/toolkit/XS3BaseWnd.h"
#include "ui/toolkit/controls/ValueControl.h"

#include <gdiplus.h>

#include <cstdint>

// One knob picture and the dial's geometry inside it.
struct tKnobStyle
{
    const wchar_t* imagePath;
    float centreX, centreY;
    int32_t pointerInner, pointerOuter;
    int32_t arcRadius;          // the dial disc and the arc are drawn only when above 0
    float startAngle, endAngle; // degrees clockwise from +x in window coordinates
    float arcWidth;             // degrees
};

class CKnobControl : public CValueControl
{
public:
    // Option bits beside kBipolar and kIntegerValues.
    static constexpr uint32_t kArcModeMask = 0x06;
    static constexpr uint32_t kArcPointer = 0x00;   // a wedge at the value
    static constexpr uint32_t kArcReference = 0x02; // from the reference value to the value
    static constexpr uint32_t kArcMirrored = 0x04;  // mirrored about the reference value
    static constexpr uint32_t kArcSpread = 0x06;    // value - spread to value + spread
    static constexpr uint32_t kReferenceMarker = 0x08;

    // Drag modes (class-wide).
    static constexpr int kDragVertical = 1;
    static constexpr int kDragDominant = 2; // the larger of the two axes; the mode in use
    static constexpr int kDragRotary = 3;

    static constexpr int kStyleCount = 5;
    // The table as the knobs use it: the first knob of the process narrows every arc by
    // half its width at each end, once.
    static const tKnobStyle& GetStyle(int index);

    CKnobControl(const tXS3WndStyle* style, int styleIndex, uint32_t optionBits, bool noSelfRedraw);

    virtual BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    // Orders the bounds; a tolerance of 0 becomes the range / 256. The value is not
    // moved into the new range.
    void SetRange(double a, double b, double step, double tolerance);
    void SetReferenceValue(double value);
    void GetImageSize(int* width, int* height) const;

    // Value to the pointer's angle in degrees, and back (rotary drag).
    float AngleOf(double value) const;
    double ValueAtAngle(double angle) const;

    double GetTolerance() const { return m_tolerance; }

    // Class-wide switches the editor window sets when it is made.
    static int s_dragMode;
    static bool s_hideCursor;

    // Written by the owners after construction.
    bool m_alwaysNotify = false;
    double m_spread = 0.0;

protected:
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

    bool PostsEditBegin() const override { return true; }
    void OnDragEnded() override { m_lastDragDelta = 0; }

    Gdiplus::Bitmap* m_image = nullptr;
    double m_tolerance = 0.01;
    double m_reference = 0.0;
    POINT m_dragStart{};
    double m_valueAtDragStart = 0.0;
    float m_dragUnit = 1.0F;
    bool m_fine = false;
    float m_fineDivisor = 5.0F;
    int32_t m_lastDragDelta = 0;

private:
    void RotaryDrag(CPoint point);
    void DrawArc(Gdiplus::Graphics* graphics, const Gdiplus::Rect& dial);
    bool Near(double a, double b) const;

    CSharedImagesUser m_images;
};

class CTaperedKnobControl : public CKnobControl
{
public:
    enum Taper
    {
        kLinear = 0,
        kSlowStart = 1,   // the parameter rises as the position to the power 1.5
        kSlowerStart = 2, // ... to the power 3
        kSlowEnd = 3,     // mirrored: curved towards the maximum
    };

    CTaperedKnobControl(const tXS3WndStyle* style, int styleIndex, uint32_t optionBits);

    // The knob position that shows parameter p, and the parameter a position shows.
    double PositionOf(double parameter) const;
    double ParameterAt(double position) const;

    void SetTaperedValue(double parameter);
    double GetTaperedValue() const;
    void SetTaperedDefault(double parameter);

    int32_t m_taperType = kLinear;

protected:
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()
};
