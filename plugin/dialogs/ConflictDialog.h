// "Performance Conflict": a performance about to load names items that cannot be
// found. OK goes on loading what can be found; Cancel aborts the load.
#pragma once

#include "platform/mfc/Dialog.h"

class CConflictDialog : public CDialog
{
public:
    explicit CConflictDialog(CWnd* parent);

    // "Don't show me this dialog again": kept as the user left it.
    bool m_dontShowAgain = false;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void KeepCheck();
};
