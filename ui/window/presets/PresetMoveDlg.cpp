/*
 * Asks for the bank a preset should go to and leaves the answer in m_bank. Opening the dialog
 * places it, lists the named banks and offers the current one; OK reads the combo's text, whether
 * picked or typed, and either stores it or keeps the dialog open with the text selected.
 */
#include "ui/window/presets/PresetMoveDlg.h"

#include "engine/services/content/ContentManager.h"
#include "ui/window/presets/PresetNames.h"
#include "utils/MessageBox.h"

#include <algorithm>

CPresetMoveDlg::CPresetMoveDlg(CContentManager* content, int left, int top, int right, int bottom,
                               CWnd* parent)
    : CDialog("IDD_PRESET_MOVE", parent), m_content(content), m_place(left, top, right, bottom)
{}

BOOL CPresetMoveDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Centred over the organiser, below its last visible item, and on the desktop.
    CRect rect(0, 0, 0, 0);
    GetWindowRect(&rect);
    CRect desktop(0, 0, 0, 0);
    ::GetWindowRect(::GetDesktopWindow(), &desktop);
    // With a place from 100 to 500 and a dialog 300 wide, x is 100 + (400 - 300) / 2 = 150.
    const int x = m_place.left + (m_place.Width() - rect.Width()) / 2;
    // The inner min lifts the dialog off the bottom edge; the outer max comes last, so a dialog
    // taller than the desktop still shows its top.
    const int y = std::max<int>(desktop.top, std::min<int>(m_place.top, desktop.bottom - rect.Height()));
    SetWindowPos(nullptr, std::max<int>(desktop.left, std::min<int>(x, desktop.right - rect.Width())), y, 0,
                 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    m_combo.SubclassDlgItem(kBankComboId, this);
    if (m_content != nullptr) {
        for (int i = 0; i < m_content->GetUserBankCount(); ++i) {
            const char* title = m_content->GetBankTitle(i);
            if (title != nullptr && title[0] != 0)
                m_combo.SetItemData(m_combo.AddString(title), static_cast<DWORD_PTR>(i));
        }
    }
    const int current = m_combo.FindStringExact(-1, m_bank.c_str());
    if (current != CB_ERR)
        m_combo.SetCurSel(current);
    m_combo.LimitText(kPresetNameLimit);
    // Set after the selection, so the field shows the bank even when the list has no such entry,
    // as with the label for no bank.
    m_combo.SetWindowText(m_bank.empty() ? kNoBankLabel : m_bank.c_str());
    m_combo.SetFocus();
    m_combo.SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
    return FALSE; // the focus is set
}

void CPresetMoveDlg::OnOK()
{
    const std::string text = ControlText(m_combo);
    // The label is a choice and not a name, so it is recognised before the name rules can refuse
    // it.
    if (!IsNoBankText(text.c_str(), true)) {
        const std::string problem = PresetNameProblem(text.c_str(), true);
        if (!problem.empty()) {
            ShowMessageBoxStr(problem, nullptr, MB_OK);
            m_combo.SetFocus();
            m_combo.SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
            return;
        }
        m_bank = text;
    } else {
        m_bank.clear();
    }
    EndDialog(IDOK);
}
