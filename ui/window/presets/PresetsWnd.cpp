/*
 * Shows the user banks and their presets as a two-level tree and turns buttons, keys, menus, label
 * edits and drags into calls on the content manager. An item's image says whether it is a bank or
 * a preset, and its item data holds the index the content manager knows it by. Those indices shift
 * as presets go, so each change either patches the affected items or rebuilds the tree with
 * FillTree, and NamedPreset checks a preset item against the list before it is acted on. The tree
 * control and the drop target only forward to the window. Work that must not run inside a tree
 * notification is posted to the window instead.
 */
#include "ui/window/presets/PresetsWnd.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/services/content/ContentManager.h"
#include "engine/services/content/Preset.h"
#include "platform/mfc/OleDataSource.h"
#include "ui/window/presets/PresetBundleCommands.h"
#include "ui/window/presets/PresetMoveDlg.h"
#include "ui/window/presets/PresetNames.h"
#include "utils/MessageBox.h"
#include "ui/toolkit/Fonts.h"

namespace {

// TVS_SHOWSELALWAYS keeps the selection visible while a button has the focus, which is when the
// user needs to see what Rename, Move and Delete apply to.
constexpr DWORD kTreeStyle = WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                             TVS_EDITLABELS | TVS_SHOWSELALWAYS;
// The posted message that shows the messages TellLater keeps, and the one that runs a
// drag the tree began.
constexpr UINT kTellPendingMessage = WM_APP + 0x125;
constexpr UINT kRunDragMessage = WM_APP + 0x126;
// Rebuilds the tree once the code that found it out of step has returned and no longer uses its
// item handles.
constexpr UINT kRefreshTreeMessage = WM_APP + 0x127;
constexpr int kBottomMargin = 6;

struct tButton
{
    UINT id;
    const char* caption;
    int y;
};
// The order is relied on: m_buttons follows it, EnableButtons addresses the first three by
// position, and Create takes the sixth as the lowest one when it works out the smallest height.
const tButton kButtons[] = {
    {CPresetsWnd::kRenameId, "Rename", 6},   {CPresetsWnd::kMoveId, "Move", 34},
    {CPresetsWnd::kDeleteId, "Delete", 62},  {CPresetsWnd::kNewBankId, "New bank", 90},
    {CPresetsWnd::kExportId, "Export", 130}, {CPresetsWnd::kImportId, "Import", 158},
};

const char kConfirmCaption[] = "Confirm delete";
const char kMoveFailedText[] =
    "The preset could not be moved.  The bank may already contain a preset by this name.";
const char kCopyFailedText[] =
    "The preset could not be copied.  The bank may already contain a preset by this name.";
const char kRenamePresetFailedText[] =
    "The preset could not be renamed.  The bank may already contain a preset by this name.";
const char kRenameBankFailedText[] =
    "The bank could not be renamed.  There may already be a bank by this name.";

// The drag data: the content manager's tag, then the preset's index.
struct tPresetDrag
{
    uint32_t content;
    int32_t preset;
};
static_assert(sizeof(tPresetDrag) == 8, "the drag data is 8 bytes");

// Registering the same name again returns the same format number, so source and target can each
// call this without sharing a value.
CLIPFORMAT DragFormat()
{
    return static_cast<CLIPFORMAT>(::RegisterClipboardFormatA(CPresetsWnd::kDragFormat));
}

// Passes only the arguments the format has places for. With both, "%s" must stand before "%d",
// because the text is handed over first. Results are cut at 399 characters, so a very long title
// shortens the question and does not overrun the buffer.
std::string Formatted(const char* format, const char* text, int number)
{
    char buffer[400];
    if (std::strstr(format, "%s") == nullptr)
        snprintf(buffer, sizeof(buffer), format, number);
    else if (std::strstr(format, "%d") == nullptr)
        snprintf(buffer, sizeof(buffer), format, text);
    else
        snprintf(buffer, sizeof(buffer), format, text, number);
    return buffer;
}

} // namespace

// ---- CPresetsTreeCtrl ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPresetsTreeCtrl, CTreeCtrl)
ON_NOTIFY_REFLECT(TVN_SELCHANGED, OnSelChanged)
ON_NOTIFY_REFLECT(TVN_BEGINLABELEDIT, OnBeginLabelEdit)
ON_NOTIFY_REFLECT(TVN_ENDLABELEDIT, OnEndLabelEdit)
ON_NOTIFY_REFLECT(TVN_BEGINDRAG, OnBeginDrag)
ON_NOTIFY_REFLECT(NM_RCLICK, OnRightClick)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
ON_WM_KEYDOWN()
ON_WM_RBUTTONDOWN()
END_MESSAGE_MAP()

void CPresetsTreeCtrl::OnSelChanged(NMHDR* header, LRESULT* result)
{
    m_owner->OnTreeSelChanged();
    *result = 0;
}

