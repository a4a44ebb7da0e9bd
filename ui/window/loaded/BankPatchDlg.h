// The bank and patch dialog of the loaded-instruments window: a modeless dialog that
// gives the instruments selected in the window consecutive locations (bank and patch),
// moves other instruments out of the way when two would share one ("*" marks what it
// moved), resolves every shared location on request, and undoes all it did since it was
// shown or the list last changed without it. The work is the model's
// (BankPatchModel.h); the dialog reads and checks the fields and refreshes the window.
#pragma once

#include "platform/mfc/Mfc.h"
#include "platform/mfc/SpinButtonCtrl.h"
#include "ui/window/loaded/BankPatchModel.h"

class CLoaderWnd;

class CBankPatchDlg : public CDialog
{
public:
    enum : int
    {
        kBankSpinId = 1023,
        kPatchSpinId = 1024,
        kBankEditId = 1025,
        kPatchEditId = 1026,
        kResolveId = 1027,
        kUndoId = 1028,
    };

    // Opens at (x, y) on the screen when the whole dialog fits on the desktop there.
    CBankPatchDlg(CLoaderWnd* loader, ILoadedInstruments* instruments, int x, int y);

    // Records every instrument's location and disables "Undo all changes".
    void Snapshot();
    // The fields show these numbers.
    void SetFields(int bank, int patch);
    int GetBank() const { return m_bank; }
    int GetPatch() const { return m_patch; }
    CBankPatchModel& GetModel() { return m_model; }

    // "Apply", "Just resolve all conflicts now" and "Undo all changes".
    void OnApply();
    void OnResolveConflicts();
    void OnUndoAll();

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    // Apply keeps the dialog open; Escape and the close box only hide it.
    void OnOK() override { OnApply(); }
    void OnCancel() override { ShowWindow(SW_HIDE); }
    afx_msg LRESULT OnShowWindowMessage(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    // Refreshes the window as the caller and marks the rows of the moved instruments.
    void ShowResult(const tBankPatchResult& result);
    void EnableUndo(bool enable);

    CLoaderWnd* m_loader;
    ILoadedInstruments* m_instruments;
    CBankPatchModel m_model;
    CPoint m_wanted;
    int m_bank = 0;
    int m_patch = 0;
    CSpinButtonCtrl m_bankSpin;
    CSpinButtonCtrl m_patchSpin;
};
