/*
 * Draws a row of buttons from a table of items and turns clicks into host calls, popup menus or
 * messages to the editor. Each menu runs modally and returns the chosen id, so the action follows
 * in the same function once the menu has closed. Entries made from a list get an id of a base plus
 * a preset index or list position, and the choice is resolved by subtracting that base again. The
 * mouse handlers share m_hot and m_pressed, with HitTest deciding which item is meant, while
 * UpdateItems keeps the active and enabled flags in step with the host.
 */
#include "ui/window/rack/PluginToolbar.h"

#include <windows.h>

#include <gdiplus.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "ui/toolkit/ToolkitMessages.h"
#include "ui/toolkit/controls/VexaTooltip.h"
#include "utils/MessageBox.h"
#include "utils/Settings.h"
#include "ui/toolkit/Fonts.h"

namespace {

// Positions and sizes are fixed pixels in the toolbar's client area. The last flag is set on the
// four items that open a menu. The picture pointer is null here; each toolbar fills it in its own
// copy of the table.
const tToolbarItem kItems[CPluginToolbar::kItemCount] = {
    {kToolbarItemLoadSave, L"Load/Save", 6, 1, 93, 22, L"res\\pngs\\SaveButtonIcon.png", nullptr, true, false,
     true},
    {kToolbarItemUnload, L"Unload", 106, 1, 74, 22, L"res\\pngs\\UnloadButtonIcon.png", nullptr, true, false,
     true},
    {kToolbarItemReset, L"Reset", 188, 1, 70, 22, L"res\\pngs\\ResetButtonIcon.png", nullptr, true, false,
     true},
    {kToolbarItemRack, L"MIDI Mixer", 447, 1, 82, 22, L"res\\pngs\\HomeButtonIcon.png", nullptr, true, false,
     false},
    {kToolbarItemEdit, L"Edit", 537, 1, 51, 22, L"res\\pngs\\EditButtonIcon.png", nullptr, true, false,
     false},
    {kToolbarItemFx, L"FX", 596, 1, 48, 22, L"res\\pngs\\FxsButtonIcon.png", nullptr, true, false, false},
    {kToolbarItemEffect, L"VexaPulse", 652, 1, 79, 22, L"res\\pngs\\VPulseButtonIcon.png", nullptr, true,
     false, false},
    {CPluginToolbar::kSeparatorId, nullptr, 739, 1, 0, 0, nullptr, nullptr, true, false, false},
    {kToolbarItemLoader, nullptr, 747, 1, 23, 22, L"res\\pngs\\LoaderButtonIcon.png", nullptr, true, false,
     false},
    {kToolbarItemHelp, nullptr, 807, 1, 35, 22, L"res\\pngs\\HelpButtonIcon.png", nullptr, true, false, true},
};

// Size of the id range of one preset list: index 0 gets the base itself and index 9999 the last
// id.
constexpr int kMaxListCommands = 10000;

// Counts bytes, not characters; with the terminator the result takes at most 64 bytes. Shorter
// text comes back whole.
std::string Cut63(const std::string& text)
{
    return text.substr(0, 63);
}

// Windows file names ignore case, so two spellings of a path count as one file. The paths are
// compared as text and are not resolved first.
bool SameFileNoCase(const std::string& a, const std::string& b)
{
    return ::lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

// Adds the presets of a list to a menu: those of the unnamed bank (or group) as items of
// the menu itself, the others in a popup per bank in order of appearance. True when
// anything was added.
bool AddPresets(HMENU menu, const std::vector<tToolbarPreset>& presets, UINT base)
{
    // Keeps the order in which the banks first appear, since the map sorts its keys by name.
    std::vector<std::string> banks;
    std::map<std::string, HMENU> popups;
    bool added = false;
    for (const tToolbarPreset& preset : presets) {
        // Such an index would give an id outside the range of this list, where it could be taken
        // for another command.
        if (preset.index < 0 || preset.index >= kMaxListCommands)
            continue;
        const UINT id = base + static_cast<UINT>(preset.index);
        if (preset.bank.empty()) {
            ::AppendMenuA(menu, MF_STRING, id, preset.name.c_str());
            added = true;
            continue;
        }
        if (popups.count(preset.bank) == 0) {
            // Created with the first preset that needs it, so no bank opens an empty popup.
            popups[preset.bank] = ::CreatePopupMenu();
            banks.push_back(preset.bank);
        }
        ::AppendMenuA(popups[preset.bank], MF_STRING, id, preset.name.c_str());
    }
    // Attached only after the loop, which puts the presets without a bank above the popups
    // whatever the order of the list.
    for (const std::string& bank : banks) {
        ::AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(popups[bank]), bank.c_str());
        added = true;
    }
    return added;
}

} // namespace

