// The dialog that lists the rule templates of a collection with their description and
// the targets they are valid on, opens a template's properties and deletes templates.
// After every change the template set is read again from the collection files.
#pragma once

#include "platform/mfc/ComboBox.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/ImageList.h"
#include "platform/mfc/ListCtrl.h"

#include <memory>

class CRuleTemplateSet;

class CRXEditTemplatesDlg : public CDialog
{
public:
    explicit CRXEditTemplatesDlg(CWnd* parent = nullptr);
    ~CRXEditTemplatesDlg() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnCollectionChange();
    afx_msg void OnProperties();
    afx_msg void OnDelete();
    afx_msg void OnListDoubleClick(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    // Lists every collection and selects the one of index `collection` (none when -1).
    void FillCollections(int collection);
    // Lists the templates of the selected collection and selects the first.
    void FillList();
    // Reads the set again and selects the first of `names` it still has.
    void Reload(const CString& preferred, const CString& fallback);

    std::unique_ptr<CRuleTemplateSet> m_set;
    CImageList m_images;
    CComboBox m_collections;
    CListCtrl m_list;
};