void CPresetsTreeCtrl::OnBeginLabelEdit(NMHDR* header, LRESULT* result)
{
    // TRUE refuses the edit.
    *result =
        m_owner->OnTreeBeginLabelEdit(reinterpret_cast<NMTVDISPINFO*>(header)->item.hItem) ? FALSE : TRUE;
}

void CPresetsTreeCtrl::OnEndLabelEdit(NMHDR* header, LRESULT* result)
{
    // The text is null when the user cancelled the edit. A result of TRUE makes the tree take the
    // new text itself; FALSE keeps the old one.
    const TVITEM& item = reinterpret_cast<NMTVDISPINFO*>(header)->item;
    *result = m_owner->OnTreeEndLabelEdit(item.hItem, item.pszText) ? TRUE : FALSE;
}

void CPresetsTreeCtrl::OnBeginDrag(NMHDR* header, LRESULT* result)
{
    // For this notification the dragged item is in itemNew.
    m_owner->OnTreeBeginDrag(reinterpret_cast<NMTREEVIEW*>(header)->itemNew.hItem);
    *result = 0;
}

void CPresetsTreeCtrl::OnRightClick(NMHDR* header, LRESULT* result)
{
    // The point was stored by OnRButtonDown, which runs before the tree sends this notification.
    m_owner->OnTreeRightClick(m_rightClick);
    *result = 1; // no WM_CONTEXTMENU on top
}

void CPresetsTreeCtrl::OnCustomDraw(NMHDR* header, LRESULT* result)
{
    auto* draw = reinterpret_cast<NMTVCUSTOMDRAW*>(header);
    *result = CDRF_DODEFAULT;
    // Asks for a call per item; without this answer the item stage below would never arrive.
    if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) {
        *result = CDRF_NOTIFYITEMDRAW;
        return;
    }
    // Without the focus the selected item stands on the system's button face, where the
    // tree's own white text cannot be read: it takes the button text's colour there.
    if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && ::GetFocus() != m_hWnd &&
        reinterpret_cast<HTREEITEM>(draw->nmcd.dwItemSpec) == GetSelectedItem())
        draw->clrText = ::GetSysColor(COLOR_BTNTEXT);
}

void CPresetsTreeCtrl::OnRButtonDown(UINT flags, CPoint point)
{
    // The tree's notification of the click carries no point.
    m_rightClick = point;
    // Runs the tree's own handling, out of which the right-click notification comes, so the point
    // has to be stored first.
    Default();
}

void CPresetsTreeCtrl::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    // Handled keys do not reach the tree. While a label is edited the edit control has the focus,
    // so Delete there removes text and no preset.
    if (key == VK_DELETE || key == VK_F5) {
        m_owner->OnTreeKey(key);
        return;
    }
    Default();
}

// ---- CPWOleDropTarget --------------------------------------------------------------------------

DROPEFFECT CPWOleDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point)
{
    // Entering is treated as the first move over the tree, so the target is marked and the effect
    // chosen at once.
    return m_owner->OnTreeDragOver(data, keyState, point);
}

DROPEFFECT CPWOleDropTarget::OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point)
{
    return m_owner->OnTreeDragOver(data, keyState, point);
}

void CPWOleDropTarget::OnDragLeave(CWnd* wnd)
{
    m_owner->OnTreeDragLeave();
}

BOOL CPWOleDropTarget::OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point)
{
    return m_owner->OnTreeDrop(data, effect, point);
}

// ---- CPresetsWnd ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPresetsWnd, CEditorFloatingWnd)
ON_BN_CLICKED(CPresetsWnd::kRenameId, OnRename)
ON_BN_CLICKED(CPresetsWnd::kMoveId, OnMove)
ON_BN_CLICKED(CPresetsWnd::kDeleteId, OnDelete)
ON_BN_CLICKED(CPresetsWnd::kNewBankId, OnNewBankButton)
ON_BN_CLICKED(CPresetsWnd::kExportId, OnExport)
ON_BN_CLICKED(CPresetsWnd::kImportId, OnImport)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_GETMINMAXINFO()
ON_WM_DESTROY()
ON_MESSAGE(kTellPendingMessage, OnTellPending)
ON_MESSAGE(kRunDragMessage, OnRunDrag)
ON_MESSAGE(kRefreshTreeMessage, OnRefreshTree)
END_MESSAGE_MAP()

CPresetsWnd::CPresetsWnd(CContentManager* content) : m_content(content), m_tree(this), m_dropTarget(this) {}

CPresetsWnd::~CPresetsWnd() = default;

