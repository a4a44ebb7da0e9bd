// The dialog that moves a user preset into another bank: a drop-down combo of the user
// banks with a name, in which the user picks one or types a new one ("<No bank>", in
// any capitals, moves the preset out of its bank). It only asks; the organiser moves.
#pragma once

#include "platform/mfc/Mfc.h"

#include <string>

class CContentManager;

class CPresetMoveDlg : public CDialog
{
public:
    enum : int
    {
        kBankComboId = 1017,
    };

    // The dialog opens centred between `left` and `right` with its top at `top` (screen
    // coordinates); `bottom` is the lowest the organiser reaches.
    CPresetMoveDlg(CContentManager* content, int left, int top, int right, int bottom,
                   CWnd* parent = nullptr);

    // In: the preset's current bank name; after IDOK: the chosen bank name, empty for
    // the bank without a name.
    std::string m_bank;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    CContentManager* m_content;
    CRect m_place;
    CComboBox m_combo;
};
