// The dialog that saves the current performance as a user preset: a name combo that
// lists the presets of the chosen bank, and a bank combo of "<No bank>" and the user
// banks with a name; the user picks or types both. OK checks the names and saves
// through the content manager, which asks before it replaces another preset and reports
// its own failures.
#pragma once

#include "platform/mfc/Mfc.h"

#include <string>

class CContentManager;

class CPresetSaveDlg : public CDialog
{
public:
    enum : int
    {
        kBankComboId = 1017,
        kNameComboId = 1036,
    };

    explicit CPresetSaveDlg(CContentManager* content, CWnd* parent = nullptr);

    // In: the name and bank offered (an empty bank shows as "<No bank>"); after IDOK: the
    // ones saved under, the bank empty for the bank without a name.
    std::string m_name;
    std::string m_bank;
    // After IDOK: whether the content manager wrote the preset.
    bool m_saved = false;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnBankChanged();
    DECLARE_MESSAGE_MAP()

private:
    // Lists the presets of user bank `bank` (-1: every user preset) in the name combo,
    // keeping the typed text.
    void FillNames(int bank);
    // Tells the problem and gives the combo the focus with its text selected.
    void Refuse(const std::string& problem, CComboBox& combo);

    CContentManager* m_content;
    std::string m_initialName;
    std::string m_initialBank;
    CComboBox m_nameCombo;
    CComboBox m_bankCombo;
};