BEGIN_MESSAGE_MAP(CPluginToolbar, CXS3BaseWnd)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
ON_WM_MENURBUTTONUP()
ON_MESSAGE(UWM_HOVER, OnItemHover)
END_MESSAGE_MAP()

CPluginToolbar::CPluginToolbar(const tXS3WndStyle* style, IToolbarHost* host, IRackEngine* engine)
    : CXS3BaseWnd(style), m_host(host), m_engine(engine), m_items(std::begin(kItems), std::end(kItems))
{
    // Measured in pixels like the items, so the captions do not outgrow their boxes at a higher
    // screen resolution.
    m_font = new Gdiplus::Font(toolkit::UsableFace(L"Arial"), 11.0f, Gdiplus::FontStyleRegular,
                               Gdiplus::UnitPixel);
    // An item whose picture cannot be loaded is drawn without it.
    for (tToolbarItem& item : m_items) {
        item.image = nullptr;
        if (item.imagePath == nullptr)
            continue;
        auto loader = std::make_unique<CBitmapResLoader>();
        if (loader->LoadFromModule(item.imagePath, L"PNG", true) && loader->GetImage() != nullptr) {
            // A plain pointer to the loader's picture: the loader has to live in m_images as long
            // as the item does. Moving the unique_ptr does not move the loader itself, so the
            // pointer stays valid.
            item.image = loader->GetImage();
            m_images.push_back(std::move(loader));
        }
    }
}

CPluginToolbar::~CPluginToolbar()
{
    // Has to happen while GDI+ is still running, so the toolbar must be deleted before GDI+ is
    // shut down.
    delete m_font;
    if (m_tip != nullptr) {
        m_tip->DestroyWindow();
        delete m_tip;
    }
}

BOOL CPluginToolbar::Create(const RECT& rect, CWnd* parent, UINT id, bool drawNow)
{
    if (!CXS3BaseWnd::Create(nullptr, TEXT("PluginToolbar"), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rect,
                             parent, id, nullptr, nullptr))
        return FALSE;
    m_tip = new CVexaTooltip();
    // The object is kept even if the tip window cannot be made, which is why later uses test
    // m_hWnd as well as the pointer.
    if (m_tip->CreateTip()) {
        m_tip->SetAlpha(224);
        m_tip->SetText("");
    }
    // Asks the host for its view, item and channel, so the host must be able to answer by the time
    // the toolbar is created.
    UpdateItems(0);
    if (drawNow)
        Redraw(true);
    return TRUE;
}

// ---- Items -----------------------------------------------------------------------------

void CPluginToolbar::UpdateItems(int code)
{
    // Codes 0, 1 and 2 all lead to the same full update; others are ignored.
    if (code < 0 || code > 2)
        return;
    const int view = m_host->GetView();
    tRackItem* current = m_host->GetCurrentItem();
    const int channel = m_host->GetSelectedChannel();
    for (tToolbarItem& item : m_items) {
        // The ids of the view items run in the order of the views, so the distance from
        // kToolbarItemRack is the view number. OnItemClick passes the same difference to ShowView,
        // so the ids must stay consecutive.
        if (item.id >= kToolbarItemRack && item.id <= kToolbarItemEffect)
            item.active = item.id - kToolbarItemRack == view;
        // Edit needs a current instrument of the file type, so it is off for a stack or with
        // nothing selected. The effect item needs at least one effect on the selected channel, and
        // the engine is asked only when there is an item and a channel that is not negative.
        if (item.id == kToolbarItemEdit)
            item.enabled = current != nullptr && m_engine->GetType(current) == kRackItemFile;
        else if (item.id == kToolbarItemFx)
            item.enabled = true;
        else if (item.id == kToolbarItemEffect)
            item.enabled = current != nullptr && channel >= 0 && m_engine->CountEffects(current, channel) > 0;
    }
    if (m_hWnd != nullptr)
        Redraw(true);
}

