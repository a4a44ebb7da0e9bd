// COXSpinCtrl: an up-down control that also follows the mouse. A right-button click on
// an arrow moves the position by the control's own step; dragging with the left button
// held moves it by a step for every few pixels the mouse travels up or down. After
// either, the parent receives the change message with the new position in wParam and
// the control's window in lParam. Plain left clicks on the arrows behave as the system
// control's (UDN_DELTAPOS, then the buddy's number).
#pragma once

#include <windows.h>

#include "platform/mfc/MessageMap.h"
#include "platform/mfc/SpinButtonCtrl.h"

class COXSpinCtrl : public CSpinButtonCtrl
{
public:
    // Pixels of mouse travel per step while dragging.
    static constexpr int kDragPixelsPerStep = 4;

    void SetStep(int step) { m_step = step > 0 ? step : 1; }
    int GetStep() const { return m_step; }
    // The message sent to the parent after a drag or a right-button click; 0 sends none.
    void SetChangeMessage(UINT message) { m_changeMessage = message; }

protected:
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    // Sets the position held to the range and tells the parent.
    void MoveTo(int position);

    int m_step = 1;
    UINT m_changeMessage = 0;
    bool m_pressed = false;
    bool m_dragging = false;
    int m_dragStartY = 0;
    int m_dragStartPos = 0;
};