BOOL CPresetsWnd::Create(const RECT& rect, CWnd* owner, UINT id)
{
    // The one test of m_content for null: the methods that work on the tree rely on it, so none of
    // them may run unless Create has succeeded.
    if (m_content == nullptr || !CreateFloating(kTitle, rect, owner, id))
        return FALSE;
    // The smallest size keeps "Import" and a margin below it in view.
    CRect outer;
    CRect client;
    GetWindowRect(&outer);
    GetClientRect(&client);
    const int frameHeight = outer.Height() - client.Height();
    // "Import" starts at 158, so the client area needs 158 + kButtonHeight + 6. The frame's height
    // is added because the smallest tracking size is that of the whole window.
    m_minTrack = CSize(kMinTrackWidth, kButtons[5].y + kButtonHeight + kBottomMargin + frameHeight);

    CreateTree();
    // The buttons do not exist yet, so the EnableButtons call inside FillTree does nothing at this
    // point.
    FillTree();
    // Needs the tree's window, so it comes after CreateTree; OnDestroy undoes it.
    m_dropTarget.Register(&m_tree);
    CreateButtons();
    ShowWindow(SW_SHOW);
    const HTREEITEM first = m_tree.GetFirstVisibleItem();
    if (first != nullptr)
        m_tree.SelectItem(first);
    // Selecting an item already updates the buttons, but with an empty tree nothing is selected
    // and this call is what greys them.
    EnableButtons();
    return TRUE;
}

void CPresetsWnd::CreateTree()
{
    CRect client;
    GetClientRect(&client);
    const CRect place(kTreeLeft, 0, client.right, client.bottom);
    // On failure the tree has no window handle, which FillTree and OnSize test before they touch
    // it.
    if (!m_tree.Create(kTreeStyle, place, this, kTreeId))
        return;
    m_tree.SetTextColor(kTreeText);
    m_tree.SetBkColor(kTreeBackground);
    if (m_images.Create(kImageBitmapId, kImageWidth, 1, kImageMask))
        m_tree.SetImageList(&m_images, TVSIL_NORMAL);
}

void CPresetsWnd::CreateButtons()
{
    // The size is in tenths of a point, so 80 means 8 points.
    m_font.CreatePointFont(80, toolkit::UsableFaceA("Arial"));
    for (size_t i = 0; i < std::size(kButtons); ++i) {
        const tButton& b = kButtons[i];
        const CRect place(kButtonX, b.y, kButtonX + kButtonWidth, b.y + kButtonHeight);
        m_buttons[i].Create(b.caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, place, this, b.id);
        m_buttons[i].SetFont(&m_font);
    }
}

uint32_t CPresetsWnd::GetContentTag() const
{
    // Only compared with the tag of a drag in this process.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_content));
}

// ---- The tree's items ------------------------------------------------------------------------

bool CPresetsWnd::IsBankItem(HTREEITEM item) const
{
    // The kind of an item is stored nowhere but in its image, so changing an item's image changes
    // what the window takes it for. A null item is neither kind, which lets callers pass an empty
    // selection.
    int image = -1;
    int selected = -1;
    return item != nullptr && m_tree.GetItemImage(item, image, selected) && image == kImageBank;
}

bool CPresetsWnd::IsPresetItem(HTREEITEM item) const
{
    int image = -1;
    int selected = -1;
    return item != nullptr && m_tree.GetItemImage(item, image, selected) && image == kImagePreset;
}

HTREEITEM CPresetsWnd::InsertBankItem(int bank)
{
    const char* title = m_content->GetBankTitle(bank);
    // The bank without a name gets the label as its text only; its title in the content manager
    // stays empty, and that is what other methods test.
    const char* text = title == nullptr || title[0] == 0 ? kNoBankLabel : title;
    HTREEITEM item = m_tree.InsertItem(text, kImageBank, kImageBankSelected);
    // The tree is sorted by text, so the position of an item says nothing about its index.
    if (item != nullptr)
        m_tree.SetItemData(item, static_cast<DWORD_PTR>(bank));
    return item;
}

HTREEITEM CPresetsWnd::InsertPresetItem(HTREEITEM bankItem, int preset)
{
    const char* title = m_content->GetPresetTitle(preset);
    HTREEITEM item =
        m_tree.InsertItem(title != nullptr ? title : "", kImagePreset, kImagePresetSelected, bankItem);
    if (item != nullptr)
        m_tree.SetItemData(item, static_cast<DWORD_PTR>(preset));
    return item;
}

HTREEITEM CPresetsWnd::FindBankItem(int bank) const
{
    // Searches the top level only: bank and preset indices both count from 0, so a preset item
    // could carry the same number.
    for (HTREEITEM item = m_tree.GetRootItem(); item != nullptr; item = m_tree.GetNextSiblingItem(item))
        if (ItemIndex(item) == bank)
            return item;
    return nullptr;
}

void CPresetsWnd::FillTree()
{
    if (m_tree.m_hWnd == nullptr)
        return;
    // Every handle is about to become invalid, so a drag that was posted but has not started is
    // dropped.
    m_pendingDrag = nullptr;
    m_tree.DeleteAllItems();
    for (int bank = 0; bank < m_content->GetUserBankCount(); ++bank) {
        HTREEITEM bankItem = InsertBankItem(bank);
        // A bank whose item could not be made is left out together with its presets, which would
        // have no parent.
        if (bankItem == nullptr)
            continue;
        for (int p = m_content->FindNextPreset(-1, bank); p >= 0; p = m_content->FindNextPreset(p, bank))
            InsertPresetItem(bankItem, p);
    }
    // Sorts the banks; their presets stay in the order the content manager gave them.
    m_tree.SortChildren(TVI_ROOT);
    EnableButtons();
}