int CPluginToolbar::HitTest(int x, int y) const
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        const tToolbarItem& item = m_items[i];
        // The edges do not count: an item at x 6 with a width of 93 is hit from 7 to 98. A
        // separator or a disabled item answers -1 like empty space, so it neither lights up nor
        // takes a click.
        if (item.x < x && x < item.x + item.width && item.y < y && y < item.y + item.height)
            return item.id == kSeparatorId || !item.enabled ? -1 : static_cast<int>(i);
    }
    return -1;
}

int CPluginToolbar::FindItem(int id) const
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].id == id)
            return static_cast<int>(i);
    }
    return -1;
}

// Gives -1 for an index out of range, so m_hot can be passed even when no item is hot.
int CPluginToolbar::GetItemId(int index) const
{
    return index >= 0 && index < static_cast<int>(m_items.size()) ? m_items[static_cast<size_t>(index)].id
                                                                  : -1;
}

void CPluginToolbar::OnItemClick(int id, int x, int y)
{
    // Screen coordinates of the item's lower left corner, as OnLButtonUp computes them; the menus
    // open there.
    const POINT at{x, y};
    switch (id) {
    case kToolbarItemRack:
    case kToolbarItemEdit:
    case kToolbarItemFx:
    case kToolbarItemEffect:
        m_host->ShowView(id - kToolbarItemRack, at);
        break;
    case kToolbarItemLoadSave:
        ShowPresetsMenu(x, y);
        break;
    case kToolbarItemUnload:
        ShowUnloadMenu(x, y);
        break;
    case kToolbarItemReset:
        ShowResetMenu(x, y);
        break;
    case kToolbarItemLoader:
        m_host->ShowLoaderWnd();
        break;
    case kToolbarItemHelp:
        ShowHelpMenu(x, y);
        break;
    default:
        break;
    }
}

// ---- Mouse -----------------------------------------------------------------------------

void CPluginToolbar::OnLButtonDown(UINT, CPoint point)
{
    const int hit = HitTest(point.x, point.y);
    if (hit < 0)
        return;
    // Set here too, since a press may come without a mouse move before it, and the release is
    // compared with it.
    m_hot = hit;
    m_pressed = true;
    Redraw(true);
}

void CPluginToolbar::OnLButtonUp(UINT, CPoint point)
{
    const int hit = HitTest(point.x, point.y);
    // The press belongs to the hot item, not to the one first pressed: sliding straight onto
    // another item and releasing there acts on that one, while a move reported over a gap clears
    // m_pressed.
    if (hit < 0 || hit != m_hot || !m_pressed)
        return;
    // Cleared and drawn before the action, because a menu runs until it is closed and the item
    // would look pressed all that time.
    m_pressed = false;
    Redraw(true);
    const tToolbarItem& item = m_items[static_cast<size_t>(hit)];
    CPoint at(item.x, item.y + item.height);
    ClientToScreen(&at);
    OnItemClick(item.id, at.x, at.y);
}

void CPluginToolbar::OnMouseMove(UINT, CPoint point)
{
    const int hit = HitTest(point.x, point.y);
    // Moves within the same item change nothing, so they cause no redraw and leave the tip where
    // it first appeared.
    if (hit != m_hot) {
        m_hot = hit;
        if (hit < 0)
            m_pressed = false;
        Redraw(true);
        PlaceTip(point);
    }
    // Windows sends one leave message per request, so a new one is needed after each leave. If the
    // request fails the flag stays false and the next move tries again.
    if (!m_leavePending) {
        TRACKMOUSEEVENT track{};
        track.cbSize = sizeof(track);
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = m_hWnd;
        m_leavePending = ::TrackMouseEvent(&track) != FALSE;
    }
}

