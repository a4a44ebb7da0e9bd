// The edit box a click-to-edit field opens over itself: a system edit control on a pale
// yellow ground that reports Enter and Escape to the field as notifications.
#pragma once

#include "platform/mfc/Mfc.h"

class CEditInPlace : public CEdit
{
public:
    // Its id in the field, and the codes of its notifications (WM_NOTIFY, wParam 10).
    static constexpr UINT kId = 3000;
    static constexpr UINT kNotifyCancel = 0x8408; // Escape
    static constexpr UINT kNotifyCommit = 0x8409; // Enter
    static constexpr COLORREF kBackground = RGB(240, 240, 160);

    CEditInPlace();

protected:
    afx_msg UINT OnGetDlgCode();
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
    afx_msg HBRUSH CtlColor(CDC* dc, UINT type);
    DECLARE_MESSAGE_MAP()

private:
    CBrush m_brush;
};