// Confirms that the index an item carries still leads to the preset it shows, and returns that
// index. If the item reads "Pad" while its index now leads to "Bass", the result is -1 and a
// rebuild of the tree is posted, so a rename, move or delete cannot hit the wrong preset.
int CPresetsWnd::NamedPreset(HTREEITEM item)
{
    if (!IsPresetItem(item))
        return -1;
    const int index = ItemIndex(item);
    const CPreset* preset = m_content->GetUserPreset(index);
    const HTREEITEM bankItem = m_tree.GetParentItem(item);
    const char* bank = bankItem != nullptr ? m_content->GetBankTitle(ItemIndex(bankItem)) : nullptr;
    // The preset's name must match exactly, while the bank's name may differ in capitals.
    if (preset != nullptr && bank != nullptr && preset->m_name == std::string(m_tree.GetItemText(item)) &&
        lstrcmpiA(preset->m_bank.c_str(), bank) == 0)
        return index;
    // Posted and not called, because the caller still holds the item, and may be inside a tree
    // notification, while FillTree deletes every item.
    PostMessage(kRefreshTreeMessage);
    return -1;
}

LRESULT CPresetsWnd::OnRefreshTree(WPARAM, LPARAM)
{
    FillTree();
    return 0;
}

void CPresetsWnd::EnableButtons()
{
    // FillTree and the first selection can call this before CreateButtons has run.
    if (m_buttons[0].m_hWnd == nullptr)
        return;
    const HTREEITEM selected = m_tree.GetSelectedItem();
    // Rename and Delete apply to banks and presets, Move to presets only. New bank, Export and
    // Import need no selection and stay enabled.
    m_buttons[0].EnableWindow(selected != nullptr);
    m_buttons[1].EnableWindow(IsPresetItem(selected));
    m_buttons[2].EnableWindow(selected != nullptr);
}

// ---- Commands ---------------------------------------------------------------------------------

void CPresetsWnd::OnRename()
{
    const HTREEITEM selected = m_tree.GetSelectedItem();
    if (selected == nullptr) {
        SetFocus();
        return;
    }
    EditItemLabel(selected);
}

void CPresetsWnd::EditItemLabel(HTREEITEM item)
{
    m_tree.SelectItem(item);
    // The tree must have the focus before EditLabel, which otherwise fails; after a click on
    // Rename the button has it.
    m_tree.SetFocus();
    m_tree.EditLabel(item);
}

void CPresetsWnd::OnMove()
{
    const HTREEITEM selected = m_tree.GetSelectedItem();
    if (IsPresetItem(selected))
        MoveSelectedPreset(selected);
    // Returns the focus from the button to the tree, so that Delete and F5 work again.
    m_tree.SetFocus();
}

void CPresetsWnd::OnDelete()
{
    const HTREEITEM selected = m_tree.GetSelectedItem();
    if (IsBankItem(selected))
        ConfirmDeleteBank(selected, ItemIndex(selected));
    else if (IsPresetItem(selected))
        ConfirmDeletePreset(selected, ItemIndex(selected));
    m_tree.SetFocus();
}

void CPresetsWnd::ConfirmDeleteBank(HTREEITEM item, int bank)
{
    const char* title = m_content->GetBankTitle(bank);
    if (title == nullptr)
        return;
    const int count = m_content->GetBankPresetCount(bank);
    std::string question;
    // The bank without a name cannot go away itself, so its question speaks only of the presets in
    // it.
    if (title[0] == 0) {
        if (count == 0)
            return; // the bank without a name holds nothing to delete
        question = Formatted("This will delete the %d presets that are not assigned to any bank.  Continue?",
                             "", count);
    } else if (count == 0) {
        question = Formatted("Are you sure you want to delete the empty bank \"%s\"?", title, 0);
    } else {
        question = Formatted("Are you sure you want to delete bank \"%s\" and the %d presets it contains?",
                             title, count);
    }
    if (ShowMessageBoxStr(question, kConfirmCaption, MB_YESNO) != IDYES)
        return;
    // Zero means the bank was not deleted; the tree then stays as it is.
    if (m_content->DeleteBank(bank) == 0)
        return;
    m_tree.DeleteItem(item);
    // The bank's presets went with it, so the indices held by the remaining items can no longer be
    // relied on and the tree is built afresh.
    FillTree();
}

