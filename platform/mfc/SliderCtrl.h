// CSliderCtrl: the system's trackbar, joined to a dialog's control (SubclassDlgItem) or
// created; its moves reach the parent as WM_HSCROLL or WM_VSCROLL.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "platform/mfc/Wnd.h"

class CSliderCtrl : public CWnd
{
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    void SetRange(int minimum, int maximum, BOOL redraw = FALSE);
    void SetRangeMin(int minimum, BOOL redraw = FALSE);
    void SetRangeMax(int maximum, BOOL redraw = FALSE);
    int GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
    int GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
    void SetPos(int position) { SendMessage(TBM_SETPOS, TRUE, position); }
    int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
    void SetPageSize(int size) { SendMessage(TBM_SETPAGESIZE, 0, size); }
    void SetLineSize(int size) { SendMessage(TBM_SETLINESIZE, 0, size); }
};
