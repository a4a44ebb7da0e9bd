// What the value controls (knob, fader, slider) share: the clamp rule, the wheel
// arithmetic with its carried remainder, the key handler that keeps value keys away
// from the panel and passes the rest on, the value messages, and the hidden cursor of a
// drag.
#pragma once

#include "platform/mfc/Mfc.h"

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
