// The horizontal slider: a track of three PNG pieces, an optional fill bar from a
// reference value, and a grabber. A click jumps to its point, a drag follows relative
// to the press (finer with Shift), a chosen value catches the grabber, Ctrl resets to a
// default, and the wheel steps.
//
// Posted to the parent (wParam the slider's id): UWM_VALUE_CHANGED with the value
// truncated towards zero (during a drag only when that integer changes, and always on
// release), and with option bit kPostEditBegin UWM_VALUE_EDIT_BEGIN at a press and with
// every wheel change.
#pragma once

#include "ui/toolkit/SharedImages.h"
#include "ui/toolkit/XS3BaseWnd.h"
#include "ui/toolkit/controls/ValueControl.h"

#include <cstdint>

class CSliderControl : public CValueControl
{
public:
    // Option bits beside kBipolar and kIntegerValues.
    static constexpr uint32_t kFillModeMask = 0x06;
    static constexpr uint32_t kFillMarker = 0x00;    // a one-pixel mark at the value
    static constexpr uint32_t kFillReference = 0x02; // a bar from the reference value
    static constexpr uint32_t kWindowMode = 0x04;    // the value is the low edge of a window
    static constexpr uint32_t kFillNone = 0x06;
    static constexpr uint32_t kPostEditBegin = 0x20;

    static constexpr int kStyleCount = 2;
    static const wchar_t* const kStyleBases[kStyleCount];

    CSliderControl(const tXS3WndStyle* style, int styleIndex, int width, uint32_t optionBits,
                   bool noSelfRedraw);

    virtual BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    // Orders the bounds, keeps the reference inside them; the value is not moved.
    void SetRange(double a, double b, double step);
    // Window mode: the value stays at or below maximum - window width. Answers whether
    // the stored value changed.
    bool SetWindowValue(double value);
    void SetReferenceValue(double value);
    // The slider's width and the track's height.
    void GetImageSize(int* width, int* height) const;
    // The grabber's position along the track for a value.
    int PositionOf(double value) const;

    static bool s_hideCursor;

    // Written by the owners after construction.
    bool m_snap = false;
    double m_windowWidth = 127.0;
    double m_snapValue = 0.0;

protected:
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

    // In window mode the window-mode set, else Store.
    void Place(double value) override;
    bool PostsEditBegin() const override { return (m_optionBits & kPostEditBegin) != 0; }
    // A drag that ends tells its value once more.
    void OnDragEnded() override { PostChanged(); }

private:
    // The modifier state's bits.
    static constexpr uint32_t kAlt = 1;
    static constexpr uint32_t kCtrl = 2;
    static constexpr uint32_t kShift = 4;
    static uint32_t ReadModifiers();
    bool IsWindowMode() const { return (m_optionBits & kFillModeMask) == kWindowMode; }
    Gdiplus::Bitmap* Piece(int piece) const;

    int32_t m_width;
    double m_reference = 0.0;
    POINT m_dragStart{};
    int32_t m_lastX = 0;
    double m_valueAtDragStart = 0.0;
    float m_fineUnit = 1.0F;
    uint32_t m_modifiers = 0;
    CSharedImagesUser m_images;
};
