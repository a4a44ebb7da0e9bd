// The dimensions editor and its split control over an instrument held in memory: the
// value-pixel mapping, the view's heights, the velocity's row, the dimension-region
// selection from the rows' zones, clicks that play a zone's value (and Ctrl-clicks that
// take a zone out), the refresh that follows the controllers, the menus, and pictures of
// the three display modes.
#include "tests/ui/instedit/editpage/EditPageTestSupport.h"
#include "ui/instedit/editpage/DimensionSplitControl.h"
#include "ui/instedit/editpage/DimensionsWnd.h"
#include "ui/instedit/model/InstrParamTable.h"
#include "ui/toolkit/controls/ButtonControl.h"

#include <memory>
#include <string>
#include <vector>

// Names of its own: the sources of this program are compiled in batches.
namespace dimensionswndtest {

using editpagetest::ScopedMenuChoice;

namespace {

constexpr int kModWheel = 1;
constexpr int kBreath = 2;
constexpr int kFoot = 4;
constexpr int kChannel = 2; // the fake instrument's channel on port 0
constexpr UINT kViewId = 103;

// Stands for the editor window: records what the view tells it.
class CEditorStandIn : public CWnd
{
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message >= UWM_POPUP_CLOSING)
            seen.push_back({message, wParam, lParam});
        return CWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<LPARAM> Params(UINT message) const
    {
        std::vector<LPARAM> params;
        for (const auto& s : seen) {
            if (s.message == message)
                params.push_back(s.lParam);
        }
        return params;
    }
    struct tSeen
    {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<tSeen> seen;
};

// A region over the keyboard with a 4-zone modulation wheel in slot 0 and a 2-zone
// velocity in slot 1, and a second region with three dimensions (so the view has three
// rows).
class DimensionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        instrument.AddRegion(0, 63, {{kModWheel, 2}, {kDimTypeVelocity, 1}});
        instrument.AddRegion(64, 127, {{kModWheel, 2}, {kDimTypeVelocity, 1}, {kBreath, 1}});
        instrument.fileReadable = false;
        model.SetInstrument(&instrument);
        ASSERT_TRUE(tktest::CreateHost(editor));
        root = tktest::MakeRoot<tktest::CRecordingWnd>(host, tktest::kHostColour, 850, 240);
        ASSERT_NE(nullptr, root);
    }

    void TearDown() override
    {
        view.reset();
        root.reset();
        if (::GetCapture() != nullptr)
            ::ReleaseCapture();
    }

    CDimensionsWnd* Make(int mode = CDimensionsWnd::kFixed)
    {
        const tXS3WndStyle style = tktest::Style(kWndBuffered);
        view = std::make_unique<CDimensionsWnd>(&style, &model, &editor);
        const RECT rect{0, 0, 850, CDimensionsWnd::HeightFor(mode, 3)};
        EXPECT_TRUE(view->Create(&rect, root.get(), kViewId, root.get(), false));
        view->SetDisplayMode(mode, true);
        return view.get();
    }

    int SplitX(int row, int value) const
    {
        return CDimensionSplitControl::PixelOfValue(value, view->GetSplit(row)->GetLength());
    }

    CFakeEditInstrument instrument;
    CEditModel model;
    CEditorStandIn editor;
    CWnd host;
    std::unique_ptr<tktest::CRecordingWnd> root;
    std::unique_ptr<CDimensionsWnd> view;
};

} // namespace

