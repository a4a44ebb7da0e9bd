/*
 * Seeds the import choices from the members and writes them back on OK alone, so a cancelled
 * dialog leaves them as the caller set them.
 */
#include "ui/window/presets/ImportOptionsDlg.h"

BEGIN_MESSAGE_MAP(CImportOptionsDlg, CDialog)
ON_BN_CLICKED(IDC_IMPORT_REPLACE, OnModeClicked)
ON_BN_CLICKED(IDC_IMPORT_MERGE, OnModeClicked)
END_MESSAGE_MAP()

CImportOptionsDlg::CImportOptionsDlg(const char* caption, const char* message, CWnd* parent)
    : CDialog("IDD_IMPORTOPTIONS", parent), m_caption(caption ? caption : ""),
      m_message(message ? message : "")
{}

BOOL CImportOptionsDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    ::SetWindowTextA(m_hWnd, m_caption.c_str());
    ::SetDlgItemTextA(m_hWnd, IDC_IMPORT_MESSAGE, m_message.c_str());
    ::CheckRadioButton(m_hWnd, IDC_IMPORT_REPLACE, IDC_IMPORT_MERGE,
                       m_nMode == 0 ? IDC_IMPORT_REPLACE : IDC_IMPORT_MERGE);
    ::CheckDlgButton(m_hWnd, IDC_IMPORT_OVERWRITE, m_bOverwrite ? BST_CHECKED : BST_UNCHECKED);
    // No click has happened yet, so the handler runs once by hand to match the overwrite box to
    // the preselected choice.
    OnModeClicked();
    return TRUE;
}

void CImportOptionsDlg::OnModeClicked()
{
    const bool merge = ::IsDlgButtonChecked(m_hWnd, IDC_IMPORT_MERGE) == BST_CHECKED;
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_IMPORT_OVERWRITE), merge ? TRUE : FALSE);
}

void CImportOptionsDlg::OnOK()
{
    m_nMode = ::IsDlgButtonChecked(m_hWnd, IDC_IMPORT_REPLACE) == BST_CHECKED ? 0 : 1;
    // Disabling the box does not clear it: ticked under merge and then switched to replace, it
    // still yields TRUE beside mode 0.
    m_bOverwrite = ::IsDlgButtonChecked(m_hWnd, IDC_IMPORT_OVERWRITE) == BST_CHECKED ? TRUE : FALSE;
    CDialog::OnOK();
}
