/*
 * Shows a menu at a control's top-right corner, borrowing the handle only while it is tracked.
 */
#include "ui/toolkit/PopupAtCorner.h"

int TrackPopupAtCorner(HMENU menu, CWnd* at, CWnd* owner)
{
    CRect rect;
    at->GetClientRect(&rect);
    CPoint corner(rect.right, rect.top);
    at->ClientToScreen(&corner);
    CMenu tracked;
    tracked.Attach(menu);
    // TPM_RETURNCMD makes the result the chosen id.
    const auto chosen = static_cast<int>(
        tracked.TrackPopupMenu(TPM_LEFTALIGN | TPM_RETURNCMD | TPM_NONOTIFY, corner.x, corner.y, owner));
    // The caller owns the menu.
    tracked.Detach();
    return chosen;
}