TEST(DimensionSplitControl, ValuesAndPixelsMapBothWays)
{
    for (int length : {129, 410, 1000}) {
        for (int v = 0; v <= 127; ++v)
            EXPECT_EQ(v, CDimensionSplitControl::ValueAtPixel(CDimensionSplitControl::PixelOfValue(v, length),
                                                              length))
                << "length " << length << " value " << v;
    }
    struct Case
    {
        int pixel;
        int length;
        int value;
    };
    const Case cases[] = {{0, 410, 0},     {-20, 410, 0},  {410, 410, 127},
                          {900, 410, 127}, {205, 410, 64}, {5, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.value, CDimensionSplitControl::ValueAtPixel(c.pixel, c.length))
            << c.pixel << "/" << c.length;
    EXPECT_EQ(3, CDimensionSplitControl::PixelOfValue(0, 410));
    EXPECT_EQ(407, CDimensionSplitControl::PixelOfValue(127, 410)) << "128 / 129 of the length";
}

TEST(DimensionSplitControl, TooManyZonesGiveNone)
{
    const tXS3WndStyle style = tktest::Style(kWndBuffered);
    CDimensionSplitControl split(&style, CDimensionSplitControl::kHorizontal, 410, 15, false);
    std::vector<uint16_t> words(257, 0x7F00);
    split.SetZones(256, words.data());
    EXPECT_EQ(256, split.GetZoneCount());
    split.SetCurrentZone(255);
    split.SetZones(257, words.data());
    EXPECT_EQ(0, split.GetZoneCount());
    EXPECT_EQ(-1, split.GetCurrentZone()) << "the current zone went with the zones";
    EXPECT_FALSE(split.IsZoneSelected(255));
    split.SetZones(-1, words.data());
    EXPECT_EQ(0, split.GetZoneCount());
}

TEST(DimensionsWndHeights, FollowModeAndRows)
{
    struct Case
    {
        int mode;
        int rows;
        int height;
    };
    const Case cases[] = {{CDimensionsWnd::kHidden, 5, 35},
                          {CDimensionsWnd::kFixed, 5, 73},
                          {CDimensionsWnd::kFull, 5, 130},
                          {CDimensionsWnd::kFull, 1, 54},
                          {CDimensionsWnd::kFull, 8, 187}};
    for (const Case& c : cases)
        EXPECT_EQ(c.height, CDimensionsWnd::HeightFor(c.mode, c.rows)) << c.mode << "/" << c.rows;
}

TEST(DimensionsWndSelection, DimensionRegionsOfTheSelectedZones)
{
    // Slot A: 2 bits at shift 0 (zones 0-3); slot B: 1 bit at shift 2 (zones 0-1).
    tDimSlotSelection slots[2];
    slots[0].mask = 0x3;
    slots[0].shift = 0;
    slots[1].mask = 0x4;
    slots[1].shift = 2;
    slots[0].zones.set(1);
    slots[0].zones.set(3);
    slots[1].zones.set(1);
    const std::bitset<256> chosen = CDimensionsWnd::SelectDimRegions(slots, 2);
    EXPECT_EQ((1U << 5) | (1U << 7), chosen.to_ulong()) << "zones 1 and 3 of A with zone 1 of B";

    slots[1].zones.set(0);
    EXPECT_EQ((1U << 1) | (1U << 3) | (1U << 5) | (1U << 7),
              CDimensionsWnd::SelectDimRegions(slots, 2).to_ulong());
    // Indexes with bits outside the slots' masks are never chosen.
    slots[1].mask = 0x8;
    slots[1].shift = 3;
    const std::bitset<256> gapped = CDimensionsWnd::SelectDimRegions(slots, 2);
    EXPECT_FALSE(gapped.test(4));
    EXPECT_TRUE(gapped.test(8 | 3));
    EXPECT_EQ(1U, CDimensionsWnd::SelectDimRegions(nullptr, 0).to_ulong()) << "no dimension: the one region";
}

TEST_F(DimensionsTest, VelocityTakesRowZeroWhereverItsSlotIs)
{
    Make(CDimensionsWnd::kFull);
    // As many rows as the region with the most dimensions needs.
    ASSERT_EQ(3, view->GetRowCount());
    EXPECT_EQ(1, view->GetRowSlot(0)) << "velocity is slot 1";
    EXPECT_EQ(0, view->GetRowSlot(1));
    EXPECT_EQ(-1, view->GetRowSlot(2)) << "this region has no third dimension";
    EXPECT_TRUE(view->GetNamePopup(2)->m_disabled);
    EXPECT_EQ(0, view->GetSplit(2)->GetZoneCount());
    EXPECT_EQ(std::wstring(L"Key down velocity"), view->GetNamePopup(0)->GetCaption());
    EXPECT_EQ(std::wstring(L"1/4"), view->GetCounter(1)->GetCaption());
    EXPECT_EQ(4, view->GetSplit(1)->GetZoneCount());

    // The second region's third dimension fills the third row.
    model.SelectRegion(1);
    view->Rebuild();
    EXPECT_EQ(2, view->GetRowSlot(2));
    EXPECT_EQ(2, view->GetSplit(2)->GetZoneCount());
    // Fixed with more than two rows: the compact layout with short names.
    view->SetDisplayMode(CDimensionsWnd::kFixed, true);
    EXPECT_TRUE(view->IsCompact());
    EXPECT_EQ(std::wstring(L"Velocity"), view->GetNamePopup(0)->GetCaption());
}

TEST_F(DimensionsTest, HidingShrinksAndSetsAllSplits)
{
    model.SelectRegion(1);
    Make(CDimensionsWnd::kFull);
    EXPECT_EQ(3 * 19 + 35, view->GetHeight());
    model.SetSelectScope(2);
    const auto relayouts = root->Take(UWM_VIEW_RELAYOUT).size();
    view->SetDisplayMode(CDimensionsWnd::kHidden, true);
    EXPECT_EQ(35, view->GetHeight());
    EXPECT_EQ(4, model.GetSelectScope());
    EXPECT_EQ(std::wstring(L"All splits"), view->GetBottomPopup(CDimensionsWnd::kSplitScopeId)->GetCaption());
    EXPECT_TRUE(view->GetBottomPopup(CDimensionsWnd::kSplitScopeId)->m_disabled);
    EXPECT_EQ(std::wstring(L"Hide"), view->GetBottomPopup(CDimensionsWnd::kDisplayId)->GetCaption());
    EXPECT_GT(root->Take(UWM_VIEW_RELAYOUT).size(), relayouts) << "the page lays out again";
    view->SetDisplayMode(CDimensionsWnd::kFixed, true);
    EXPECT_EQ(73, view->GetHeight());
    EXPECT_FALSE(view->GetBottomPopup(CDimensionsWnd::kSplitScopeId)->m_disabled);
    EXPECT_EQ(std::wstring(L"Show (fixed)"), view->GetBottomPopup(CDimensionsWnd::kDisplayId)->GetCaption());
}

TEST_F(DimensionsTest, ClickingAZonePlaysItsValueOnTheChannel)
{
    Make(CDimensionsWnd::kFull);
    CDimensionSplitControl* mod = view->GetSplit(1);
    // Zone 2 of an even 4-zone split covers 64..95.
    tktest::Press(*mod, SplitX(1, 80), 7);
    tktest::Release(*mod, SplitX(1, 80), 7);
    tktest::Pump();
    ASSERT_FALSE(instrument.sent.empty());
    const auto& sent = instrument.sent.back();
    EXPECT_EQ(0xB0 | kChannel, sent.status);
    EXPECT_EQ(kModWheel, sent.data1);
    EXPECT_GE(sent.data2, 64);
    EXPECT_LE(sent.data2, 95);

    // The idle refresh follows: zone 2 is current and alone, the editor hears of it.
    instrument.m_controllers[kModWheel * 16 + kChannel] = static_cast<uint8_t>(sent.data2);
    model.SetFollowKey(true);
    view->Refresh();
    EXPECT_EQ(2, mod->GetCurrentZone());
    EXPECT_FALSE(mod->IsZoneSelected(0));
    EXPECT_EQ(std::wstring(L"3/4"), view->GetCounter(1)->GetCaption());
    tktest::Pump();
    const auto changed = editor.Params(UWM_DIMENSION_CHANGED);
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(model.GetCurrentDimRegion(), changed.back());
    EXPECT_EQ(2, model.GetCurrentDimRegion() & 3);

    // Values from a window that is not one of the rows' split controls are not taken.
    const size_t before = instrument.sent.size();
    view->SendMessage(UWM_SPLIT_VALUE, 12, 5 << 16);
    view->SendMessage(UWM_SPLIT_VALUE, CDimensionsWnd::kSplitId + 7, 5 << 16);
    EXPECT_EQ(before, instrument.sent.size());
}

TEST_F(DimensionsTest, CtrlClickOnASelectedZoneMovesTheValueToAnother)
{
    model.SetSelectScope(2);
    Make(CDimensionsWnd::kFull);
    CDimensionSplitControl* mod = view->GetSplit(1);
    view->GetSplit(0)->SetZoneSelected(0, true); // the lower velocity zone
    mod->SetZoneSelected(0, false);
    mod->SetZoneSelected(1, true);
    mod->SetZoneSelected(3, true);
    {
        tktest::CKeyHeld ctrl(VK_CONTROL);
        tktest::Press(*mod, SplitX(1, 40), 7); // zone 1 (32..63)
        tktest::Release(*mod, SplitX(1, 40), 7);
    }
    EXPECT_FALSE(mod->IsZoneSelected(1));
    tktest::Pump();
    ASSERT_FALSE(instrument.sent.empty());
    EXPECT_EQ((96 + 127) / 2, instrument.sent.back().data2)
        << "the middle of zone 3, the first other selected";

    // The refresh with Ctrl still held makes zone 3 current without selecting others.
    instrument.m_controllers[kModWheel * 16 + kChannel] = (96 + 127) / 2;
    model.SetFollowKey(true);
    {
        tktest::CKeyHeld ctrl(VK_CONTROL);
        view->Refresh();
    }
    EXPECT_EQ(3, mod->GetCurrentZone());
    EXPECT_FALSE(mod->IsZoneSelected(0));
    EXPECT_FALSE(mod->IsZoneSelected(1));
    // The model's selection: mod zone 3 with the lower velocity zone, nothing else.
    const std::bitset<256> selection = model.GetDimRegionSelection();
    EXPECT_TRUE(selection.test(3));
    for (int index = 0; index < 8; ++index) {
        if ((index & 3) != 3) {
            EXPECT_FALSE(selection.test(index)) << index;
        }
    }
}

// Two zones chosen with a click and a Ctrl-click stay chosen through a rebuild of the
// rows (a new selection or instrument state) and the idle refresh after it.
TEST_F(DimensionsTest, ARebuildKeepsAMultiZoneSelection)
{
    model.SetSelectScope(2);
    Make(CDimensionsWnd::kFull);
    view->GetSplit(0)->SetZoneSelected(0, true); // the lower velocity zone
    CDimensionSplitControl* mod = view->GetSplit(1);
    tktest::Press(*mod, SplitX(1, 10), 7); // zone 0
    tktest::Release(*mod, SplitX(1, 10), 7);
    tktest::Pump();
    view->Refresh();
    {
        tktest::CKeyHeld ctrl(VK_CONTROL);
        tktest::Press(*mod, SplitX(1, 70), 7); // zone 2
        tktest::Release(*mod, SplitX(1, 70), 7);
        tktest::Pump();
        view->Refresh();
    }
    ASSERT_TRUE(mod->IsZoneSelected(0) && mod->IsZoneSelected(2));
    const std::bitset<256> chosen = model.GetDimRegionSelection();
    ASSERT_GE(chosen.count(), 2U);

    view->Rebuild();
    view->Refresh();
    mod = view->GetSplit(1);
    EXPECT_TRUE(mod->IsZoneSelected(0) && mod->IsZoneSelected(2)) << "the rebuild narrowed the zones";
    EXPECT_EQ(2, mod->GetCurrentZone());
    EXPECT_EQ(chosen, model.GetDimRegionSelection()) << "the model's selection was narrowed";
}

TEST_F(DimensionsTest, TheNameMenuOffersOnlyFreeControllers)
{
    model.SelectRegion(1);
    Make(CDimensionsWnd::kFull);
    std::vector<UINT> offered;
    UINT defaultItem = 0;
    ScopedMenuChoice choice([&](HMENU menu, UINT, int, int, HWND) -> UINT {
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i)
            offered.push_back(::GetMenuItemID(menu, i));
        defaultItem = ::GetMenuDefaultItem(menu, FALSE, 0);
        return kFoot;
    });
    CPopupMenuButtonControl* name = view->GetNamePopup(1); // the mod wheel's row
    name->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    name->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    ASSERT_FALSE(offered.empty());
    auto has = [&](UINT id) { return std::find(offered.begin(), offered.end(), id) != offered.end(); };
    EXPECT_TRUE(has(kModWheel)) << "its own controller";
    EXPECT_FALSE(has(11)) << "Expression";
    EXPECT_FALSE(has(kBreath)) << "used by slot 2";
    for (UINT special : {128U, 129U, 130U, 133U})
        EXPECT_FALSE(has(special)) << special;
    EXPECT_TRUE(has(131U)) << "aftertouch picks a controller value";
    EXPECT_EQ(static_cast<UINT>(kModWheel), defaultItem);
    EXPECT_EQ(kFoot, model.GetDimensionType(0));
    char foot[64] = {};
    CInstrParamTable::GetControllerName(foot, kFoot, false);
    EXPECT_EQ(std::string(foot), std::string(view->GetNamePopup(1)->GetCaption().begin(),
                                             view->GetNamePopup(1)->GetCaption().end()));
    EXPECT_FALSE(editor.Params(UWM_DIMENSION_TYPE_CHANGED).empty()) << "the keyboard recolours";

    // The velocity row offers no menu.
    offered.clear();
    view->GetNamePopup(0)->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    view->GetNamePopup(0)->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_TRUE(offered.empty());
}

