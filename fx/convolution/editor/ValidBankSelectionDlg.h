// The choice among the convolution banks of an instrument (template 1017): shown when
// an instrument's encoded impulses come in several banks and nothing says which one a
// saved setup used. The user must pick one: the dialog has no Cancel.
#pragma once

#include "platform/mfc/ListBox.h"
#include "platform/mfc/Mfc.h"

class CValidBankSelectionDlg : public CDialog
{
public:
    enum : int
    {
        kTemplateId = 1017,
        kListId = 1307,
    };
    // The names lie kNameBytes apart, each terminated within them.
    static constexpr int kNameBytes = 260;

    CValidBankSelectionDlg(int count, const char* names, CWnd* parent = nullptr);

    // DoModal answers the index of the bank chosen.
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override {}

    CListBox& GetList() { return m_list; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CListBox m_list;
    int m_count;
    const char* m_names;
};
