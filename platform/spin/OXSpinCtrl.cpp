/*
 * Turns right clicks and left-button drags into position changes, both ending in MoveTo, which
 * clamps, stores and reports the position. A left press records the starting height and position,
 * later moves are measured from these, and the release ends the drag. Until a drag begins, moves
 * still go on to the system control.
 */
#include "platform/spin/OXSpinCtrl.h"

#include <algorithm>
#include <cstdlib>

BEGIN_MESSAGE_MAP(COXSpinCtrl, CSpinButtonCtrl)
ON_WM_RBUTTONDOWN()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

void COXSpinCtrl::MoveTo(int position)
{
    int lower = 0;
    int upper = 0;
    GetRange32(lower, upper);
    // An up-down control may have its upper limit below its lower one, but std::clamp needs them
    // in order.
    if (lower > upper)
        std::swap(lower, upper);
    position = std::clamp(position, lower, upper);
    SetPos32(position);
    if (m_changeMessage != 0 && ::GetParent(m_hWnd) != nullptr)
        ::SendMessage(::GetParent(m_hWnd), m_changeMessage, static_cast<WPARAM>(position),
                      reinterpret_cast<LPARAM>(m_hWnd));
}

void COXSpinCtrl::OnRButtonDown(UINT flags, CPoint point)
{
    (void)flags;
    RECT client = {};
    GetClientRect(&client);
    // The upper arrow raises the position, the lower one lowers it.
    const bool up = point.y < (client.bottom - client.top) / 2;
    MoveTo(GetPos32() + (up ? m_step : -m_step));
}

void COXSpinCtrl::OnLButtonDown(UINT flags, CPoint point)
{
    m_pressed = true;
    m_dragging = false;
    m_dragStartY = point.y;
    m_dragStartPos = GetPos32();
    (void)flags;
    Default();
}

void COXSpinCtrl::OnMouseMove(UINT flags, CPoint point)
{
    if (!m_pressed || (flags & MK_LBUTTON) == 0) {
        Default();
        return;
    }
    const int travel = m_dragStartY - point.y;
    if (!m_dragging && std::abs(travel) < kDragPixelsPerStep) {
        Default();
        return;
    }
    m_dragging = true;
    // Division truncates toward zero: from 10 with step 2, 11 pixels up gives 14 and 11 down gives
    // 6.
    const int position = m_dragStartPos + travel / kDragPixelsPerStep * m_step;
    if (position != GetPos32())
        MoveTo(position);
}

void COXSpinCtrl::OnLButtonUp(UINT flags, CPoint point)
{
    (void)flags;
    (void)point;
    m_pressed = false;
    m_dragging = false;
    Default();
}
