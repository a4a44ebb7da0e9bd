/*
 * Shows a modal list of bank names and ends with the row number the user picked. The constructor
 * keeps only a pointer to the caller's name block, so that block must stay alive until
 * OnInitDialog has copied the names into the list. OK and a double-click on the list both end in
 * OnOK, which closes the dialog only when a row is selected.
 */
#include "fx/convolution/editor/ValidBankSelectionDlg.h"

#include <cstring>
#include <string>

#include "utils/MessageBox.h"

CValidBankSelectionDlg::CValidBankSelectionDlg(int count, const char* names, CWnd* parent)
    : CDialog(UINT(kTemplateId), parent), m_count(names != nullptr ? count : 0), m_names(names)
{}

void CValidBankSelectionDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, kListId, m_list);
}

BOOL CValidBankSelectionDlg::OnInitDialog()
{
    // The base joins the list to its control.
    const BOOL focus = CDialog::OnInitDialog();
    for (int i = 0; i < m_count && m_list.m_hWnd != nullptr; ++i) {
        // Name 2 starts at byte 520; strnlen stops at the field's end even without a terminator.
        const char* name = m_names + size_t(i) * kNameBytes;
        const std::string text(name, strnlen(name, kNameBytes));
        m_list.AddString(text.c_str());
    }
    // Where it cannot be missed: the screen's top left corner, above other windows.
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);
    return focus;
}

void CValidBankSelectionDlg::OnOK()
{
    const int chosen = m_list.m_hWnd != nullptr ? m_list.GetCurSel() : LB_ERR;
    if (chosen < 0) {
        ShowMessageBox(
            "Please select a valid bank from the list\r\n\r\nIf in doubt, select the first valid bank "
            "in the list",
            "VexaPulse - Ambiguous Bank Choice", MB_OK | MB_ICONQUESTION | MB_TOPMOST | MB_TASKMODAL);
        return;
    }
    EndDialog(chosen);
}

BOOL CValidBankSelectionDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (LOWORD(wParam) == kListId && HIWORD(wParam) == LBN_DBLCLK) {
        OnOK();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}