void CPluginToolbar::OnMouseLeave()
{
    m_leavePending = false;
    m_pressed = false;
    if (m_hot >= 0) {
        m_hot = -1;
        Redraw(true);
        if (m_tip != nullptr && m_tip->m_hWnd != nullptr)
            m_tip->ShowWindow(SW_HIDE);
    }
}

void CPluginToolbar::PlaceTip(CPoint point)
{
    if (m_tip == nullptr || m_tip->m_hWnd == nullptr)
        return;
    const int id = GetItemId(m_hot);
    // Only these two items get a tip here; they are buttons without a caption. A match also proves
    // that m_hot is a valid index for the lookup below.
    if (id != kToolbarItemLoader && id != kToolbarItemHelp) {
        m_tip->ShowWindow(SW_HIDE);
        return;
    }
    const tToolbarItem& item = m_items[static_cast<size_t>(m_hot)];
    // Keeps the tip from covering its item: with y 1 and height 22 it is placed at 24 or lower,
    // even when the pointer is near the top.
    CPoint at(point.x, std::max<LONG>(point.y, item.y + item.height + 1));
    ClientToScreen(&at);
    m_tip->SetText(id == kToolbarItemLoader ? "Loaded instruments" : "Help");
    m_tip->MoveTo(at);
    m_tip->ShowNoActivate();
}

LRESULT CPluginToolbar::OnItemHover(WPARAM wParam, LPARAM lParam)
{
    if (m_tip == nullptr || m_tip->m_hWnd == nullptr)
        return 0;
    // Hidden first in all cases, so an item without a text below, such as FX, does not leave the
    // previous tip standing. A zero lParam asks for nothing more than this.
    m_tip->ShowWindow(SW_HIDE);
    if (lParam == 0)
        return 0;
    const char* text = nullptr;
    switch (wParam) {
    case kToolbarItemRack:
        text = "MIDI mixer";
        break;
    case kToolbarItemEdit:
        text = "Edit";
        break;
    case kToolbarItemEffect:
        text = "VexaPulse";
        break;
    case kToolbarItemLoader:
        text = "Instrument viewer";
        break;
    case kToolbarItemHelp:
        text = "VexaVi help";
        break;
    default:
        return 0;
    }
    POINT cursor{};
    ::GetCursorPos(&cursor);
    // Moved down so that the pointer does not cover the text.
    cursor.y += 20;
    m_tip->SetText(text);
    m_tip->MoveTo(cursor);
    m_tip->ShowNoActivate();
    return 0;
}

// ---- Menus -----------------------------------------------------------------------------

