/*
 * Keeps a report list in step with the engine's instruments and turns clicks, drags and menu
 * choices on it into actions. Each row carries its item pointer as item data, which is how rows
 * and instruments find each other after sorting. The list control receives its own notifications
 * and passes them to CLoaderWnd. Refresh updates the rows, fills m_rows and then sorts, because
 * the sort compares the values in m_rows and not the texts on screen.
 */
#include "ui/window/loaded/LoaderWnd.h"

#include <algorithm>
#include <cstring>

#include "platform/mfc/OleDataSource.h"
#include "ui/window/loaded/BankPatchDlg.h"
#include "ui/window/rack/DropPayloads.h"

namespace {

// The window keeps its image list: the list only borrows it.
constexpr DWORD kListStyle = WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS;
// Where the bank and patch dialog wants to open: this far right of the list's left edge
// and below its last visible row.
constexpr int kDialogOffsetX = 80;
constexpr int kDialogOffsetY = 5;

const char* const kColumnCaptions[kLoaderColumns] = {"FX", "Instrument", "Bank", "Patch", "Channel"};

} // namespace

// ---- CLoaderListCtrl ----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CLoaderListCtrl, CListCtrl)
ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, OnColumnClick)
ON_NOTIFY_REFLECT(LVN_ITEMCHANGED, OnItemChanged)
ON_NOTIFY_REFLECT(LVN_BEGINDRAG, OnBeginDrag)
ON_NOTIFY_REFLECT(NM_RCLICK, OnRightClick)
END_MESSAGE_MAP()

void CLoaderListCtrl::OnColumnClick(NMHDR* header, LRESULT* result)
{
    // For a header click, iSubItem is the number of the column.
    m_owner->OnListColumnClick(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
    *result = 0;
}

void CLoaderListCtrl::OnItemChanged(NMHDR* header, LRESULT* result)
{
    // Only a row that takes the focus changes what the dialog shows; the texts a refresh
    // writes change nothing.
    const auto* change = reinterpret_cast<NMLISTVIEW*>(header);
    // Moving the focus reports both the row that loses it and the row that gains it; comparing old
    // and new state lets only the second through.
    if ((change->uChanged & LVIF_STATE) != 0 && (change->uNewState & LVIS_FOCUSED) != 0 &&
        (change->uOldState & LVIS_FOCUSED) == 0)
        m_owner->OnListFocusChanged();
    *result = 0;
}

void CLoaderListCtrl::OnBeginDrag(NMHDR* header, LRESULT* result)
{
    m_owner->OnListBeginDrag();
    *result = 0;
}

void CLoaderListCtrl::OnRightClick(NMHDR* header, LRESULT* result)
{
    m_owner->OnListRightClick(CPoint(reinterpret_cast<NMITEMACTIVATE*>(header)->ptAction));
    *result = 0;
}

// ---- CLoaderWnd ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CLoaderWnd, CEditorFloatingWnd)
ON_WM_SIZE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CLoaderWnd::CLoaderWnd(ILoadedInstruments* instruments) : m_instruments(instruments), m_list(this) {}

// Defined here, where CBankPatchDlg is a complete type, as deleting the dialog through m_dialog
// requires.
CLoaderWnd::~CLoaderWnd() = default;

BOOL CLoaderWnd::Create(const RECT& rect, CWnd* owner, UINT id)
{
    if (!CreateFloating(kTitle, rect, owner, id))
        return FALSE;
    // The window opens even when the list cannot be created; Refresh then finds no list handle and
    // returns.
    CreateList();
    ShowWindow(SW_SHOW);
    Refresh();
    return TRUE;
}

void CLoaderWnd::CreateList()
{
    CRect client;
    GetClientRect(&client);
    if (!m_list.Create(kListStyle, client, this, kListId))
        return;
    // Without the subitem images style only the first column could show an image, and the name
    // column needs one for instrument or stack.
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES);
    m_list.SetTextColor(kListText);
    m_list.SetBkColor(kListBackground);
    m_list.SetTextBkColor(kListBackground);
    if (m_images.Create(kImageBitmapId, kImageWidth, 1, kImageMask))
        m_list.SetImageList(&m_images, LVSIL_SMALL);
    // OnSize scales the columns from this width, so it has to be set together with the first
    // widths.
    m_listWidth = client.Width();
    const tLoaderWidths widths = LoaderInitialWidths(m_listWidth);
    for (int c = 0; c < kLoaderColumns; ++c)
        m_list.InsertColumn(c, kColumnCaptions[c], LVCFMT_LEFT, widths[static_cast<size_t>(c)]);
}

