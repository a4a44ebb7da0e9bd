// What the value controls (knob, fader, slider) share: their base class CValueControl,
// which holds the value inside its range, the default that Ctrl restores, the wheel, the
// drag's hold on the mouse and the value messages; and beneath it the clamp rule, the
// wheel arithmetic with its carried remainder, the key handler that keeps value keys away
// from the panel and passes the rest on, and the hidden cursor of a drag.
#pragma once

#include "platform/mfc/Mfc.h"
#include "ui/toolkit/XS3BaseWnd.h"

#include <cstdint>

namespace toolkit {

// Below the lower bound gives the lower bound, else above the upper bound the upper.
double ClampValue(double value, double lower, double upper);

// The wheel's unit: the control's own, or with Shift a tenth of it (at least 1).
double WheelUnit(double unit, bool shift);
// The change one wheel message makes, in whole steps; what is left over of the
// movement is carried in *remainder to the next message. A step of 0 or less moves
// nothing.
double WheelChange(short delta, double step, double unit, double* remainder);

// The key handler of the value controls: plus, minus and the bracket keys are
// swallowed (they never change a value); every other key goes to the parent as
// WM_KEYDOWN with lParam = flags << 16 | repeat.
bool IsSwallowedValueKey(UINT key);
void PassValueKey(CWnd* control, UINT key, UINT repeat, UINT flags);

// Posts message to the control's parent, wParam the control id and lParam the value
// truncated towards zero to 32 bits (values beyond 32 bits are held at its ends).
void PostValue(CWnd* control, UINT message, double value);
// The 32-bit integer a value is reported as.
int32_t ReportedValue(double value);

bool IsKeyHeld(int key);

// Hides the mouse cursor during a drag and shows it again when the drag ends, once
// each, whichever way the drag ends (release or capture taken away).
class CDragCursor
{
public:
    void Hide(bool enabled);
    void Show();
    bool IsHidden() const { return m_hidden; }

private:
    bool m_hidden = false;
};

} // namespace toolkit

// A control that shows one value of a range and lets the mouse, the wheel and Ctrl (the
// default) change it. Each control draws itself and turns the mouse's movement into a
// value; what a value is stored as, how the wheel moves it, how a drag holds the mouse
// and what the parent hears of it stand here, once.
//
// Posted to the parent (wParam the control's id): UWM_VALUE_CHANGED with the value
// truncated towards zero, and UWM_VALUE_EDIT_BEGIN (lParam 0) at a press and with every
// wheel change where the control says so (PostsEditBegin). Setting a value from code
// posts nothing and redraws nothing.
class CValueControl : public CXS3BaseWnd
{
public:
    // Option bits every value control reads; each control adds its own beside them.
    static constexpr uint32_t kBipolar = 0x01;       // the range starts at -1, not 0
    static constexpr uint32_t kIntegerValues = 0x10; // values are truncated towards zero

    ~CValueControl() override;
    CValueControl(const CValueControl&) = delete;
    CValueControl& operator=(const CValueControl&) = delete;

    bool IsDisabled() override { return m_disabled; }

    // Truncates with kIntegerValues, clamps, stores; no message, no redraw.
    void SetValue(double value) { Store(value); }
    double GetValue() const { return m_value; }
    double GetMinimum() const { return m_minimum; }
    double GetMaximum() const { return m_maximum; }
    bool IsTracking() const { return m_tracking; }
    double GetWheelRemainder() const { return m_wheelRemainder; }

    // Written by the owners after construction.
    uint32_t m_optionBits;
    bool m_visible = true;
    bool m_disabled = false;
    bool m_hasDefault = false;
    double m_defaultValue = 0.0;
    float m_wheelUnit = 10.0F; // a notch's change, in steps

protected:
    // `styleIndex` outside 0..styleCount-1 takes the first style.
    CValueControl(const tXS3WndStyle* style, int styleIndex, int styleCount, uint32_t optionBits,
                  bool noSelfRedraw);

    // Orders the bounds and takes the step; the value is not moved.
    void SetBounds(double a, double b, double step);
    // Stores a value (truncated with kIntegerValues, clamped) and tells whether the
    // stored value changed.
    bool Store(double value);
    // Where the wheel puts a value: Store, unless the control keeps its value otherwise.
    virtual void Place(double value) { Store(value); }
    // Whether a press and the wheel post UWM_VALUE_EDIT_BEGIN.
    virtual bool PostsEditBegin() const { return false; }
    // What the control lets go of when a drag ends by EndDrag (tracking is already off;
    // the cursor comes back after).
    virtual void OnDragEnded() {}

    void PostChanged();
    void PostEditBegin();
    void RedrawUnlessOwnerDoes();
    // Stores; when that changed the value, posts it and redraws.
    void ChangeTo(double value);
    // Stores the default, posts it and redraws, changed or not.
    void ResetToDefault();
    // A press that starts a drag: takes the mouse, posts UWM_VALUE_EDIT_BEGIN where the
    // control does, hides the cursor (when `hideCursor`) and takes the focus.
    void BeginDrag(bool hideCursor);
    // Tracking off, what the control holds let go of, the cursor back.
    void EndDrag();

    // The wheel: with Ctrl the default, else the value moves by whole steps, with Shift a
    // tenth as far, the rest of the movement carried to the next notch.
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
    // Another window took the mouse in the middle of a drag: the drag ends.
    afx_msg LRESULT OnCaptureChanged(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

    int32_t m_styleIndex;
    bool m_noSelfRedraw;
    double m_wheelRemainder = 0.0;
    double m_step = 0.01;
    double m_minimum = 0.0;
    double m_maximum = 1.0;
    double m_value = 0.0;
    bool m_tracking = false;
    // With Ctrl the wheel restores the default only when that changes the value.
    bool m_wheelResetsOnChangeOnly = false;
    toolkit::CDragCursor m_cursor;
};