void CPluginToolbar::ShowPresetsMenu(int x, int y)
{
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, kToolbarSavePreset, "Save preset");
    HMENU load = ::CreatePopupMenu();
    // These copies are kept until the menu has closed, because the chosen id is resolved against
    // the lists the menu was built from.
    const std::vector<tToolbarPreset> factory = m_host->ListPresets(true);
    const std::vector<tToolbarPreset> user = m_host->ListPresets(false);
    // The separator goes in only if something stands above it, so the popup does not begin with a
    // line.
    if (AddPresets(load, factory, kToolbarGroupPreset))
        ::AppendMenuA(load, MF_SEPARATOR, 0, nullptr);
    AddPresets(load, user, kToolbarUserPreset);
    menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(load), "Load preset");
    menu.AppendMenu(MF_STRING, kToolbarOrganizePresets, "Organize presets");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, kToolbarExport, "Export .xsi file");

    // Right clicks on the open menu's user presets reach OnMenuRButtonUp.
    m_presetsMenu = menu.m_hMenu;
    // Serves as the index limit for OnMenuRButtonUp and as the sign of a delete, since that
    // handler lowers it when a preset is gone.
    m_userPresetCount = static_cast<int>(user.size());
    const int before = m_userPresetCount;
    // With TPM_RETURNCMD the call returns the chosen id, or 0 if the menu was dismissed.
    // OnMenuRButtonUp runs inside this call.
    const UINT chosen = static_cast<UINT>(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_LEFTALIGN, x, y, this));
    const bool deleted = m_userPresetCount != before;
    // Reset before the handle is destroyed; from here on right clicks in the toolbar's other menus
    // are ignored.
    m_presetsMenu = nullptr;
    // Destroys the attached popups along with the menu, so they are not freed one by one.
    menu.DestroyMenu();
    // After a delete the menu's later ids name other presets: nothing it answers is run.
    if (chosen == 0 || deleted)
        return;
    switch (chosen) {
    case kToolbarSavePreset:
        m_host->SavePreset();
        return;
    case kToolbarOrganizePresets:
        m_host->ShowPresetsWnd();
        return;
    case kToolbarExport:
        m_host->ExportPerformance();
        return;
    default:
        break;
    }
    // Both ranges leave out their upper end: the id kToolbarUserPreset + 7 stands for the user
    // preset with index 7.
    const bool isFactory = chosen >= kToolbarGroupPreset && chosen < kToolbarGroupPreset + kMaxListCommands;
    const bool isUser = chosen >= kToolbarUserPreset && chosen < kToolbarUserPreset + kMaxListCommands;
    if (!isFactory && !isUser)
        return;
    const int index = static_cast<int>(chosen - (isFactory ? kToolbarGroupPreset : kToolbarUserPreset));
    const std::vector<tToolbarPreset>& list = isFactory ? factory : user;
    // The index is the preset's own number and not its position in the list, so it is searched
    // for.
    const auto found =
        std::find_if(list.begin(), list.end(), [index](const tToolbarPreset& p) { return p.index == index; });
    if (found == list.end())
        return;
    const IToolbarHost::PresetLoad loaded = m_host->LoadPreset(index, isFactory);
    // The preset names set earlier stay in place when nothing was loaded.
    if (loaded == IToolbarHost::PresetLoad::NotLoaded)
        return;
    // The name and bank come from the local list, so they stay valid whatever the load does to the
    // host's presets.
    m_host->SetPresetNames(Cut63(found->name).c_str(), Cut63(found->bank).c_str());
    // The work is the preset only when all of it came back; what is left of a preset
    // whose instruments stayed away is work that a save would not bring back either.
    // Posted after the load's own notifications were handled, so it clears last.
    CWnd* editor = m_host->GetEditorWnd();
    if (editor != nullptr && loaded == IToolbarHost::PresetLoad::Whole)
        editor->PostMessage(UWM_SET_MODIFIED, 0, 0);
}

void CPluginToolbar::OnMenuRButtonUp(UINT position, CMenu* menu)
{
    if (m_presetsMenu == nullptr || menu == nullptr)
        return;
    const UINT id = ::GetMenuItemID(menu->m_hMenu, static_cast<int>(position));
    // Subtracted as signed numbers, so an id below the base becomes negative and is rejected by
    // the range test instead of wrapping round.
    const int index = static_cast<int>(id) - static_cast<int>(kToolbarUserPreset);
    // GetMenuItemID gives -1 for an entry that opens a popup, such as a bank. With three user
    // presets the indices 0 to 2 pass.
    if (id == static_cast<UINT>(-1) || index < 0 || index >= kMaxListCommands || index >= m_userPresetCount)
        return;
    std::string name;
    // Looked up only for the question below; the delete itself goes by index.
    for (const tToolbarPreset& preset : m_host->ListPresets(false)) {
        if (preset.index == index)
            name = preset.name;
    }
    CMenu popup;
    popup.CreatePopupMenu();
    popup.AppendMenu(MF_STRING, kToolbarDelete, "Delete");
    POINT cursor{};
    ::GetCursorPos(&cursor);
    // TPM_RECURSE is what allows a second menu while the presets menu is still being tracked.
    const UINT chosen = static_cast<UINT>(
        popup.TrackPopupMenu(TPM_RETURNCMD | TPM_RECURSE | TPM_LEFTALIGN, cursor.x, cursor.y, this));
    if (chosen != kToolbarDelete)
        return;
    char question[400];
    // A very long name is cut to the buffer, and the text is terminated in any case.
    std::snprintf(question, sizeof(question), "Are you sure you want to delete user preset \"%s?\"",
                  name.c_str());
    if (ShowMessageBox(question, "VXI", MB_YESNO) != IDYES)
        return;
    // If the delete fails, the count and the open menu stay as they are, and a choice made there
    // is still carried out.
    if (m_host->DeletePreset(index)) {
        // The open menu's ids are stale now: it closes.
        --m_userPresetCount;
        ::EndMenu();
    }
}

