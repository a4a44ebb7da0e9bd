// CInstrumentStripWnd's buttons and menus: the strip's buttons, the slider selectors'
// controller menus, the effects and output menus, and the name's context menu with its
// Load and Stack sub-menus of recent files and the built-in content.
#include "ui/window/rack/InstrumentStripWnd.h"

#include <shellapi.h>

#include <algorithm>
#include <string>

#include "engine/services/content/ContentTree.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/EditTextControl.h"
#include "ui/toolkit/controls/SliderControl.h"
#include "ui/window/rack/ControllerTable.h"
#include "ui/window/rack/EffectsMenu.h"
#include "ui/window/rack/InstrumentsWnd.h"
#include "ui/window/rack/RecentInstruments.h"
#include "utils/Settings.h"

namespace {

// Counted on table rows, not on the items shown: with zero-based rows, (row + 1) % 43 is 0 first
// at row 42. A row that is not offered is skipped before the test, so a break falls away if its
// row is ever withdrawn.
constexpr UINT kSelectorMenuColumnEvery = 43;
// The built-in content's items take the ids 5002 to 7002 (load) and 11005 to 13005
// (stack); the index files' folders nest no deeper than this in the menu.
constexpr int kContentItemLast = 2000;
// Depth 0 is the content root. A folder at depth 16 still lists its instruments but not its
// sub-folders, which bounds the recursion.
constexpr int kContentMenuDepth = 16;

} // namespace

// ---- Buttons and menus ---------------------------------------------------------------------

LRESULT CInstrumentStripWnd::OnButtonHit(WPARAM wParam, LPARAM lParam)
{
    // Bit 0 of lParam is the button's on state and bits 8 to 15 the part that was hit: 0x201 means
    // pressed, part 2.
    const bool pressed = (lParam & 1) != 0;
    const int part = static_cast<int>((lParam >> 8) & 0xFF);
    IRackEngine* engine = m_rack->GetEngine();
    IRackHost* host = m_rack->GetHost();
    // On a member strip m_item is the member and m_stack the stack holding it; on a channel strip
    // m_stack is null and m_item may itself be the stack.
    const bool isStack = m_item != nullptr && engine->GetType(m_item) == kRackItemStack;
    switch (wParam) {
    case kExpandId:
        // Posted, not sent, so this handler returns to the button before the rack changes its
        // rows. The last argument is the wanted state: 1 expands, 0 collapses.
        if (pressed && isStack && !IsMemberStrip())
            m_rack->PostMessage(UWM_EXPAND_STACK, static_cast<WPARAM>(m_channel),
                                m_rack->IsExpanded(m_channel) ? 0 : 1);
        return 0;
    case kNameId:
        // The name field tracks no press: each hit it reports is a press (on its arrow,
        // or on the text of a read-only name), whatever its on bit says.
        ShowContextMenu();
        return 2;
    case kMuteId:
        // The request is the opposite of what the button shows now. m_muteLit is not changed here;
        // it follows the engine at the refresh. m_stack is null for a whole channel.
        if (pressed && engine->HasPort())
            engine->SetChannelMute(!m_muteLit, m_channel, m_stack, m_item);
        return 0;
    case kSoloId:
        if (pressed && engine->HasPort())
            engine->SetChannelSolo(!m_soloLit, m_channel, m_stack, m_item);
        return 0;
    case kEditId:
        if (!pressed || host->IsBusy() || engine->IsLoading())
            return 2;
        // On the channel strip of a stack, edit opens the stack's rows instead of the edit page.
        // It asks for 1 whatever the present state, so pressing it again does not collapse them.
        if (isStack && !IsMemberStrip()) {
            m_edit->SetStatePair(true, false);
            m_rack->PostMessage(UWM_EXPAND_STACK, static_cast<WPARAM>(m_channel), 1);
        } else {
            m_edit->SetStatePair(true, m_item != nullptr);
            host->ShowEditPage();
        }
        return 0;
    case kEffectsId:
        // The effects button has several parts, and a hit on one other than part 2 leaves the menu
        // closed.
        if (part != 2)
            return 0;
        if (pressed)
            ShowEffectsMenu();
        return 2;
    case kOutputId:
        if (pressed)
            ShowOutputMenu();
        return 2;
    default:
        break;
    }
    // The selectors' ids are not consecutive (108, 111, 114), so the slider is found by its place
    // in the table: 111 gives slider 1.
    for (int s = 0; s < kSliderCount; ++s) {
        if (wParam == kSelectorIds[s]) {
            if (pressed)
                ShowSelectorMenu(s);
            return 2;
        }
    }
    return 0;
}

