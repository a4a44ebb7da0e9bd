/*
 * Shows one template's name, description and collection, checks what the user typed and hands the
 * changes to the set. The dialog only borrows the set and finds the template by index, so both
 * must stay valid while it is open. Nothing is changed before OnOK has passed its checks.
 */
#include "ui/instedit/rules/TemplatePropertiesDlg.h"

#include "engine/services/rules/RuleTemplateSet.h"
#include "platform/mfc/WinApp.h"
#include "ui/instedit/rules/RuleResources.h"
#include "ui/instedit/rules/TemplateTexts.h"

#include <cstring>

CRXTemplatePropertiesDlg::CRXTemplatePropertiesDlg(int index, CRuleTemplateSet* set, CWnd* parent)
    : CDialog(IDD_TEMPLATE_PROPERTIES, parent), m_index(index), m_set(set)
{}

void CRXTemplatePropertiesDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_TEMPLATE_COLLECTION, m_collections);
    DDX_Text(pDX, IDC_TEMPLATE_DESCRIPTION, m_description);
    DDX_Text(pDX, IDC_TEMPLATE_NAME, m_name);
}

BOOL CRXTemplatePropertiesDlg::OnInitDialog()
{
    // The base call copies these strings into the fields and attaches m_collections, so the
    // strings must be set before it and the box filled after it.
    m_name = m_set->GetTemplateName(m_index);
    m_description = m_set->GetTemplateDescription(m_index);
    CDialog::OnInitDialog();
    const char* own = m_set->GetTemplateCollection(m_index);
    for (int c = 0; c < m_set->GetCollectionCount(); ++c) {
        const char* name = m_set->GetCollectionName(c);
        // AddString answers where the name landed, which in a sorted box need not be c.
        const int at = m_collections.AddString(name);
        if (own != nullptr && std::strcmp(name, own) == 0)
            m_collections.SetCurSel(at);
    }
    GotoDlgCtrl(GetDlgItem(IDC_TEMPLATE_NAME));
    // FALSE keeps the dialog manager from moving the focus set above.
    return FALSE;
}

void CRXTemplatePropertiesDlg::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    // Read as text rather than as a selection, so a newly typed collection name counts too.
    m_collections.GetWindowText(m_collection);
    if (m_collection.IsEmpty()) {
        AfxMessageBox("The collection name is required.", MB_OK);
        return;
    }
    if (m_name.IsEmpty()) {
        AfxMessageBox("The template name is required.", MB_OK);
        return;
    }
    if (!CheckTemplateNameUsable(m_collection) || !CheckTemplateNameUsable(m_name))
        return;
    const char* collection = m_set->GetTemplateCollection(m_index);
    const char* name = m_set->GetTemplateName(m_index);
    const char* description = m_set->GetTemplateDescription(m_index);
    // With nothing edited the set is left alone, yet the dialog still closes with OK.
    if (collection != nullptr &&
        (m_collection != collection || m_name != name || m_description != description))
        m_set->ChangeTemplate(m_index, m_name, m_collection, m_description);
    EndDialog(IDOK);
}
