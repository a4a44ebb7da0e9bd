/*
 * Copies a preset's name and factory flag into dialog members, exchanges them with the controls,
 * and writes them to the caller's memory only once OK has passed validation.
 */
#include "fx/convolution/editor/PresetEditDlg.h"

#include <cstring>

#include "platform/mfc/DataExchangeChecks.h"

CPresetEdit::CPresetEdit(int mode, char* name, int32_t* factory, CWnd* parent)
    : CDialog(UINT(kTemplateId), parent), m_caption(mode == 1 ? "New Preset" : "Update Preset"),
      m_name(name != nullptr ? name : ""), m_buffer(name), m_factory(factory),
      m_check(factory != nullptr && *factory > 0 ? 1 : 0), m_initialFlag(factory != nullptr ? *factory : 0)
{}

BOOL CPresetEdit::OnInitDialog()
{
    SetWindowText(m_caption);
    if (m_initialFlag == -1) {
        if (CWnd* box = GetDlgItem(kFactoryId))
            box->ShowWindow(SW_HIDE);
        // Must precede the base call, which loads the box from m_check.
        m_check = 0;
    }
    return CDialog::OnInitDialog();
}

void CPresetEdit::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, kNameId, m_name);
    DDV_MaxChars(pDX, kNameId, m_name, kNameLimit);
    DDX_Check(pDX, kFactoryId, m_check);
}

void CPresetEdit::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    if (m_buffer != nullptr) {
        // strncpy leaves no terminator when the name fills the count, so the next line sets one.
        strncpy(m_buffer, m_name.GetString(), kBufferChars - 1);
        m_buffer[kBufferChars - 1] = '\0';
    }
    if (m_factory != nullptr)
        *m_factory = m_check;
    EndDialog(IDOK);
}