void CPresetsWnd::ConfirmDeletePreset(HTREEITEM item, int preset)
{
    // Checked before the question is asked, so the title the user confirms is that of the preset
    // the item shows.
    if (preset < 0 || NamedPreset(item) != preset)
        return;
    const char* title = m_content->GetPresetTitle(preset);
    if (title == nullptr)
        return;
    const std::string question = Formatted("Are you sure you want to delete preset \"%s\"?", title, 0);
    if (ShowMessageBoxStr(question, kConfirmCaption, MB_YESNO) != IDYES)
        return;
    // Has to be looked up while the item still exists; its handle is invalid after DeleteItem.
    const HTREEITEM above = m_tree.GetPrevVisibleItem(item);
    if (m_content->DeletePreset(preset) == 0)
        return;
    m_tree.DeleteItem(item);
    // The list closes the gap: every later preset's index goes down by one.
    for (HTREEITEM bank = m_tree.GetRootItem(); bank != nullptr; bank = m_tree.GetNextSiblingItem(bank)) {
        for (HTREEITEM p = m_tree.GetChildItem(bank); p != nullptr; p = m_tree.GetNextSiblingItem(p)) {
            const int index = ItemIndex(p);
            // After deleting 3, an item with 5 gets 4 and one with 2 keeps it. Bank items are left
            // alone, as their data counts banks.
            if (index > preset)
                m_tree.SetItemData(p, static_cast<DWORD_PTR>(index - 1));
        }
    }
    if (above != nullptr)
        m_tree.SelectItem(above);
    EnableButtons();
}

void CPresetsWnd::MoveSelectedPreset(HTREEITEM item)
{
    // Also returns -1 for a null item or a bank, so the context menu can call this without a check
    // of its own.
    const int preset = NamedPreset(item);
    if (preset < 0)
        return;
    const HTREEITEM fromItem = m_tree.GetParentItem(item);
    const int fromBank = fromItem != nullptr ? ItemIndex(fromItem) : -1;
    const char* fromTitle = m_content->GetBankTitle(fromBank);
    const char* name = m_content->GetPresetTitle(preset);
    if (name == nullptr || fromTitle == nullptr)
        return;

    // Centred over the window, its top at the bottom of the last visible item.
    CRect window;
    GetWindowRect(&window);
    CRect client;
    m_tree.GetClientRect(&client);
    // Used when the tree has no visible row; otherwise each row in view moves it down to its own
    // bottom edge.
    int top = window.bottom;
    for (HTREEITEM v = m_tree.GetFirstVisibleItem(); v != nullptr; v = m_tree.GetNextVisibleItem(v)) {
        CRect row;
        // The tree calls an item visible when its parents are expanded, even if it is scrolled out
        // below, so the walk ends at the first row beyond the client area.
        if (!m_tree.GetItemRect(v, &row, FALSE) || row.top >= client.bottom)
            break;
        CPoint bottom(0, row.bottom);
        m_tree.ClientToScreen(&bottom);
        top = bottom.y;
    }
    CPresetMoveDlg dialog(m_content, window.left, top, window.right, window.bottom, this);
    dialog.m_bank = fromTitle;
    if (dialog.DoModal() != IDOK)
        return;

    // A negative result means that no bank has the name yet. Comparing indices, not texts, catches
    // the same bank typed in other capitals wherever the lookup matches it.
    int bank = m_content->FindGroupOrBank(dialog.m_bank.c_str(), false);
    if (bank == fromBank)
        return; // it is there already
    HTREEITEM bankItem = bank >= 0 ? FindBankItem(bank) : nullptr;
    if (bank < 0) {
        bank = m_content->CreateBank(dialog.m_bank.c_str());
        if (bank < 0) {
            ShowMessageBoxStr(Formatted("The bank \"%s\" could not be created.", dialog.m_bank.c_str(), 0),
                              nullptr, MB_OK);
            return;
        }
        // The new bank gets its item before the move is tried, so it is in the tree whichever way
        // the move ends.
        bankItem = InsertBankItem(bank);
        m_tree.SortChildren(TVI_ROOT);
    }
    if (bankItem == nullptr)
        return;
    if (m_content->MovePreset(preset, bank) == 0) {
        ShowMessageBox(kMoveFailedText, nullptr, MB_OK);
        return;
    }
    m_tree.DeleteItem(item);
    // A move leaves the preset's index as it was, so the new item takes the same number and no
    // other item needs a change.
    HTREEITEM moved = InsertPresetItem(bankItem, preset);
    m_tree.SortChildren(bankItem);
    if (moved != nullptr) {
        m_tree.EnsureVisible(moved);
        m_tree.SelectItem(moved);
    }
    EnableButtons();
}

void CPresetsWnd::NewBank()
{
    // A name counts as taken when the lookup finds a bank for it. If every candidate is taken the
    // name is empty and nothing is created.
    const std::string name = NextNewBankName(
        [this](const std::string& n) { return m_content->FindGroupOrBank(n.c_str(), false) >= 0; });
    if (name.empty())
        return;
    const int bank = m_content->CreateBank(name.c_str());
    if (bank < 0)
        return;
    HTREEITEM item = InsertBankItem(bank);
    if (item == nullptr)
        return;
    m_tree.SortChildren(TVI_ROOT);
    m_tree.EnsureVisible(item);
    // Editing starts last, when the item is in its sorted place and in view. The bank already
    // exists under the made-up name, so cancelling the edit leaves it with that name.
    EditItemLabel(item);
}

