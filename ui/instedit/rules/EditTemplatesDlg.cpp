/*
 * Shows the rule templates one collection at a time and lets the user open or delete them. The set
 * is addressed by index: each combo entry carries its collection index and each list row its
 * template index, so sorting or filtering in the controls does no harm. Properties and delete both
 * end in Reload, which replaces the whole set and refills both controls, because indices taken
 * from the old set mean nothing in the new one. The collection on show is carried across by name.
 */
#include "ui/instedit/rules/EditTemplatesDlg.h"

#include "engine/services/rules/RuleTemplateSet.h"
#include "ui/instedit/rules/RuleResources.h"
#include "ui/instedit/rules/TemplatePropertiesDlg.h"
#include "ui/instedit/rules/TemplateTexts.h"

#include <cstring>

namespace {

// The mask colour of the valid-on icons.
constexpr COLORREF kIconMask = RGB(255, 255, 255);

// The index of the collection of that name in the set, -1 when it has none.
int FindCollection(const CRuleTemplateSet& set, const CString& name)
{
    for (int c = 0; c < set.GetCollectionCount(); ++c)
        if (name == set.GetCollectionName(c))
            return c;
    return -1;
}

} // namespace

BEGIN_MESSAGE_MAP(CRXEditTemplatesDlg, CDialog)
ON_CBN_SELCHANGE(IDC_TEMPLATE_COLLECTION, OnCollectionChange)
ON_BN_CLICKED(IDC_TEMPLATE_PROPERTIES, OnProperties)
ON_BN_CLICKED(IDC_TEMPLATE_DELETE, OnDelete)
ON_NOTIFY(NM_DBLCLK, IDC_TEMPLATE_LIST, OnListDoubleClick)
END_MESSAGE_MAP()

CRXEditTemplatesDlg::CRXEditTemplatesDlg(CWnd* parent)
    : CDialog(IDD_EDIT_TEMPLATES, parent), m_set(std::make_unique<CRuleTemplateSet>())
{}

CRXEditTemplatesDlg::~CRXEditTemplatesDlg() = default;

void CRXEditTemplatesDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_TEMPLATE_COLLECTION, m_collections);
    DDX_Control(pDX, IDC_TEMPLATE_LIST, m_list);
}

BOOL CRXEditTemplatesDlg::OnInitDialog()
{
    // The base call runs DoDataExchange, which attaches the two controls; m_list and m_collections
    // can't be used before it.
    CDialog::OnInitDialog();
    // The dialog's m_images destroys the icons: the list view only shares them.
    m_list.ModifyStyle(0, LVS_SHAREIMAGELISTS);
    if (m_images.Create(IDB_TEMPLATE_ICONS, 16, 5, kIconMask))
        m_list.SetImageList(&m_images, LVSIL_SMALL);
    CRect client;
    m_list.GetClientRect(&client);
    // Room for a vertical scroll bar is kept free, so the columns (25, 50 and 25 percent) still
    // fit once the list overflows.
    const int width = client.Width() - ::GetSystemMetrics(SM_CXVSCROLL);
    m_list.InsertColumn(0, "Name", LVCFMT_LEFT, width * 25 / 100);
    m_list.InsertColumn(1, "Description", LVCFMT_LEFT, width * 50 / 100);
    m_list.InsertColumn(2, "Valid on", LVCFMT_LEFT, width * 25 / 100);
    FillCollections(m_set->GetDefaultCollection());
    if (m_list.GetItemCount() > 0)
        GotoDlgCtrl(&m_list);
    else
        GotoDlgCtrl(&m_collections);
    // FALSE tells the dialog manager that the focus has been set here; TRUE would move it to the
    // first control.
    return FALSE;
}

void CRXEditTemplatesDlg::FillCollections(int collection)
{
    m_collections.ResetContent();
    for (int c = 0; c < m_set->GetCollectionCount(); ++c) {
        const int at = m_collections.AddString(m_set->GetCollectionName(c));
        // The combo may place the name elsewhere than at c, so the collection's index is stored
        // with the entry at the position AddString answered.
        m_collections.SetItemData(at, static_cast<DWORD_PTR>(c));
    }
    for (int i = 0; i < m_collections.GetCount(); ++i)
        if (static_cast<int>(m_collections.GetItemData(i)) == collection)
            m_collections.SetCurSel(i);
    FillList();
}

void CRXEditTemplatesDlg::FillList()
{
    m_list.DeleteAllItems();
    const int selected = m_collections.GetCurSel();
    if (selected == CB_ERR)
        return;
    // The item data leads back to the set's index; the combo position alone may not match it.
    const char* collection = m_set->GetCollectionName(static_cast<int>(m_collections.GetItemData(selected)));
    for (int t = 0; collection != nullptr && t < m_set->GetTemplateCount(); ++t) {
        if (std::strcmp(m_set->GetTemplateCollection(t), collection) != 0)
            continue;
        const uint32_t flags = m_set->GetTemplate(t)->dwTargetFlags;
        // The row keeps t as its data: with other collections skipped, row 0 may well be template
        // 5 of the set.
        const int at = m_list.InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, m_list.GetItemCount(),
                                         m_set->GetTemplateName(t), 0, 0, TemplateValidOnIcon(flags), t);
        if (at < 0)
            continue;
        m_list.SetItemText(at, 1, m_set->GetTemplateDescription(t));
        m_list.SetItemText(at, 2, TemplateValidOnText(flags).c_str());
    }
    if (m_list.GetItemCount() > 0)
        m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void CRXEditTemplatesDlg::Reload(const CString& preferred, const CString& fallback)
{
    m_set = std::make_unique<CRuleTemplateSet>();
    int collection = FindCollection(*m_set, preferred);
    if (collection < 0)
        collection = FindCollection(*m_set, fallback);
    FillCollections(collection);
}

void CRXEditTemplatesDlg::OnCollectionChange()
{
    FillList();
}

void CRXEditTemplatesDlg::OnProperties()
{
    const int selected = m_list.GetNextItem(-1, LVNI_SELECTED);
    if (selected < 0)
        return;
    CRXTemplatePropertiesDlg properties(static_cast<int>(m_list.GetItemData(selected)), m_set.get(), this);
    properties.DoModal();
    // The name is read before Reload empties the combo. If that collection no longer exists, the
    // one named by the properties dialog is selected.
    CString shown;
    m_collections.GetWindowText(shown);
    Reload(shown, properties.m_collection);
}

void CRXEditTemplatesDlg::OnListDoubleClick(NMHDR* header, LRESULT* result)
{
    OnProperties();
    *result = 0;
}

void CRXEditTemplatesDlg::OnDelete()
{
    const int selected = m_list.GetNextItem(-1, LVNI_SELECTED);
    if (selected < 0)
        return;
    // The row's data, not its position, names the template in the set.
    m_set->RemoveTemplate(static_cast<int>(m_list.GetItemData(selected)));
    CString shown;
    m_collections.GetWindowText(shown);
    Reload(shown, CString());
}