tLoadedItem* CLoaderWnd::ItemOfRow(int row) const
{
    return reinterpret_cast<tLoadedItem*>(m_list.GetItemData(row));
}

int CLoaderWnd::RowOf(tLoadedItem* item) const
{
    // The search compares the stored pointer value and never follows it, so it also works for an
    // item that has gone. The answer is -1 when no row carries it.
    LVFINDINFO find{};
    find.flags = LVFI_PARAM;
    find.lParam = reinterpret_cast<LPARAM>(item);
    return m_list.FindItem(&find);
}

void CLoaderWnd::Refresh(CBankPatchDlg* caller)
{
    if (m_list.m_hWnd == nullptr || m_instruments == nullptr || !m_instruments->IsReady())
        return;
    // Rows of instruments that went, from the last row up; their items are compared,
    // never read.
    for (int row = m_list.GetItemCount() - 1; row >= 0; --row) {
        // Deleting row 3 turns row 4 into row 3; counting down, the loop has already tested that
        // one.
        if (!m_instruments->Contains(ItemOfRow(row)))
            m_list.DeleteItem(row);
    }
    m_rows.clear();
    for (tLoadedItem* item : m_instruments->GetAll()) {
        // Rows that already exist are rewritten in place, so they keep their selection and focus.
        int row = RowOf(item);
        if (row < 0) {
            // The position does not matter, because the sort below puts the new row in its place.
            row = m_list.InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, 0, "", 0, 0, kLoaderImageNone,
                                    reinterpret_cast<LPARAM>(item));
            if (row < 0)
                continue;
        }
        const tLoaderRow shown = ReadLoaderRow(*m_instruments, item);
        WriteRow(row, shown);
        m_rows[reinterpret_cast<LPARAM>(item)] = shown;
    }
    Sort();
    // A refresh from anyone but the dialog may follow a change to the list that the dialog did not
    // make, so its undo starts again from the present locations. When the dialog is the caller,
    // its snapshot has to survive, or undo would have nothing to go back to.
    if (m_dialog != nullptr && m_dialog.get() != caller && m_dialog->m_hWnd != nullptr)
        m_dialog->Snapshot();
}

void CLoaderWnd::WriteRow(int row, const tLoaderRow& shown)
{
    // Both numbers are written unmarked, so stars from an earlier change disappear with each
    // refresh until MarkRow sets new ones.
    m_list.SetItemText(row, kLoaderColumnName, shown.name.c_str());
    m_list.SetItemText(row, kLoaderColumnBank, LoaderNumberText(shown.bank, false).c_str());
    m_list.SetItemText(row, kLoaderColumnPatch, LoaderNumberText(shown.program, false).c_str());
    m_list.SetItemText(row, kLoaderColumnChannel, LoaderChannelText(shown.channels).c_str());
    SetImage(row, kLoaderColumnName, shown.stack ? kLoaderImageStack : kLoaderImageInstrument);
    // An instrument whose effects went loses the mark too.
    SetImage(row, kLoaderColumnFx, shown.effects ? kLoaderImageEffects : kLoaderImageNone);
}

void CLoaderWnd::SetImage(int row, int column, int image)
{
    // The mask limits the change to the image; the cell's text and the row's item pointer stay.
    LVITEM item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    item.iSubItem = column;
    item.iImage = image;
    m_list.SetItem(&item);
}

int CALLBACK CLoaderWnd::CompareRows(LPARAM a, LPARAM b, LPARAM self)
{
    // The list calls this as a plain function, so the window arrives through the third argument.
    // The first two are the rows' item data, the same values that serve as keys of m_rows.
    const auto* wnd = reinterpret_cast<const CLoaderWnd*>(self);
    const auto first = wnd->m_rows.find(a);
    const auto second = wnd->m_rows.find(b);
    // A row without stored values counts as equal to any other.
    if (first == wnd->m_rows.end() || second == wnd->m_rows.end())
        return 0;
    return CompareLoaderRows(wnd->m_sortMode, first->second, second->second);
}