POINT CInstrumentStripWnd::MenuPointBelow(UINT id) const
{
    // The point is in screen coordinates, as TrackPopupMenu needs. Without such a control the
    // rectangle stays zero and the menu would open at the screen's origin.
    RECT rc{0, 0, 0, 0};
    ::GetWindowRect(::GetDlgItem(m_hWnd, static_cast<int>(id)), &rc);
    return POINT{rc.left, rc.bottom};
}

// Builds the menu without showing it. Item ids are the table row plus 1, because a tracked menu
// answers 0 when nothing is chosen: row 7 becomes id 8, and row 0 stays distinguishable from a
// dismissed menu. The slider's current row is checked.
HMENU CInstrumentStripWnd::BuildSelectorMenu(int slider) const
{
    HMENU menu = ::CreatePopupMenu();
    const auto add = [&](int row, UINT extra) {
        const tControllerRow* entry = GetControllerRow(row);
        ::AppendMenuA(menu, MF_STRING | extra | (row == m_rows[slider] ? MF_CHECKED : 0U),
                      static_cast<UINT>(row + 1), entry->longName);
    };
    // The middle slider of a member strip has just the two tuning rows to choose from, added here
    // whether or not the table marks them as offered.
    if (IsMemberStrip() && slider == 1) {
        add(kRowFineTune, 0);
        add(kRowCoarseTune, 0);
        return menu;
    }
    for (int row = 0; row < kControllerRowCount; ++row) {
        if ((GetControllerRow(row)->flags & kControllerRowOffered) == 0)
            continue;
        // A new column before rows 42 and 85.
        const bool column = (row + 1) % kSelectorMenuColumnEvery == 0;
        add(row, column ? MF_MENUBARBREAK : 0U);
    }
    return menu;
}

void CInstrumentStripWnd::ShowSelectorMenu(int slider)
{
    // On a member strip the first and third sliders keep their controllers; their selectors open
    // nothing.
    if (IsMemberStrip() && slider != 1)
        return;
    CMenu menu;
    // The CMenu takes over the handle and destroys the menu when it goes out of scope, on the
    // early return too.
    menu.Attach(BuildSelectorMenu(slider));
    const POINT at = MenuPointBelow(kSelectorIds[slider]);
    const UINT chosen =
        static_cast<UINT>(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_LEFTALIGN, at.x, at.y, this));
    if (chosen == 0 || GetControllerRow(static_cast<int>(chosen) - 1) == nullptr)
        return;
    // The new row must be in m_rows before the calls below, which work from it: the slider is set
    // up for it, the assignment is stored, and then the values are read again.
    m_rows[slider] = static_cast<int>(chosen) - 1;
    ApplySliderRow(slider);
    // A member's assignment is stored under its own key, a channel's under the empty key, so the
    // two do not overwrite each other. The three rows are stored together, though one changed.
    const tRackMemberKey key = IsMemberStrip() ? m_rack->GetEngine()->GetMemberKey(m_item) : tRackMemberKey{};
    m_rack->StoreAssignment(m_channel, key, m_rows[0], m_rows[1], m_rows[2]);
    RefreshValues();
    RedrawControl(m_selectors[slider]);
    RedrawControl(m_sliders[slider]);
}

void CInstrumentStripWnd::ShowEffectsMenu()
{
    IRackEngine* engine = m_rack->GetEngine();
    if (!engine->HasPort() || m_item == nullptr || m_channel < 0)
        return;
    // This object both builds the menu and interprets the chosen id, so it has to outlive the
    // tracking.
    CStripEffectsMenu effects(engine, m_item, m_channel);
    HMENU built = effects.Build();
    if (built == nullptr)
        return;
    CMenu menu;
    menu.Attach(built);
    const POINT at = MenuPointBelow(kEffectsId);
    const auto chosen =
        static_cast<UINT>(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_LEFTALIGN, at.x, at.y, this));
    // The menu is gone before the choice is applied. Apply is called for a dismissed menu as well,
    // with 0.
    menu.DestroyMenu();
    effects.Apply(chosen, m_rack->GetHost());
}

