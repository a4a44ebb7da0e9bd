// The dialog that saves the rules of the edited target as a template: a collection
// (an existing one or a new name), a template name (an existing template of that
// collection that fits the rule, to be replaced, or a new name) and a description.
#pragma once

#include "platform/mfc/ComboBox.h"
#include "platform/mfc/Dialog.h"

#include <cstdint>
#include <memory>

class CRXRule;
class CRuleTemplateSet;

class CRXSaveTemplateDlg : public CDialog
{
public:
    // `scope`: 0 for a stack rule, 1 << channel for a key map.
    CRXSaveTemplateDlg(CRXRule* rule, uint32_t scope, CWnd* parent = nullptr);
    ~CRXSaveTemplateDlg() override;

    CString m_description;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    afx_msg void OnCollectionChange();
    afx_msg void OnNameChange();
    DECLARE_MESSAGE_MAP()

private:
    // The name box holds the templates of collection `collection` that fit the rule.
    void FillNames(int collection);

    CRXRule* m_rule;
    uint32_t m_scope;
    std::unique_ptr<CRuleTemplateSet> m_set;
    CComboBox m_names;
    CComboBox m_collections;
};
