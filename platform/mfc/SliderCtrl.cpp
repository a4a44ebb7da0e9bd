/*
 * Creates the trackbar and sets its range by messages to the control.
 */
#include "platform/mfc/SliderCtrl.h"

BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(TRACKBAR_CLASS, nullptr, style, rect, parent, id);
}

void CSliderCtrl::SetRange(int minimum, int maximum, BOOL redraw)
{
    // The minimum goes in without a redraw, so only the second message can repaint the slider.
    SendMessage(TBM_SETRANGEMIN, FALSE, minimum);
    SendMessage(TBM_SETRANGEMAX, redraw, maximum);
}

void CSliderCtrl::SetRangeMin(int minimum, BOOL redraw)
{
    SendMessage(TBM_SETRANGEMIN, redraw, minimum);
}

void CSliderCtrl::SetRangeMax(int maximum, BOOL redraw)
{
    SendMessage(TBM_SETRANGEMAX, redraw, maximum);
}