void CInstrumentStripWnd::ShowOutputMenu()
{
    IRackEngine* engine = m_rack->GetEngine();
    if (!engine->HasPort() || m_channel < 0)
        return;
    // A null member addresses the output of the channel itself; on a member strip the member's own
    // output is read and set.
    tRackItem* member = m_stack != nullptr ? m_item : nullptr;
    int index = 0;
    int kind = kRackOutputPair;
    engine->GetChannelOutput(m_channel, member, &index, &kind);
    CMenu menu;
    menu.CreatePopupMenu();
    // Outputs are counted singly and offered in pairs, so 5 outputs give 2 pairs and the odd one
    // is left out. A pair's name is asked for by its first output: pair 1 by output 2.
    const int pairs = engine->GetOutputCount() / 2;
    for (int p = 0; p < pairs; ++p) {
        const std::string name = engine->GetOutputPairName(2 * p);
        menu.AppendMenu(MF_STRING | (kind == kRackOutputPair && index == p ? MF_CHECKED : 0U),
                        static_cast<UINT_PTR>(p + 1), name.c_str());
    }
    const int busStrips = engine->GetBusStripLimit();
    // Pairs take the ids from 1 and buses those from 1000, so a single number tells both the kind
    // and the index: 3 is pair 2, 1002 is bus 2.
    constexpr UINT kBusBase = 1000;
    if (busStrips > 0) {
        menu.AppendMenu(MF_SEPARATOR);
        // Two strips make one bus, and an odd last strip still gets an item: 5 strips give buses
        // 0, 1 and 2.
        for (int j = 0; j < busStrips; j += 2) {
            const int bus = j / 2;
            menu.AppendMenu(MF_STRING | (kind == kRackOutputBus && index == bus ? MF_CHECKED : 0U),
                            kBusBase + static_cast<UINT>(bus),
                            BusText(bus, engine->GetBusOutputPair(bus)).c_str());
        }
    }
    const POINT at = MenuPointBelow(kOutputId);
    const UINT chosen =
        static_cast<UINT>(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_LEFTALIGN, at.x, at.y, this));
    if (chosen == 0)
        return;
    // Rounds up to match the loop that added the items: (5 + 1) / 2 is 3 buses. A plain half would
    // refuse the last one.
    const int buses = (std::max(busStrips, 0) + 1) / 2;
    if (chosen >= kBusBase && chosen < kBusBase + static_cast<UINT>(buses))
        engine->SetChannelOutput(m_channel, member, static_cast<int>(chosen - kBusBase), kRackOutputBus);
    else if (chosen <= static_cast<UINT>(pairs))
        engine->SetChannelOutput(m_channel, member, static_cast<int>(chosen) - 1, kRackOutputPair);
    else
        return;
    m_rack->GetHost()->UpdateLevelMasks();
    // A stack can span several strips, so the rack is told of the change; a plain channel needs
    // just its own label renewed.
    if (IsMemberStrip() || (m_item != nullptr && engine->GetType(m_item) == kRackItemStack))
        m_rack->PostMessage(UWM_OUTPUTS_CHANGED, 0, 0);
    else
        RefreshOutputLabel();
}

// ---- Context menu ---------------------------------------------------------------------------

void CInstrumentStripWnd::BuildContentMenu(const CContentFolder& folder, HMENU menu, bool stack, int depth)
{
    const UINT base = stack ? kStripMenuContentStack : kStripMenuContentLoad;
    for (int i = 0; i < folder.GetItemCount(); ++i) {
        // Items past the id range would answer as another command.
        const int32_t number = folder.GetItemNumber(i);
        // The limit keeps the id ranges apart: number 2000 gets 7002 in the load menu, while 2001
        // would get 7003, the first recent entry of the stack menu.
        if (number >= 0 && number <= kContentItemLast && folder.GetItemName(i) != nullptr)
            ::AppendMenuA(menu, MF_STRING, base + static_cast<UINT>(number), folder.GetItemName(i));
    }
    if (depth >= kContentMenuDepth)
        return;
    for (int f = 0; f < folder.GetSubFolderCount(); ++f) {
        const CContentFolder* sub = folder.GetSubFolder(f);
        if (sub == nullptr)
            continue;
        // Appended as a popup, the sub-menu goes with the context menu when it is destroyed.
        HMENU child = ::CreatePopupMenu();
        // The child is filled before it is appended, with the same `stack`, so items at every
        // depth take their ids from the same base.
        BuildContentMenu(*sub, child, stack, depth + 1);
        ::AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(child), sub->GetName());
    }
}

