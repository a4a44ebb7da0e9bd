/*
 * Asks a yes/no question and remembers in a settings bit that it need not be asked again. Confirm
 * looks at the bit first; only without it does the dialog run, with DoDataExchange carrying the
 * box's state both ways.
 */
#include "ui/window/effects/ConfirmDlg.h"

#include "utils/Settings.h"

CConfirmDlg::CConfirmDlg(const char* message, CWnd* parent)
    : CDialog("IDD_CONFIRM", parent), m_message(message)
{}

void CConfirmDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, kMessageId, m_message);
    HWND box = pDX->PrepareCtrl(kDontAskId);
    if (box == nullptr)
        return;
    if (pDX->m_bSaveAndValidate)
        m_dontAsk = ::SendMessage(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
    else
        ::SendMessage(box, BM_SETCHECK, m_dontAsk ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool CConfirmDlg::Confirm(const char* message, uint32_t flag, CWnd* parent)
{
    const DWORD flags = ReadSettingDword(SettingId::VxiFlags, 0);
    if ((flags & flag) != 0)
        return true;
    CConfirmDlg dialog(message, parent);
    if (dialog.DoModal() != IDOK)
        return false;
    // The setting is read again because other bits may have changed while the dialog was open. A
    // refusal never stores the tick.
    if (dialog.DontAskAgain())
        WriteSettingDword(SettingId::VxiFlags, ReadSettingDword(SettingId::VxiFlags, 0) | flag);
    return true;
}
