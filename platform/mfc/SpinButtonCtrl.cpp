/*
 * Creates the up-down control and has it write its 32-bit range straight into the caller's two
 * integers.
 */
#include "platform/mfc/SpinButtonCtrl.h"

BOOL CSpinButtonCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(UPDOWN_CLASS, nullptr, style, rect, parent, id);
}

void CSpinButtonCtrl::GetRange32(int& lower, int& upper) const
{
    SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
}
