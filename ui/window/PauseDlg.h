// The modeless dialog that a paused load shows: "Resume" lets the loader go on, "Cancel"
// stops it. Made hidden once per status bar manager and shown again for every pause.
#pragma once

#include "platform/mfc/Mfc.h"

class CStatusBarManager;

class CPauseDlg : public CDialog
{
public:
    explicit CPauseDlg(CStatusBarManager* manager) : m_manager(manager) {}

    // Creates the dialog hidden, owned by `owner`'s top-level window.
    BOOL CreateHidden(CWnd* owner);
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    CStatusBarManager* m_manager;
};