TEST_F(DimensionsTest, ModeMenusSetTheModel)
{
    Make(CDimensionsWnd::kFixed);
    struct Case
    {
        UINT id;
        UINT item;
        const wchar_t* caption;
    };
    const Case cases[] = {{CDimensionsWnd::kEditModeId, 3, L"Proportional"},
                          {CDimensionsWnd::kRegionModeId, 2, L"Individual regions"},
                          {CDimensionsWnd::kSplitScopeId, 2, L"Stereo pairs"},
                          {CDimensionsWnd::kDisplayId, 3, L"Show (full)"}};
    for (const Case& c : cases) {
        ScopedMenuChoice choice([&](HMENU, UINT, int, int, HWND) { return c.item; });
        CPopupMenuButtonControl* popup = view->GetBottomPopup(c.id);
        popup->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        popup->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        EXPECT_EQ(std::wstring(c.caption), popup->GetCaption()) << c.id;
    }
    EXPECT_EQ(2, model.GetChangeMode());
    EXPECT_EQ(0, model.GetSelectMode());
    EXPECT_EQ(3, model.GetSelectScope());
    EXPECT_EQ(CDimensionsWnd::kFull, view->GetDisplayMode());
    EXPECT_EQ(2U, editor.Params(UWM_EDIT_SELECTION_CHANGED).size()) << "region mode and split scope";

    // "MIDI Select" is the follow-key switch.
    view->SendMessage(UWM_CONTROL_CLICKED, CDimensionsWnd::kMidiSelectId, 0x10001);
    EXPECT_TRUE(model.GetFollowKey());
    view->SendMessage(UWM_CONTROL_CLICKED, CDimensionsWnd::kMidiSelectId, 0x1);
    EXPECT_FALSE(model.GetFollowKey());
}

