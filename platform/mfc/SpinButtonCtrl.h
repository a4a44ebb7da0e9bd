// CSpinButtonCtrl: the system's up-down control. Its arrows send UDN_DELTAPOS (through
// the parent, which offers it back to the control first: ON_NOTIFY_REFLECT), then set
// the buddy's number and send WM_VSCROLL.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "platform/mfc/Wnd.h"

class CSpinButtonCtrl : public CWnd
{
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    void SetRange32(int lower, int upper) { SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
    void GetRange32(int& lower, int& upper) const;
    // The position (SetPos answers the one before).
    int SetPos(int position) { return SetPos32(position); }
    // The position; GetPos32 reports an error (a buddy text out of range) through `error`.
    int SetPos32(int position) { return static_cast<int>(SendMessage(UDM_SETPOS32, 0, position)); }
    int GetPos32(BOOL* error = nullptr) const
    {
        return static_cast<int>(SendMessage(UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(error)));
    }
    CWnd* GetBuddy() const { return FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY))); }
    CWnd* SetBuddy(CWnd* buddy)
    {
        return FromHandle(
            reinterpret_cast<HWND>(SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(AfxHwndOf(buddy)))));
    }
};
