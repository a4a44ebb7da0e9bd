/*
 * Lets the user pick or type a collection and a template name, then stores the rule under them.
 * Opening the dialog fills the collections and, through FillNames, the names of the default one;
 * choosing another collection refills the names and clears the description. Choosing a name loads
 * its description, and OnOK stores only after its checks pass. Each list entry carries its index
 * in the template set as item data.
 */
#include "ui/instedit/rules/SaveTemplateDlg.h"

#include "engine/services/rules/RuleTemplateSet.h"
#include "platform/mfc/WinApp.h"
#include "ui/instedit/rules/RuleResources.h"
#include "ui/instedit/rules/TemplateTexts.h"

#include <cstring>

BEGIN_MESSAGE_MAP(CRXSaveTemplateDlg, CDialog)
ON_CBN_SELCHANGE(IDC_TEMPLATE_COLLECTION, OnCollectionChange)
ON_CBN_SELCHANGE(IDC_TEMPLATE_NAME_LIST, OnNameChange)
END_MESSAGE_MAP()

CRXSaveTemplateDlg::CRXSaveTemplateDlg(CRXRule* rule, uint32_t scope, CWnd* parent)
    : CDialog(IDD_SAVE_TEMPLATE, parent), m_rule(rule), m_scope(scope),
      m_set(std::make_unique<CRuleTemplateSet>())
{}

// Defined here because unique_ptr needs the complete CRuleTemplateSet to delete it.
CRXSaveTemplateDlg::~CRXSaveTemplateDlg() = default;

void CRXSaveTemplateDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_TEMPLATE_NAME_LIST, m_names);
    DDX_Control(pDX, IDC_TEMPLATE_COLLECTION, m_collections);
    DDX_Text(pDX, IDC_TEMPLATE_DESCRIPTION, m_description);
}

BOOL CRXSaveTemplateDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    for (int c = 0; c < m_set->GetCollectionCount(); ++c) {
        const int at = m_collections.AddString(m_set->GetCollectionName(c));
        // A sorted box may place the entry elsewhere than c, so the index goes with it.
        m_collections.SetItemData(at, static_cast<DWORD_PTR>(c));
        if (c == m_set->GetDefaultCollection())
            m_collections.SetCurSel(at);
    }
    FillNames(m_set->GetDefaultCollection());
    return TRUE;
}

void CRXSaveTemplateDlg::FillNames(int collection)
{
    m_names.ResetContent();
    // A null name leaves the list empty.
    const char* name = m_set->GetCollectionName(collection);
    for (int t = 0; name != nullptr && t < m_set->GetTemplateCount(); ++t) {
        if (std::strcmp(m_set->GetTemplateCollection(t), name) != 0 ||
            !m_set->CheckTemplate(t, m_rule, nullptr))
            continue;
        m_names.SetItemData(m_names.AddString(m_set->GetTemplateName(t)), static_cast<DWORD_PTR>(t));
    }
    m_names.SetCurSel(-1);
    m_description.Empty();
    UpdateData(FALSE);
}

void CRXSaveTemplateDlg::OnCollectionChange()
{
    const int selected = m_collections.GetCurSel();
    FillNames(selected == CB_ERR ? -1 : static_cast<int>(m_collections.GetItemData(selected)));
}

void CRXSaveTemplateDlg::OnNameChange()
{
    const int selected = m_names.GetCurSel();
    // Typed text selects no entry, so the description stays as it is.
    if (selected == CB_ERR)
        return;
    UpdateData(TRUE);
    m_description = m_set->GetTemplateDescription(static_cast<int>(m_names.GetItemData(selected)));
    UpdateData(FALSE);
}

void CRXSaveTemplateDlg::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    CString collection;
    CString name;
    // The window text covers both a chosen entry and a newly typed name.
    m_collections.GetWindowText(collection);
    m_names.GetWindowText(name);
    if (collection.IsEmpty()) {
        AfxMessageBox("The collection must have a name.", MB_OK);
        return;
    }
    if (name.IsEmpty()) {
        AfxMessageBox("The template must have a name.", MB_OK);
        return;
    }
    // Returning without EndDialog keeps the dialog open with the user's input.
    if (!CheckTemplateNameUsable(collection) || !CheckTemplateNameUsable(name))
        return;
    m_set->StoreTemplate(collection, name, m_description, m_rule, m_scope);
    EndDialog(IDOK);
}
