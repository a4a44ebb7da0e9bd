/*
 * Carries m_dontShowAgain into the check box when the dialog opens and reads it back on OK and
 * Cancel alike, before the base class closes the window and its controls go.
 */
#include "plugin/dialogs/ConflictDialog.h"

#include "plugin/dialogs/PerfDialogIds.h"

CConflictDialog::CConflictDialog(CWnd* parent) : CDialog(kIddPerfConflict, parent) {}

BOOL CConflictDialog::OnInitDialog()
{
    ::CheckDlgButton(m_hWnd, kIdcDontShowAgain, m_dontShowAgain ? BST_CHECKED : BST_UNCHECKED);
    CenterWindow();
    return TRUE;
}

void CConflictDialog::KeepCheck()
{
    m_dontShowAgain = ::IsDlgButtonChecked(m_hWnd, kIdcDontShowAgain) == BST_CHECKED;
}

void CConflictDialog::OnOK()
{
    KeepCheck();
    CDialog::OnOK();
}

void CConflictDialog::OnCancel()
{
    KeepCheck();
    CDialog::OnCancel();
}