void CPresetsWnd::ExportBundle()
{
    CPresetBundleCommands(*m_content, this).ExportBundle();
}

void CPresetsWnd::ImportBundle()
{
    // True only when the user presets changed; a cancelled or refused import keeps the tree with
    // its selection and expanded banks.
    if (CPresetBundleCommands(*m_content, this).ImportBundle())
        FillTree();
}

// ---- The context menu -------------------------------------------------------------------------

void CPresetsWnd::ShowContextMenu(HTREEITEM item, int x, int y)
{
    CMenu menu;
    if (!menu.CreatePopupMenu())
        return;
    if (IsBankItem(item)) {
        const char* title = m_content->GetBankTitle(ItemIndex(item));
        // The bank without a name can be neither renamed nor deleted from the menu, so both
        // entries are greyed. The Delete button still offers to delete the presets in it.
        const UINT named = title != nullptr && title[0] != 0 ? MF_STRING : MF_STRING | MF_GRAYED;
        menu.AppendMenu(named, kMenuRenameBank, "Rename bank");
        menu.AppendMenu(named, kMenuDeleteBank, "Delete bank");
        menu.AppendMenu(MF_SEPARATOR, 0, static_cast<LPCTSTR>(nullptr));
    } else if (IsPresetItem(item)) {
        menu.AppendMenu(MF_STRING, kMenuRenamePreset, "Rename preset");
        menu.AppendMenu(MF_STRING, kMenuDeletePreset, "Delete preset");
        menu.AppendMenu(MF_STRING, kMenuMoveToBank, "Move to bank");
        menu.AppendMenu(MF_SEPARATOR, 0, static_cast<LPCTSTR>(nullptr));
    }
    menu.AppendMenu(MF_STRING, kMenuNewBank, "New bank");
    menu.AppendMenu(MF_STRING, kMenuRefresh, "Refresh tree");
    // With TPM_RETURNCMD the choice comes back as the result and no WM_COMMAND is sent; 0 means
    // the menu was dismissed. The menu is thus gone before the command opens a dialog or a label
    // edit.
    const auto chosen = static_cast<int>(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, this));
    menu.DestroyMenu();
    if (chosen != 0)
        RunMenuCommand(chosen, item);
}

void CPresetsWnd::RunMenuCommand(int command, HTREEITEM item)
{
    // The item is null when the click hit no icon or label. The cases that need an item check it
    // here or in the method they call; New bank and Refresh do without.
    switch (command) {
    case kMenuRenameBank:
    case kMenuRenamePreset:
        if (item != nullptr)
            EditItemLabel(item);
        break;
    case kMenuDeleteBank:
        if (IsBankItem(item))
            ConfirmDeleteBank(item, ItemIndex(item));
        break;
    case kMenuDeletePreset:
        if (IsPresetItem(item))
            ConfirmDeletePreset(item, ItemIndex(item));
        break;
    case kMenuMoveToBank:
        MoveSelectedPreset(item);
        break;
    case kMenuNewBank:
        NewBank();
        break;
    case kMenuRefresh:
        FillTree();
        break;
    default:
        break;
    }
}

// ---- Tree notifications -------------------------------------------------------------------------

void CPresetsWnd::OnTreeSelChanged()
{
    EnableButtons();
}

bool CPresetsWnd::OnTreeBeginLabelEdit(HTREEITEM item)
{
    // The bank without a name is the user presets folder itself: it has no name to edit.
    if (IsBankItem(item)) {
        const char* title = m_content->GetBankTitle(ItemIndex(item));
        if (title == nullptr || title[0] == 0)
            return false;
    } else if (!IsPresetItem(item)) {
        return false;
    }
    // The edit control already exists when this notification arrives, so its length can be limited
    // to the 63 characters the dialogs accept.
    if (HWND edit = m_tree.GetEditControl())
        ::SendMessage(edit, EM_LIMITTEXT, kPresetNameLimit, 0);
    return true;
}

// Decides whether the tree keeps the edited label: true only after the content manager has
// accepted the name. The tree then writes the text itself, so nothing here sets it.
bool CPresetsWnd::OnTreeEndLabelEdit(HTREEITEM item, const char* text)
{
    if (text == nullptr)
        return false; // cancelled
    const bool bank = IsBankItem(item);
    if (!bank && !IsPresetItem(item))
        return false;
    // During this notification the item still has its old text, which is also why NamedPreset can
    // compare it below.
    if (std::string(m_tree.GetItemText(item)) == text)
        return false; // unchanged
    const std::string problem = PresetNameProblem(text, bank);
    if (!problem.empty()) {
        // A message box here would take the focus while the tree is still ending the edit, so the
        // text is posted.
        TellLater(problem);
        return false;
    }
    // A bank's index is used as it stands; a preset's is first checked against the list.
    const int index = bank ? ItemIndex(item) : NamedPreset(item);
    if (index < 0)
        return false;
    // Both calls return 0 on failure. The item then keeps its old text, in step with the content
    // manager.
    if (bank ? m_content->RenameBank(index, text) == 0 : m_content->RenamePreset(index, text) == 0) {
        TellLater(bank ? kRenameBankFailedText : kRenamePresetFailedText);
        return false;
    }
    return true;
}