void CLoaderWnd::Sort()
{
    m_list.SortItems(&CompareRows, reinterpret_cast<DWORD_PTR>(this));
}

void CLoaderWnd::MarkRow(tLoadedItem* item, bool bankChanged, bool patchChanged)
{
    // The row is looked up by item because the sort in Refresh may have moved it.
    const int row = RowOf(item);
    if (row < 0 || !m_instruments->Contains(item))
        return;
    // Both cells are rewritten, each with its own mark: a move from 0/5 to 0/6 shows \"0\" and \"6
    // *\".
    m_list.SetItemText(row, kLoaderColumnBank,
                       LoaderNumberText(m_instruments->GetBank(item), bankChanged).c_str());
    m_list.SetItemText(row, kLoaderColumnPatch,
                       LoaderNumberText(m_instruments->GetProgram(item), patchChanged).c_str());
}

void CLoaderWnd::GetSelectedInstruments(std::vector<tLoadedItem*>* list) const
{
    // Cleared before the handle test, so that a caller gets an empty list when there is no list
    // control.
    list->clear();
    if (m_list.m_hWnd == nullptr)
        return;
    // Rows come from top to bottom, so the order on screen decides which instrument gets the start
    // location in Apply.
    for (POSITION pos = m_list.GetFirstSelectedItemPosition(); pos != nullptr;)
        list->push_back(ItemOfRow(m_list.GetNextSelectedItem(pos)));
}

// ---- List notifications --------------------------------------------------------------------

void CLoaderWnd::OnListColumnClick(int column)
{
    // The mode is kept, so later refreshes sort the same way.
    m_sortMode = LoaderSortModeForColumn(column);
    Sort();
}

void CLoaderWnd::OnListFocusChanged()
{
    if (m_dialog == nullptr || m_dialog->m_hWnd == nullptr)
        return;
    // The dialog follows the focused row, which is a single one even when several are selected.
    const int row = m_list.GetNextItem(-1, LVNI_FOCUSED);
    tLoadedItem* item = row >= 0 ? ItemOfRow(row) : nullptr;
    if (item != nullptr && m_instruments->Contains(item))
        m_dialog->SetFields(m_instruments->GetBank(item), m_instruments->GetProgram(item));
}

void CLoaderWnd::OnListBeginDrag()
{
    tInstrumentListDrop drop;
    drop.owner = m_instruments->GetInstanceTag();
    std::vector<tLoadedItem*> selected;
    GetSelectedInstruments(&selected);
    // Each item travels as the numeric value of its pointer, next to the tag of the instance it
    // belongs to.
    for (tLoadedItem* item : selected)
        drop.instruments.push_back(reinterpret_cast<uintptr_t>(item));
    const std::vector<uint8_t> bytes = MakeInstrumentList(drop);
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    void* to = block != nullptr ? ::GlobalLock(block) : nullptr;
    // Until the data source takes the block over, it has to be freed here; a block that cannot be
    // locked ends the drag before it starts.
    if (to == nullptr) {
        if (block != nullptr)
            ::GlobalFree(block);
        return;
    }
    std::memcpy(to, bytes.data(), bytes.size());
    ::GlobalUnlock(block);
    COleDataSource source;
    // From here the data source owns the block, so nothing below frees it.
    source.CacheGlobalData(static_cast<CLIPFORMAT>(::RegisterClipboardFormatA(kInstrumentListFormat)), block);
    // The call returns only when the drag has ended, so the local data source lives long enough.
    source.DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE);
}

void CLoaderWnd::OnListRightClick(CPoint client)
{
    // Clicks beside the rows do nothing, and so does a click with nothing selected.
    if (m_list.HitTest(client) < 0 || m_list.GetSelectedCount() == 0)
        return;
    // The click arrives in the list's client coordinates, while the menu is placed in screen
    // coordinates.
    CPoint screen = client;
    m_list.ClientToScreen(&screen);
    ShowContextMenu(screen);
}