CPluginToolbar::tUnloadLists CPluginToolbar::BuildUnloadLists() const
{
    tUnloadLists lists;
    for (tRackItem* item : m_engine->GetAllItems()) {
        const int type = m_engine->GetType(item);
        if (!IsUnloadedByUnloadAll(type))
            continue;
        lists.all.push_back(item);
        // An empty channel mask means that no channel uses the instrument.
        if (m_engine->GetChannelMask(item) == 0)
            lists.unused.push_back(item);
        if (type != kRackItemFile)
            continue;
        const std::string path = m_engine->GetFilePath(item);
        // The list holds one instrument for each distinct file, standing for all those loaded from
        // it; ShowUnloadMenu gathers the others when the file is chosen.
        const bool seen = std::any_of(lists.files.begin(), lists.files.end(), [&](tRackItem* other) {
            return SameFileNoCase(m_engine->GetFilePath(other), path);
        });
        if (!seen)
            lists.files.push_back(item);
    }
    return lists;
}

void CPluginToolbar::UnloadAll(const std::vector<tRackItem*>& items, bool forgetEffect)
{
    // The former value is restored afterwards, so a caller that was already busy stays so.
    const int wasBusy = m_host->SetBusy(1);
    if (forgetEffect)
        m_host->ForgetOpenEffect();
    for (tRackItem* item : items) {
        // The pointers were collected before this loop, so an item may be gone by its turn; it is
        // skipped instead of being unloaded twice.
        if (m_engine->Contains(item))
            m_engine->Unload(item);
    }
    m_host->SetBusy(wasBusy);
}

void CPluginToolbar::ShowUnloadMenu(int x, int y)
{
    // Entry ids are positions in these lists, so the lists must stay unchanged until the choice
    // has been resolved.
    const tUnloadLists lists = BuildUnloadLists();
    const auto popupOf = [this](const std::vector<tRackItem*>& items, UINT base, bool paths) {
        HMENU popup = ::CreatePopupMenu();
        // Keeps the ids of one popup below its base plus 2000. Items past that have no entry of
        // their own, but the two commands that unload a whole list still include them.
        for (size_t i = 0; i < items.size() && i < 2000; ++i) {
            const std::string text = paths ? m_engine->GetFilePath(items[i]) : m_engine->GetName(items[i]);
            ::AppendMenuA(popup, MF_STRING, base + static_cast<UINT>(i), text.c_str());
        }
        return popup;
    };
    // Entries with nothing to act on are greyed, so the menu keeps the same layout.
    const UINT noneLoaded = lists.all.empty() ? MF_GRAYED : 0U;
    const UINT noneUnused = lists.unused.empty() ? MF_GRAYED : 0U;
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_POPUP | noneLoaded,
                    reinterpret_cast<UINT_PTR>(popupOf(lists.all, kToolbarUnloadOne, false)),
                    "Unload instruments");
    menu.AppendMenu(MF_POPUP | noneLoaded,
                    reinterpret_cast<UINT_PTR>(popupOf(lists.files, kToolbarUnloadFile, true)),
                    "Unload files");
    menu.AppendMenu(MF_STRING | noneLoaded, kToolbarUnloadAll, "Unload all instruments");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_POPUP | noneUnused,
                    reinterpret_cast<UINT_PTR>(popupOf(lists.unused, kToolbarUnloadUnused, false)),
                    "Unload unused");
    menu.AppendMenu(MF_STRING | noneUnused, kToolbarUnloadAllUnused, "Unload all unused");
    const UINT chosen = static_cast<UINT>(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_LEFTALIGN, x, y, this));
    menu.DestroyMenu();
    // Compares with the base first, as the unsigned difference would wrap for a smaller id. A list
    // longer than its popup could also match an id from the next range, so the branches below add
    // an upper limit where another range follows.
    const auto pick = [chosen](const std::vector<tRackItem*>& items, UINT base) -> tRackItem* {
        return chosen >= base && chosen - base < items.size() ? items[chosen - base] : nullptr;
    };
    if (chosen == kToolbarUnloadAll) {
        UnloadAll(lists.all, true);
    } else if (chosen == kToolbarUnloadAllUnused) {
        UnloadAll(lists.unused, false);
    } else if (tRackItem* one = pick(lists.all, kToolbarUnloadOne);
               one != nullptr && chosen < kToolbarUnloadFile) {
        UnloadAll({one}, false);
    } else if (tRackItem* file = pick(lists.files, kToolbarUnloadFile);
               file != nullptr && chosen < kToolbarUnloadUnused) {
        // Every instrument loaded from that file.
        const std::string path = m_engine->GetFilePath(file);
        // Gathered completely before the first unload, so the engine's items are not walked while
        // they are being removed.
        std::vector<tRackItem*> same;
        for (tRackItem* item : m_engine->GetAllItems()) {
            if (m_engine->GetType(item) == kRackItemFile && SameFileNoCase(m_engine->GetFilePath(item), path))
                same.push_back(item);
        }
        UnloadAll(same, false);
    } else if (tRackItem* unused = pick(lists.unused, kToolbarUnloadUnused); unused != nullptr) {
        UnloadAll({unused}, false);
    }
}