void CPresetsWnd::TellLater(const std::string& text)
{
    // Stored before the message is posted, so OnTellPending finds the text whenever it runs.
    m_pending.push_back(text);
    PostMessage(kTellPendingMessage);
}

LRESULT CPresetsWnd::OnTellPending(WPARAM wParam, LPARAM lParam)
{
    std::vector<std::string> pending;
    // Emptied before anything is shown: a message box runs its own message loop, in which
    // TellLater may add to m_pending and would disturb a loop over it. A further posted message
    // that finds the list empty shows nothing.
    pending.swap(m_pending);
    for (const std::string& text : pending)
        ShowMessageBoxStr(text, nullptr, MB_OK);
    return 0;
}

void CPresetsWnd::OnTreeRightClick(CPoint client)
{
    UINT flags = 0;
    HTREEITEM item = m_tree.HitTest(client, &flags);
    // A click on the indent, the expand button or the space beside a label counts as no item, and
    // the menu then has only the general commands.
    if ((flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL)) == 0)
        item = nullptr;
    CPoint screen = client;
    m_tree.ClientToScreen(&screen);
    ShowContextMenu(item, screen.x, screen.y);
}

void CPresetsWnd::OnTreeKey(UINT key)
{
    if (key == VK_DELETE)
        OnDelete();
    else if (key == VK_F5)
        FillTree();
}

// ---- Drag and drop ------------------------------------------------------------------------------

void CPresetsWnd::OnTreeBeginDrag(HTREEITEM item)
{
    // Wine's tree marks the dragged item as its drop target once this notification has
    // returned; a drag run inside it could delete that item first and leave the tree a
    // stale handle. So the drag runs from a posted message.
    if (!IsPresetItem(item))
        return;
    // The handle may be deleted before the posted message arrives, so OnRunDrag looks for it
    // again.
    m_pendingDrag = item;
    PostMessage(kRunDragMessage);
}

// Compares handles by walking the tree and never passes the given one to the control, because a
// handle whose item was deleted must not be used in a call.
bool CPresetsWnd::HasItem(HTREEITEM item) const
{
    for (HTREEITEM bank = m_tree.GetRootItem(); bank != nullptr; bank = m_tree.GetNextSiblingItem(bank)) {
        if (bank == item)
            return true;
        for (HTREEITEM p = m_tree.GetChildItem(bank); p != nullptr; p = m_tree.GetNextSiblingItem(p))
            if (p == item)
                return true;
    }
    return false;
}

LRESULT CPresetsWnd::OnRunDrag(WPARAM wParam, LPARAM lParam)
{
    const HTREEITEM item = m_pendingDrag;
    // Taken and cleared at once, so a second posted message cannot start the same drag again.
    m_pendingDrag = nullptr;
    m_tree.SelectDropTarget(nullptr);
    // The order matters: HasItem must confirm the handle before IsPresetItem asks the tree about
    // its image.
    if (item == nullptr || !HasItem(item) || !IsPresetItem(item))
        return 0;
    const tPresetDrag drag{GetContentTag(), static_cast<int32_t>(ItemIndex(item))};
    // OLE passes such data as a movable global block, which has to be locked for writing and
    // unlocked before it is handed over.
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, sizeof(drag));
    void* to = block != nullptr ? ::GlobalLock(block) : nullptr;
    if (to == nullptr) {
        if (block != nullptr)
            ::GlobalFree(block);
        return 0;
    }
    std::memcpy(to, &drag, sizeof(drag));
    ::GlobalUnlock(block);
    COleDataSource source;
    // The data source owns the block from here on, so it is not freed in this method.
    source.CacheGlobalData(DragFormat(), block);
    // Marks the drag as this window's own for as long as it lasts. DoDragDrop returns only after
    // the drop or a cancel, so OnTreeDrop runs while it is set.
    m_dragItem = item;
    // The returned effect is not needed, since OnTreeDrop has already brought the tree up to date.
    source.DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE);
    m_dragItem = nullptr;
    m_tree.SelectDropTarget(nullptr);
    return 0;
}

HTREEITEM CPresetsWnd::BankItemAt(CPoint point) const
{
    UINT flags = 0;
    HTREEITEM item = m_tree.HitTest(point, &flags);
    // Only a bank's icon or label is a target; a point over a preset gives null, even one inside
    // an expanded bank.
    if ((flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL)) == 0 || !IsBankItem(item))
        return nullptr;
    return item;
}

