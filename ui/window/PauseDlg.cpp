/*
 * Centres the pause dialog over its owner and passes its two buttons to the status bar manager,
 * which must outlive it.
 */
#include "ui/window/PauseDlg.h"

#include "ui/window/StatusBarManager.h"

BOOL CPauseDlg::CreateHidden(CWnd* owner)
{
    HWND top = owner != nullptr ? ::GetAncestor(owner->m_hWnd, GA_ROOT) : nullptr;
    return Create("IDD_RESUMECANCEL", CWnd::FromHandle(top));
}

BOOL CPauseDlg::OnInitDialog()
{
    // Centred on the owner, or on the screen without one.
    CRect area;
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    if (owner != nullptr)
        ::GetWindowRect(owner, &area);
    else
        ::SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0);
    CRect rect;
    GetWindowRect(&rect);
    // With an area 1000 wide starting at x = 200 and a dialog 300 wide, left is 200 + 350 = 550.
    SetWindowPos(nullptr, area.left + (area.Width() - rect.Width()) / 2,
                 area.top + (area.Height() - rect.Height()) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return CDialog::OnInitDialog();
}

// Leaves out CDialog::OnOK, whose EndDialog is meant for modal dialogs.
void CPauseDlg::OnOK()
{
    m_manager->OnPauseResume();
}

void CPauseDlg::OnCancel()
{
    m_manager->OnPauseCancel();
}
