// The dialog that renames a rule template, moves it to another collection (an existing
// one or a new name) or changes its description.
#pragma once

#include "platform/mfc/ComboBox.h"
#include "platform/mfc/Dialog.h"

class CRuleTemplateSet;

class CRXTemplatePropertiesDlg : public CDialog
{
public:
    // The template `index` of `set`, which stays the caller's.
    CRXTemplatePropertiesDlg(int index, CRuleTemplateSet* set, CWnd* parent = nullptr);

    CString m_name;
    CString m_description;
    // The collection box's text when OK was pressed.
    CString m_collection;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    int m_index;
    CRuleTemplateSet* m_set;
    CComboBox m_collections;
};
