/*
 * Carries numbers between the two fields and the model, and has the loader window show the
 * outcome. Apply and the resolve button both end in ShowResult, which refreshes the window and
 * then marks the moved rows. The dialog passes itself to Refresh so that the window does not call
 * Snapshot back, which would replace the locations that undo returns to.
 */
#include "ui/window/loaded/BankPatchDlg.h"

#include <vector>

#include "ui/window/loaded/LoaderWnd.h"

BEGIN_MESSAGE_MAP(CBankPatchDlg, CDialog)
ON_BN_CLICKED(kResolveId, OnResolveConflicts)
ON_BN_CLICKED(kUndoId, OnUndoAll)
ON_MESSAGE(WM_SHOWWINDOW, OnShowWindowMessage)
END_MESSAGE_MAP()

CBankPatchDlg::CBankPatchDlg(CLoaderWnd* loader, ILoadedInstruments* instruments, int x, int y)
    : m_loader(loader), m_instruments(instruments), m_model(instruments), m_wanted(x, y)
{}

void CBankPatchDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, kBankSpinId, m_bankSpin);
    DDX_Control(pDX, kPatchSpinId, m_patchSpin);
    DDX_Text(pDX, kBankEditId, m_bank);
    DDV_MinMaxInt(pDX, m_bank, 0, kMaxBank);
    DDX_Text(pDX, kPatchEditId, m_patch);
    DDV_MinMaxInt(pDX, m_patch, 0, kMaxPatch);
}

BOOL CBankPatchDlg::OnInitDialog()
{
    // The numbers are read before the base class call because that call runs DoDataExchange, which
    // writes them into the fields and attaches the spin buttons used below.
    std::vector<tLoadedItem*> selected;
    m_loader->GetSelectedInstruments(&selected);
    if (!selected.empty() && m_instruments->Contains(selected.front())) {
        m_bank = m_instruments->GetBank(selected.front());
        m_patch = m_instruments->GetProgram(selected.front());
    }
    CDialog::OnInitDialog();
    m_bankSpin.SetRange32(0, kMaxBank);
    m_patchSpin.SetRange32(0, kMaxPatch);
    m_bankSpin.SetPos(m_bank);
    m_patchSpin.SetPos(m_patch);
    // The wanted place only when the whole dialog fits on the desktop there.
    CRect rect;
    GetWindowRect(&rect);
    rect.OffsetRect(m_wanted.x - rect.left, m_wanted.y - rect.top);
    RECT desktop;
    ::GetWindowRect(::GetDesktopWindow(), &desktop);
    RECT inside;
    if (::IntersectRect(&inside, &rect, &desktop) && CRect(inside) == rect)
        SetWindowPos(nullptr, rect.left, rect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Snapshot();
    return TRUE;
}

LRESULT CBankPatchDlg::OnShowWindowMessage(WPARAM wParam, LPARAM lParam)
{
    // Every showing starts a new snapshot: "Undo all changes" undoes what happens from
    // now on.
    if (wParam != 0)
        Snapshot();
    return Default();
}

void CBankPatchDlg::Snapshot()
{
    m_model.Snapshot();
    EnableUndo(false);
}

void CBankPatchDlg::EnableUndo(bool enable)
{
    if (CWnd* undo = GetDlgItem(kUndoId))
        undo->EnableWindow(enable ? TRUE : FALSE);
}

void CBankPatchDlg::SetFields(int bank, int patch)
{
    m_bank = bank;
    m_patch = patch;
    UpdateData(FALSE);
    m_bankSpin.SetPos(m_bank);
    m_patchSpin.SetPos(m_patch);
}

void CBankPatchDlg::OnApply()
{
    // A refused number leaves the fields' values as they were.
    const int bank = m_bank;
    const int patch = m_patch;
    // DDX_Text stores a number before DDV_MinMaxInt tests it: with 200 typed as the patch, m_patch
    // already holds 200 when UpdateData fails, hence the restore.
    if (!UpdateData(TRUE)) {
        m_bank = bank;
        m_patch = patch;
        return;
    }
    std::vector<tLoadedItem*> selected;
    m_loader->GetSelectedInstruments(&selected);
    ShowResult(m_model.Apply(selected, {m_bank, m_patch}));
}

void CBankPatchDlg::OnResolveConflicts()
{
    ShowResult(m_model.ResolveConflicts());
}

void CBankPatchDlg::ShowResult(const tBankPatchResult& result)
{
    // The refresh has to come before the marks, since it rewrites each row's numbers without a
    // star.
    m_loader->Refresh(this);
    for (const tBankPatchMove& move : result.moves)
        m_loader->MarkRow(move.item, move.bankChanged, move.patchChanged);
    // The button is only ever enabled here: a result without changes must not take away the undo
    // of an earlier one.
    if (m_model.CanUndo())
        EnableUndo(true);
}

void CBankPatchDlg::OnUndoAll()
{
    m_model.UndoAll();
    m_loader->Refresh(this);
    EnableUndo(false);
}