bool CPresetsWnd::ReadDragData(COleDataObject* data, int* preset) const
{
    // GetGlobalData hands over a block that belongs to the caller, so it is freed below whether or
    // not its content is accepted.
    HGLOBAL block = data != nullptr ? data->GetGlobalData(DragFormat()) : nullptr;
    if (block == nullptr)
        return false;
    tPresetDrag drag{};
    const void* from = ::GlobalLock(block);
    // A global block may be larger than what was asked for, so the size only has to reach that of
    // the struct.
    const bool whole = from != nullptr && ::GlobalSize(block) >= sizeof(drag);
    if (whole)
        std::memcpy(&drag, from, sizeof(drag));
    if (from != nullptr)
        ::GlobalUnlock(block);
    ::GlobalFree(block);
    // The tag turns away a drag from a window on another content manager, and the range check an
    // index that no longer exists. *preset is written only when everything holds.
    if (!whole || drag.content != GetContentTag() || drag.preset < 0 ||
        drag.preset >= m_content->GetUserPresetCount())
        return false;
    *preset = drag.preset;
    return true;
}

DROPEFFECT CPresetsWnd::OnTreeDragOver(COleDataObject* data, DWORD keyState, CPoint point)
{
    HTREEITEM target = BankItemAt(point);
    // Clears the mark as well as refusing, or the bank last passed over would stay highlighted.
    if (target == nullptr || data == nullptr || !data->IsDataAvailable(DragFormat())) {
        m_tree.SelectDropTarget(nullptr);
        return DROPEFFECT_NONE;
    }
    m_tree.SelectDropTarget(target);
    // Ctrl turns the move into a copy. The state is read at each call, so pressing the key halfway
    // through the drag changes the effect.
    return (keyState & MK_CONTROL) != 0 ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
}

void CPresetsWnd::OnTreeDragLeave()
{
    m_tree.SelectDropTarget(nullptr);
}

BOOL CPresetsWnd::OnTreeDrop(COleDataObject* data, DROPEFFECT effect, CPoint point)
{
    m_tree.SelectDropTarget(nullptr);
    HTREEITEM target = BankItemAt(point);
    int preset = -1;
    // Only a drag of this window, of the preset it started with, onto another bank.
    if (m_dragItem == nullptr || target == nullptr || target == m_tree.GetParentItem(m_dragItem) ||
        !ReadDragData(data, &preset) || preset != NamedPreset(m_dragItem))
        return FALSE;
    const int bank = ItemIndex(target);
    // A move keeps the preset's index; a copy is a new preset, and CopyPreset returns its index or
    // a negative number on failure.
    int result = preset;
    if (effect == DROPEFFECT_COPY) {
        result = m_content->CopyPreset(preset, bank);
        if (result < 0) {
            // The drag is still running here, so the message is posted and not shown from inside
            // the drop.
            TellLater(kCopyFailedText);
            return FALSE;
        }
    } else {
        // Every effect other than a copy is carried out as a move.
        if (m_content->MovePreset(preset, bank) == 0) {
            TellLater(kMoveFailedText);
            return FALSE;
        }
        m_tree.DeleteItem(m_dragItem);
        // The handle died with the item, so it is cleared before anything else can use it.
        m_dragItem = nullptr;
    }
    // The new item goes straight into the target bank, and only that bank is sorted, so the rest
    // of the tree keeps its state.
    HTREEITEM item = InsertPresetItem(target, result);
    m_tree.SortChildren(target);
    if (item != nullptr)
        m_tree.EnsureVisible(item);
    EnableButtons();
    return TRUE;
}

// ---- Window messages ----------------------------------------------------------------------------

void CPresetsWnd::OnSize(UINT type, int cx, int cy)
{
    // The first size message can arrive before the tree is made, and a minimized window reports no
    // usable size. The tree takes everything right of the button column.
    if (m_tree.m_hWnd != nullptr && type != SIZE_MINIMIZED)
        m_tree.MoveWindow(kTreeLeft, 0, cx - kTreeLeft, cy);
}

BOOL CPresetsWnd::OnEraseBkgnd(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    // Fills only the button column, since the tree covers and paints the rest; erasing under it as
    // well would make it flicker. TRUE says the background is done.
    const RECT column{0, 0, kTreeLeft, client.bottom};
    ::FillRect(dc->GetSafeHdc(), &column, ::GetSysColorBrush(COLOR_BTNFACE));
    return TRUE;
}

void CPresetsWnd::OnGetMinMaxInfo(MINMAXINFO* info)
{
    // Create works these out as outer sizes, which is what this message expects.
    info->ptMinTrackSize.x = m_minTrack.cx;
    info->ptMinTrackSize.y = m_minTrack.cy;
}

void CPresetsWnd::OnDestroy()
{
    // A parent gets WM_DESTROY before its children are destroyed, so the tree's window still
    // exists and can be unregistered as a drop target.
    m_dropTarget.Revoke();
    CWnd::OnDestroy();
}
