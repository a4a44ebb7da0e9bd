// "Custom Performance Settings": which components a save of the performance includes,
// and how its instruments load. Edits the performance manager's configuration.
#pragma once

#include "platform/mfc/Dialog.h"
#include "platform/mfc/MessageMap.h"

class CPerformanceMgr;

class CCustomPerfDlg : public CDialog
{
public:
    CCustomPerfDlg(CPerformanceMgr* manager, CWnd* parent);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnDefault();
    afx_msg void UpdateEnabling();
    DECLARE_MESSAGE_MAP()

private:
    // The boxes from the working copy, and the working copy from the boxes.
    void ShowConfig();
    void ReadBoxes();

    CPerformanceMgr* m_manager;
};