void CLoaderWnd::ShowContextMenu(CPoint screen)
{
    CMenu menu;
    if (!menu.CreatePopupMenu())
        return;
    menu.AppendMenu(MF_STRING, kLoaderUnloadSelected, "Unload selected");
    menu.AppendMenu(MF_STRING, kLoaderUnloadAll, "Unload all");
    menu.AppendMenu(MF_STRING, kLoaderUnloadUnused, "Unload unused");
    menu.AppendMenu(MF_SEPARATOR, 0, static_cast<LPCTSTR>(nullptr));
    menu.AppendMenu(MF_STRING, kLoaderSetBankPatch, "Set bank/patch");
    // TPM_RETURNCMD makes the call return the chosen command instead of posting it; 0 means that
    // the menu was closed without a choice.
    const auto chosen =
        static_cast<UINT>(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, this));
    menu.DestroyMenu();
    if (chosen != 0)
        RunCommand(static_cast<int>(chosen));
}

void CLoaderWnd::RunCommand(int command)
{
    if (command == kLoaderSetBankPatch) {
        ShowBankPatchDlg();
        return;
    }
    std::vector<tLoadedItem*> selected;
    GetSelectedInstruments(&selected);
    // The choice is a copy made before the first unload, so rows may disappear during the loop
    // below without disturbing it.
    const std::vector<tLoadedItem*> chosen = LoaderUnloadChoice(*m_instruments, command, selected);
    // The engine's notifications bring the editor back to refresh this window.
    if (command == kLoaderUnloadAll) {
        m_instruments->UnloadAll(chosen);
        return;
    }
    // One unload can take others with it (a stack's members, a file's instruments): each
    // is looked up again just before it goes.
    for (tLoadedItem* item : chosen) {
        if (m_instruments->Contains(item))
            m_instruments->Unload(item);
    }
}

void CLoaderWnd::ShowBankPatchDlg()
{
    // Escape only hides the dialog, so its window usually still exists and is shown again. Showing
    // it from hidden makes it take a new snapshot.
    if (m_dialog != nullptr && m_dialog->m_hWnd != nullptr) {
        m_dialog->ShowWindow(SW_SHOW);
        return;
    }
    // Below the last visible row, in screen coordinates.
    const int count = m_list.GetItemCount();
    // With top row 4, ten rows to a page and nine rows in all, this is min(13, 8) = 8. An empty
    // list gives -1, and the empty rectangle below then places the dialog near the list's top
    // edge.
    const int last = std::min(m_list.GetTopIndex() + m_list.GetCountPerPage() - 1, count - 1);
    CRect row;
    if (last < 0 || !m_list.GetItemRect(last, &row, LVIR_BOUNDS))
        row.SetRect(0, 0, 0, 0);
    CPoint at(kDialogOffsetX, row.bottom + kDialogOffsetY);
    m_list.ClientToScreen(&at);
    m_dialog = std::make_unique<CBankPatchDlg>(this, m_instruments, at.x, at.y);
    // After a failure the pointer is cleared, so the next command builds a new dialog.
    if (!m_dialog->Create("IDD_BANKPATCH", this))
        m_dialog.reset();
}

// ---- Window messages ---------------------------------------------------------------------

void CLoaderWnd::OnSize(UINT type, int cx, int cy)
{
    // The size message can arrive before the list exists. A minimized window reports no usable
    // size, and scaling to it would lose the column proportions.
    if (m_list.m_hWnd == nullptr || type == SIZE_MINIMIZED)
        return;
    m_list.MoveWindow(0, 0, cx, cy);
    // The widths are read from the control, so columns the user has dragged keep their
    // proportions.
    tLoaderWidths widths{};
    for (int c = 0; c < kLoaderColumns; ++c)
        widths[static_cast<size_t>(c)] = m_list.GetColumnWidth(c);
    widths = LoaderScaledWidths(widths, m_listWidth, cx);
    // Updated only after the scaling, which needs the previous width; the next resize starts from
    // this one.
    m_listWidth = cx;
    for (int c = 0; c < kLoaderColumns; ++c)
        m_list.SetColumnWidth(c, widths[static_cast<size_t>(c)]);
}

void CLoaderWnd::OnDestroy()
{
    // The dialog holds a plain pointer to this window, so it goes first. With m_dialog null, list
    // notifications that still arrive leave it alone.
    m_dialog.reset();
    CWnd::OnDestroy();
}