void CInstrumentStripWnd::BuildLoadMenu(HMENU menu, bool stack)
{
    ::AppendMenuA(menu, MF_STRING, stack ? kStripMenuBrowseStack : kStripMenuBrowseLoad, "Browse...");
    ::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    const CContentFolder* content = m_rack->GetEngine()->GetContentRoot();
    // Remembers that a separator is still due between the content and the recent list. It is added
    // with the first recent entry, so an empty list leaves no separator at the end.
    bool contentAdded = false;
    if (m_rack->GetHost()->ShowBuiltIns() && content != nullptr && !content->IsEmpty()) {
        BuildContentMenu(*content, menu, stack, 0);
        contentAdded = true;
    }
    for (int n = 1; n <= kRecentListCapacity; ++n) {
        std::string entry;
        if (!ReadRecentEntry(n, &entry) || entry.empty())
            continue;
        // An entry with an index and a name shows the name; one that stands for a whole file, with
        // index -1, shows its shortened path.
        const tRecentEntry parsed = ParseRecentEntry(entry);
        const std::string text =
            parsed.index == -1 || parsed.name.empty() ? ShortenPath(parsed.path) : parsed.name;
        // The id comes from the entry's place in the stored list, not from its place in the menu.
        // If entry 2 is empty, entry 3 still gets 1002, or 7005 for stacking, and is read back as
        // 3.
        const UINT id = (stack ? kStripMenuRecentStack : kStripMenuRecentLoad) + static_cast<UINT>(n - 1);
        if (contentAdded) {
            ::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
            contentAdded = false;
        }
        ::AppendMenuA(menu, MF_STRING, id, text.c_str());
    }
}

void CInstrumentStripWnd::ShowContextMenu()
{
    IRackEngine* engine = m_rack->GetEngine();
    IRackHost* host = m_rack->GetHost();
    // Nothing opens while the engine or host is busy, since most commands here load or change
    // instruments.
    if (!engine->IsReady() || !engine->HasPort() || engine->IsLoading() || host->IsBusy() || m_channel < 0)
        return;
    const int type = m_item != nullptr ? engine->GetType(m_item) : -1;
    char helpFile[MAX_PATH] = {};
    // Help is looked for next to a single file instrument, before the menu is built, because the
    // item appears only if a file was found. The path is kept for the command.
    const bool hasHelp = type == kRackItemFile &&
                         FindHelpFile(engine->GetFilePath(m_item).c_str(), helpFile, sizeof(helpFile));

    CMenu menu;
    menu.CreatePopupMenu();
    if (!IsMemberStrip()) {
        HMENU load = ::CreatePopupMenu();
        BuildLoadMenu(load, false);
        menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(load), "Load");
        if (m_item != nullptr) {
            // Once appended, the sub-menus belong to the context menu and are destroyed with it.
            // An empty channel has nothing to stack on, so it gets a greyed item instead.
            HMENU stackMenu = ::CreatePopupMenu();
            BuildLoadMenu(stackMenu, true);
            menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(stackMenu), "Stack");
        } else {
            menu.AppendMenu(MF_STRING | MF_GRAYED, kStripMenuBrowseStack, "Stack");
        }
    }
    menu.AppendMenu(MF_STRING | (m_item == nullptr ? MF_GRAYED : 0U), kStripMenuDetach, "Detach");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, kStripMenuLoadedInstruments, "Loaded instruments...");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING | (type == kRackItemStack ? 0U : MF_GRAYED), kStripMenuStackProperties,
                    "Stack properties...");
    menu.AppendMenu(MF_STRING, kStripMenuChannelProperties, "Channel properties...");
    if (hasHelp) {
        menu.AppendMenu(MF_SEPARATOR);
        menu.AppendMenu(MF_STRING, kStripMenuHelp, ("Help on " + engine->GetName(m_item)).c_str());
    }
    CRect name;
    m_name->GetWindowRect(&name);
    const UINT chosen =
        static_cast<UINT>(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_LEFTALIGN, name.right, name.top, this));
    menu.DestroyMenu();

    switch (chosen) {
    case 0:
        return;
    case kStripMenuBrowseStack:
    case kStripMenuBrowseLoad:
        OnLoadButton(chosen == kStripMenuBrowseStack);
        return;
    case kStripMenuDetach:
        // Messages are served while the menu is open, so the engine is asked whether the
        // instrument still exists before it is detached.
        if (m_item != nullptr && engine->Contains(m_item)) {
            engine->RemoveFromChannel(m_item, m_channel);
            if (CWnd* editor = host->GetEditorWnd())
                editor->SendMessage(UWM_INSTRUMENTS_CHANGED, 0, 0);
        }
        return;
    case kStripMenuStackProperties:
        if (type == kRackItemStack && host->RunRulesDialog("Stack properties", m_item, m_channel, this)) {
            host->SetModified();
            // The name is fetched from the engine again, in case the dialog changed it.
            m_name->SetTextW(Widen(engine->GetName(m_item)).c_str());
            if (CWnd* editor = host->GetEditorWnd())
                editor->SendMessage(UWM_STACK_PROPERTIES_CHANGED, static_cast<WPARAM>(GetDlgCtrlID()), 0);
        }
        return;
    case kStripMenuChannelProperties:
        if (host->RunRulesDialog("Channel properties", nullptr, m_channel, this))
            host->SetModified();
        return;
    case kStripMenuLoadedInstruments:
        host->ShowLoaderWnd();
        return;
    case kStripMenuHelp:
        if (hasHelp)
            ::ShellExecuteA(m_hWnd, "open", helpFile, nullptr, nullptr, SW_SHOWNORMAL);
        return;
    default:
        break;
    }
    // The remaining ids are ranges. The recent ones end before base + capacity, while the content
    // ones include their last number, 2000. Recent entries count from 1: 1002 is entry 3, whereas
    // 5002 is content item 0.
    if (chosen >= kStripMenuRecentLoad && chosen < kStripMenuRecentLoad + kRecentListCapacity)
        LoadRecentEntry(static_cast<int>(chosen - kStripMenuRecentLoad) + 1, false);
    else if (chosen >= kStripMenuRecentStack && chosen < kStripMenuRecentStack + kRecentListCapacity)
        LoadRecentEntry(static_cast<int>(chosen - kStripMenuRecentStack) + 1, true);
    else if (chosen >= kStripMenuContentLoad && chosen <= kStripMenuContentLoad + kContentItemLast)
        LoadContentItem(static_cast<int>(chosen - kStripMenuContentLoad), false);
    else if (chosen >= kStripMenuContentStack && chosen <= kStripMenuContentStack + kContentItemLast)
        LoadContentItem(static_cast<int>(chosen - kStripMenuContentStack), true);
}