void CPluginToolbar::ShowResetMenu(int x, int y)
{
    const UINT greyed = m_engine->IsLoading() ? MF_GRAYED : 0U;
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING | greyed, kToolbarResetSampler, "Reset sampler");
    menu.AppendMenu(MF_STRING | greyed, kToolbarResetControllers, "Reset MIDI controllers");
    menu.AppendMenu(MF_STRING | greyed, kToolbarResetSliders, "Reset controller slider assignments");
    const UINT chosen = static_cast<UINT>(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_LEFTALIGN, x, y, this));
    // Goes by the state in which the menu was opened, not by a fresh question to the engine.
    if (greyed != 0)
        return;
    if (chosen == kToolbarResetSampler)
        m_host->ResetSampler();
    else if (chosen == kToolbarResetControllers)
        m_host->ResetMidiControllers();
    else if (chosen == kToolbarResetSliders)
        m_host->ResetSliderAssignments();
}

std::string CPluginToolbar::HelpFilePath()
{
    // One byte longer than the size passed on and filled with zeros, so a folder that uses all
    // MAX_PATH bytes is still terminated.
    char folder[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH;
    // A setting that cannot be read, is empty or is too long gives an empty path, and ShowHelpMenu
    // then leaves the help entry out.
    if (!ReadSetting(SettingId::InstallDirectory18, folder, &size) || folder[0] == '\0' || size > MAX_PATH)
        return std::string();
    std::string path = folder;
    // The folder may be stored with or without its last backslash; back() is allowed because an
    // empty folder has returned above.
    if (path.back() != '\\')
        path += '\\';
    return path + "Help\\VXiHelp.chm";
}

void CPluginToolbar::ShowHelpMenu(int x, int y)
{
    const std::string path = HelpFilePath();
    // An empty path is not looked up at all, and a directory of that name does not count as the
    // help file.
    const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesA(path.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CMenu menu;
    menu.CreatePopupMenu();
    if (exists)
        menu.AppendMenu(MF_STRING, kToolbarHelpTopics, "Help topics");
    menu.AppendMenu(MF_STRING, kToolbarAbout, "About VXI...");
    const UINT chosen = static_cast<UINT>(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_LEFTALIGN, x, y, this));
    if (chosen == kToolbarHelpTopics && exists) {
        const auto result = reinterpret_cast<INT_PTR>(
            ::ShellExecuteA(m_hWnd, "open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        // ShellExecute reports success with a value above 32; the file may have gone, or have no
        // program to open it, since the menu was built.
        if (result <= 32) {
            // Large enough: the path is at most 260 + 1 + 16 = 277 characters, and the fixed text
            // adds 31.
            char text[400];
            std::snprintf(text, sizeof(text), "The help file, %s, was not found.", path.c_str());
            ShowMessageBox(text, nullptr, MB_OK);
        }
    } else if (chosen == kToolbarAbout) {
        if (CWnd* editor = m_host->GetEditorWnd())
            editor->SendMessage(UWM_SHOW_ABOUT, 1, 0);
    }
}

// ---- Drawing ----------------------------------------------------------------------------

void CPluginToolbar::Draw(Gdiplus::Graphics* graphics, const RECT*)
{
    CRect client;
    GetClientRect(&client);
    // The height is kept at 1 or more, because GDI+ cannot build a gradient between two equal
    // points.
    Gdiplus::LinearGradientBrush background(Gdiplus::Point(0, 0),
                                            Gdiplus::Point(0, std::max(1, client.Height())),
                                            Gdiplus::Color(0xFFE1E1DF), Gdiplus::Color(0xFFBEBEBE));
    background.SetGammaCorrection(TRUE);
    graphics->FillRectangle(&background, 0, 0, client.Width(), client.Height());
    Gdiplus::Pen outline(Gdiplus::Color(0x80000050));
    for (size_t i = 0; i < m_items.size(); ++i) {
        const tToolbarItem& item = m_items[i];
        if (item.id == kSeparatorId) {
            // Uses fixed heights, as the separator's own width and height in the table are zero.
            Gdiplus::Pen line(Gdiplus::Color(0x40000000));
            graphics->DrawLine(&line, item.x, 5, item.x, 17);
            continue;
        }
        const bool hot = static_cast<int>(i) == m_hot;
        // Hot wins over active, so the current view's item loses its gradient while the pointer is
        // on it. The top byte of each colour is its opacity, which lets the background show
        // through.
        if (hot) {
            Gdiplus::SolidBrush fill(Gdiplus::Color(m_pressed ? 0x28000050 : 0x286464B4));
            graphics->FillRectangle(&fill, item.x, item.y, item.width, item.height);
        } else if (item.active) {
            Gdiplus::LinearGradientBrush fill(Gdiplus::Point(0, item.y),
                                              Gdiplus::Point(0, item.y + item.height),
                                              Gdiplus::Color(0x789696FF), Gdiplus::Color(0x96F0F0FF));
            graphics->FillRectangle(&fill, item.x, item.y, item.width, item.height);
        }
        // GDI+ draws the right and bottom edges at x plus width and y plus height, so one pixel is
        // taken off to keep the outline on the filled area.
        if (hot || item.active)
            graphics->DrawRectangle(&outline, item.x, item.y, item.width - 1, item.height - 1);
        // Stays 0 without a picture, which moves the caption left to 4 pixels from the item's
        // edge.
        int imageWidth = 0;
        if (item.image != nullptr) {
            imageWidth = static_cast<int>(item.image->GetWidth());
            graphics->DrawImage(item.image, item.x + 2, item.y + 2, imageWidth,
                                static_cast<int>(item.image->GetHeight()));
            // A disabled picture is veiled with a mostly opaque grey, so no second set of pictures
            // is needed.
            if (!item.enabled) {
                Gdiplus::SolidBrush fade(Gdiplus::Color(0xC8C0C0C0));
                graphics->FillRectangle(&fade, item.x + 2, item.y + 2, imageWidth,
                                        static_cast<int>(item.image->GetHeight()));
            }
        }
        const Gdiplus::Color textColour(item.enabled ? 0xC8000000 : 0x28000000);
        Gdiplus::SolidBrush text(textColour);
        if (item.caption != nullptr)
            graphics->DrawString(
                item.caption, -1, m_font,
                Gdiplus::PointF(static_cast<float>(item.x + imageWidth + 4), static_cast<float>(item.y + 4)),
                &text);
        if (item.dropDown) {
            Gdiplus::Pen mark(textColour);
            // For an item at x 6 with a width of 93 the mark starts at x 89 and reaches 93, inside
            // the right edge at 99.
            const int x0 = item.x + item.width - 10;
            const int y0 = item.y + 10;
            for (int line = 0; line < 3; ++line) {
                // The lengths come out as 5, 3 and 1, each line starting one pixel further right
                // and down, which makes a small arrow pointing down.
                const int length = 5 - 2 * line;
                graphics->DrawLine(&mark, x0 + line, y0 + line, x0 + line + length - 1, y0 + line);
            }
        }
    }
}
