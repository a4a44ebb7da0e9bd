/*
 * Asks for a name and a bank and saves the preset under them. The bank combo carries bank indices
 * as item data, and choosing an entry refills the name combo with that bank's presets while the
 * typed name stays. OK works from the text of both fields, refuses a bad name with the dialog
 * still open, and otherwise saves and closes.
 */
#include "ui/window/presets/PresetSaveDlg.h"

#include "engine/services/content/ContentManager.h"
#include "ui/window/presets/PresetNames.h"
#include "utils/MessageBox.h"

namespace {

const char kCaption[] = "Save user preset";
// The bank entry of "<No bank>".
constexpr DWORD_PTR kNoBankData = static_cast<DWORD_PTR>(-1);

// A start of 0 and an end of -1 select the whole text of the combo's edit field.
void SelectAllText(CComboBox& combo)
{
    combo.SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
}

} // namespace

BEGIN_MESSAGE_MAP(CPresetSaveDlg, CDialog)
ON_CBN_SELCHANGE(CPresetSaveDlg::kBankComboId, OnBankChanged)
END_MESSAGE_MAP()

CPresetSaveDlg::CPresetSaveDlg(CContentManager* content, CWnd* parent)
    : CDialog("IDD_PRESET_SAVE", parent), m_content(content)
{}

BOOL CPresetSaveDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The template centres it on the screen; over its owner is where the user looks.
    CenterWindow();
    SetWindowText(kCaption);
    m_nameCombo.SubclassDlgItem(kNameComboId, this);
    m_bankCombo.SubclassDlgItem(kBankComboId, this);
    m_nameCombo.LimitText(kPresetNameLimit);
    m_bankCombo.LimitText(kPresetNameLimit);

    // The bank index travels as item data because a list position is no bank index: the label has
    // an entry too, and banks without a title are skipped.
    m_bankCombo.SetItemData(m_bankCombo.AddString(kNoBankLabel), kNoBankData);
    if (m_content != nullptr) {
        for (int i = 0; i < m_content->GetUserBankCount(); ++i) {
            const char* title = m_content->GetBankTitle(i);
            if (title != nullptr && title[0] != 0)
                m_bankCombo.SetItemData(m_bankCombo.AddString(title), static_cast<DWORD_PTR>(i));
        }
    }
    // Kept as offered, so that OnOK can tell a plain save over the same preset from a save under
    // another name.
    m_initialName = m_name;
    m_initialBank = m_bank;
    const std::string bankText = m_bank.empty() ? std::string(kNoBankLabel) : m_bank;
    const int entry = m_bankCombo.FindStringExact(-1, bankText.c_str());
    // Stays -1 when the offered bank is not listed, and the name combo then shows the presets of
    // every user bank.
    int bank = -1;
    if (entry != CB_ERR) {
        m_bankCombo.SetCurSel(entry);
        // The step through INT_PTR brings the label's all-ones data back as -1, the value
        // FillNames takes for every bank.
        bank = static_cast<int>(static_cast<INT_PTR>(m_bankCombo.GetItemData(entry)));
    }
    m_bankCombo.SetWindowText(bankText.c_str());
    m_nameCombo.SetWindowText(m_name.c_str());
    // Has to follow the setting of the name text, which FillNames reads and puts back.
    FillNames(bank);
    m_nameCombo.SetFocus();
    SelectAllText(m_nameCombo);
    return FALSE; // the focus is set
}

void CPresetSaveDlg::FillNames(int bank)
{
    // ResetContent also empties the edit field, so the typed text is saved first and restored at
    // the end.
    const std::string typed = ControlText(m_nameCombo);
    m_nameCombo.ResetContent();
    if (m_content != nullptr) {
        // The search starts before the first preset with -1 and ends at a negative index. Across
        // all banks the same title may turn up again, and it is listed once.
        for (int i = m_content->FindNextPreset(-1, bank); i >= 0; i = m_content->FindNextPreset(i, bank)) {
            const char* title = m_content->GetPresetTitle(i);
            if (title != nullptr && m_nameCombo.FindStringExact(-1, title) == CB_ERR)
                m_nameCombo.AddString(title);
        }
    }
    const int entry = m_nameCombo.FindStringExact(-1, typed.c_str());
    if (entry != CB_ERR)
        m_nameCombo.SetCurSel(entry);
    // Selecting an entry puts its spelling into the field; writing the text again keeps the user's
    // own capitals.
    m_nameCombo.SetWindowText(typed.c_str());
}

void CPresetSaveDlg::OnBankChanged()
{
    // While this notification runs the edit field still holds the old text, so the bank is taken
    // from the selected entry.
    const int entry = m_bankCombo.GetCurSel();
    if (entry != CB_ERR)
        FillNames(static_cast<int>(static_cast<INT_PTR>(m_bankCombo.GetItemData(entry))));
}

void CPresetSaveDlg::Refuse(const std::string& problem, CComboBox& combo)
{
    ShowMessageBoxStr(problem, nullptr, MB_OK | MB_ICONEXCLAMATION);
    combo.SetFocus();
    SelectAllText(combo);
}

void CPresetSaveDlg::OnOK()
{
    const std::string name = ControlText(m_nameCombo);
    std::string bank = ControlText(m_bankCombo);
    // Only the exact label counts here; "<no bank>" goes on to be checked as a bank name.
    if (IsNoBankText(bank.c_str(), false))
        bank.clear();
    const std::string nameProblem = PresetNameProblem(name.c_str());
    if (!nameProblem.empty()) {
        Refuse(nameProblem, m_nameCombo);
        return;
    }
    // An empty bank means the one without a name, so it skips the check that would refuse it as
    // empty. A cleared field therefore counts as no bank.
    const std::string bankProblem = bank.empty() ? std::string() : PresetNameProblem(bank.c_str(), true);
    if (!bankProblem.empty()) {
        Refuse(bankProblem, m_bankCombo);
        return;
    }
    // Saving over the preset just loaded asks nothing.
    const bool silent = _stricmp(name.c_str(), m_initialName.c_str()) == 0 &&
                        _stricmp(bank.c_str(), m_initialBank.c_str()) == 0;
    // Any result but 1 leaves m_saved false, yet the dialog still closes with IDOK: callers must
    // look at m_saved and not at the dialog's result alone.
    m_saved = m_content != nullptr && m_content->SavePreset(name.c_str(), bank.c_str(), silent) == 1;
    m_name = name;
    m_bank = bank;
    EndDialog(IDOK);
}