TEST_F(DimensionsTest, PicturesOfTheThreeDisplayModes)
{
    model.SelectRegion(1);
    model.SetSelectScope(2);
    Make(CDimensionsWnd::kFixed);
    struct Case
    {
        int mode;
        const wchar_t* name;
    };
    const Case cases[] = {{CDimensionsWnd::kHidden, L"dimensions-hidden"},
                          {CDimensionsWnd::kFixed, L"dimensions-fixed"},
                          {CDimensionsWnd::kFull, L"dimensions-full"}};
    for (const Case& c : cases) {
        view->SetDisplayMode(c.mode, true);
        ::SetWindowPos(view->m_hWnd, nullptr, 0, 0, 850, view->GetHeight(), SWP_NOMOVE | SWP_NOZORDER);
        root->RenderAll();
        EXPECT_FALSE(editpagetest::SaveScreenshot(*root, c.name).empty());
        // The mod wheel's row: its current zone (zone 0) shows yellow in its split control
        // while the rows are shown, and nothing of the rows shows when hidden.
        RECT split;
        ::GetWindowRect(view->GetSplit(1)->m_hWnd, &split);
        ::MapWindowPoints(nullptr, root->m_hWnd, reinterpret_cast<POINT*>(&split), 2);
        const DWORD zone = tktest::Probe(*root, split.left + 20, split.top + 8);
        if (c.mode == CDimensionsWnd::kHidden) {
            EXPECT_EQ(0, ::GetWindowLongPtr(view->GetSplit(1)->m_hWnd, GWL_STYLE) & WS_VISIBLE) << c.name;
            EXPECT_FALSE(tktest::Near(0xFFFF00, zone, 40)) << c.name << ": a row shows while hidden";
        } else {
            EXPECT_TRUE(tktest::Near(0xFFFF00, zone, 8)) << c.name << std::hex << " " << zone;
        }
    }
}

} // namespace dimensionswndtest