void CInstrumentStripWnd::LoadRecentEntry(int n, bool stack)
{
    std::string entry;
    if (!ReadRecentEntry(n, &entry))
        return;
    const tRecentEntry parsed = ParseRecentEntry(entry);
    // The entry goes to the recent list after a successful load. Past LoadFile this touches just
    // its own locals, as the strip may be deleted during a load.
    if (LoadFile(parsed.path.c_str(), stack, parsed.index))
        AddRecentInstrumentFile(parsed.path.c_str(), parsed.index);
}

void CInstrumentStripWnd::LoadContentItem(int n, bool stack)
{
    // Built-in content is not added to the recent list.
    std::string path;
    int index = -1;
    if (m_rack->GetEngine()->GetContentItem(n, &path, &index))
        LoadFile(path.c_str(), stack, index);
}

void CInstrumentStripWnd::OnLoadButton(bool stack)
{
    char folder[MAX_PATH] = {};
    DWORD size = sizeof(folder);
    ReadSetting(SettingId::RecentFolder, folder, &size, " 0");
    std::string path;
    int index = -1;
    if (!m_rack->GetHost()->RunOpenDialog(folder, &path, &index))
        return;
    // As with a recent entry, nothing of the strip is used after the load; a failed load leaves
    // the recent list as it was.
    if (LoadFile(path.c_str(), stack, index))
        AddRecentInstrumentFile(path.c_str(), index);
}

// The common road of the menus, the open dialog and a dropped performance. It returns what the
// host reports and leaves adding to the recent list to the caller, which is how built-in content
// stays out of it.
bool CInstrumentStripWnd::LoadFile(const char* path, bool stack, int index)
{
    if (path == nullptr || m_channel < 0)
        return false;
    const DWORD attributes = ::GetFileAttributesA(path);
    // A folder counts as a missing file, so the host is handed just paths that named a file at
    // this moment.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ReportMissingFile(path);
        return false;
    }
    // The host takes the index before `stack`, the reverse of this method's order; swapped, the
    // two would still compile, as bool and int convert to each other.
    return m_rack->GetHost()->LoadFileOntoChannel(path, m_channel, index, stack);
}
