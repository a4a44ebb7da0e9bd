// The instrument rack and its strips in a window of the tests' own, over a fake engine
// with stacks: rows and scrolling, selection, the strips' sends, menus, mute and solo,
// loads from the menu and from drops (good and hostile), and screenshots of the rack.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/mfc/OleDrop.h"
#include "tests/support/FakeDataObject.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TextContrast.h"
#include "tests/support/WindowShot.h"
#include "tests/ui/window/EditorTestSupport.h"
#include "tests/ui/window/rack/RackFakes.h"
#include "ui/window/base/EditorTexture.h"
#include "ui/window/rack/DropPayloads.h"
#include "ui/window/rack/EffectsMenu.h"
#include "ui/window/rack/InstrumentStripWnd.h"
#include "ui/window/rack/InstrumentsWnd.h"
#include "ui/window/rack/RecentInstruments.h"
#include "ui/toolkit/SkinColors.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/EditTextControl.h"
#include "ui/toolkit/controls/SliderControl.h"
#include "ui/toolkit/controls/VexaScrollBar.h"
#include "utils/Settings.h"

namespace {

// Puts a tracker in place for one test and brings the previous one back.
class CScopedTracker
{
public:
    explicit CScopedTracker(AfxMenuTracker tracker) : m_previous(AfxSetMenuTracker(std::move(tracker))) {}
    ~CScopedTracker() { AfxSetMenuTracker(std::move(m_previous)); }
    CScopedTracker(const CScopedTracker&) = delete;
    CScopedTracker& operator=(const CScopedTracker&) = delete;

private:
    AfxMenuTracker m_previous;
};

std::vector<std::string> MenuTexts(HMENU menu)
{
    std::vector<std::string> texts;
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        char text[128] = {};
        ::GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
        texts.push_back(text[0] != '\0' ? text : "-");
    }
    return texts;
}

// The id of the item with this text in the menu or its sub-menus, 0 when none.
UINT FindItem(HMENU menu, const std::string& text)
{
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        char item[128] = {};
        ::GetMenuStringA(menu, static_cast<UINT>(i), item, sizeof(item), MF_BYPOSITION);
        if (HMENU sub = ::GetSubMenu(menu, i)) {
            if (const UINT found = FindItem(sub, text))
                return found;
        } else if (text == item) {
            return ::GetMenuItemID(menu, i);
        }
    }
    return 0;
}

// A strip's menu as the system shows it. The tracker runs the system's menu loop; a
// timer of the thread, served inside that loop, opens the first item's sub-menu by keys
// when asked, then captures the screen under every open menu window and closes the
// menu. Nothing is chosen.
struct tMenuPicture
{
    std::vector<RECT> windows; // the open menu windows on the screen, from the left
    RECT area{};               // all of them
    HBITMAP shot = nullptr;    // the screen over the area
};

struct tMenuShoot
{
    bool openFirstSubMenu = false;
    HWND owner = nullptr;
    int ticks = 0;
    tMenuPicture picture;
};

tMenuShoot* g_menuShoot = nullptr;

BOOL CALLBACK CollectMenuWindow(HWND wnd, LPARAM windows)
{
    char name[16] = {};
    ::GetClassNameA(wnd, name, sizeof(name));
    RECT rect{};
    if (std::strcmp(name, "#32768") == 0 && ::IsWindowVisible(wnd) && ::GetWindowRect(wnd, &rect))
        reinterpret_cast<std::vector<RECT>*>(windows)->push_back(rect);
    return TRUE;
}

void PostKey(HWND wnd, UINT key)
{
    ::PostMessage(wnd, WM_KEYDOWN, key, 1);
    ::PostMessage(wnd, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
}

void CALLBACK MenuShootTimer(HWND, UINT, UINT_PTR, DWORD)
{
    tMenuShoot& shoot = *g_menuShoot;
    ++shoot.ticks;
    if (shoot.ticks == 2 && shoot.openFirstSubMenu) {
        PostKey(shoot.owner, VK_DOWN);
        PostKey(shoot.owner, VK_RIGHT);
    }
    // A few ticks more for the window system to draw what opened.
    if (shoot.ticks < 6)
        return;
    if (shoot.picture.shot == nullptr) {
        tMenuPicture& picture = shoot.picture;
        ::EnumThreadWindows(::GetCurrentThreadId(), CollectMenuWindow,
                            reinterpret_cast<LPARAM>(&picture.windows));
        std::sort(picture.windows.begin(), picture.windows.end(),
                  [](const RECT& a, const RECT& b) { return a.left < b.left; });
        for (const RECT& w : picture.windows)
            ::UnionRect(&picture.area, &picture.area, &w);
        const int width = picture.area.right - picture.area.left;
        const int height = picture.area.bottom - picture.area.top;
        if (width > 0 && height > 0)
            picture.shot = shot::CaptureScreen(picture.area);
    }
    ::EndMenu();
}

// Dark pixels (menu text) inside a part of a menu picture, in screen coordinates.
int MenuInk(const tMenuPicture& picture, const RECT& part)
{
    int ink = 0;
    for (int y = part.top; y < part.bottom; ++y)
        for (int x = part.left; x < part.right; ++x) {
            const COLORREF c = edtest::PixelOf(picture.shot, x - picture.area.left, y - picture.area.top);
            ink += GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 0x60 ? 1 : 0;
        }
    return ink;
}

class InstrumentRack : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
        m_ole = ::OleInitialize(nullptr);
        ASSERT_TRUE(host.CreateEx(0, nullptr, TEXT("rack test"),
                                  WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN | WS_VISIBLE, 10, 10, 870, 450,
                                  nullptr, nullptr));
    }
    void TearDown() override
    {
        if (rack != nullptr) {
            rack->DestroyWindow();
            delete rack;
        }
        host.DestroyWindow();
        if (SUCCEEDED(m_ole))
            ::OleUninitialize();
        CKorvelRegistryTest::TearDown();
    }
    void MakeRack()
    {
        const tXS3WndStyle style = kBufferedWndStyle;
        rack = new CInstrumentsWnd(&style, &engine, &host, &state);
        ASSERT_TRUE(rack->Create(CRect(0, 0, 850, 400), &host, 102));
        edtest::Pump();
    }
    CInstrumentStripWnd* Strip(int position) const { return rack->GetStrip(position); }
    int StripWidth(int position) const
    {
        CRect rc;
        Strip(position)->GetWindowRect(&rc);
        return rc.Width();
    }
    // The centre of a strip's name control on the screen.
    CPoint NameCentre(int position) const
    {
        CRect rc;
        Strip(position)->GetControl(CInstrumentStripWnd::kNameId)->GetWindowRect(&rc);
        return CPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    }
    // Plays a drop of `data` at a screen point through the rack's drop target, then serves
    // the messages it posted; the effect.
    DWORD DropAt(CFakeDataObject& data, CPoint screen, DWORD keys = MK_LBUTTON)
    {
        IDropTarget* target = rack->GetDropTarget().GetInterface();
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        target->DragEnter(&data, keys, {screen.x, screen.y}, &effect);
        effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        target->Drop(&data, keys, {screen.x, screen.y}, &effect);
        // Back in the message loop, as after the system's drag loop: the drop's boxes
        // come once its call has returned.
        edtest::Pump();
        return effect;
    }
    void Shot(const char* name)
    {
        rack->RedrawAll();
        edtest::Pump();
        HBITMAP bitmap = edtest::CaptureClient(rack->m_hWnd);
        ASSERT_NE(nullptr, bitmap);
        EXPECT_TRUE(edtest::SaveScreenshot(name, bitmap));
        lastShot = bitmap;
    }

    // A control of the strip at a position, in the rack's client area.
    RECT ControlRect(int position, UINT id) const
    {
        RECT rect{};
        Strip(position)->GetControl(id)->GetWindowRect(&rect);
        ::MapWindowPoints(nullptr, rack->m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }
    RECT ExpandButtonRect(int position) const
    {
        return ControlRect(position, CInstrumentStripWnd::kExpandId);
    }
    // The dark pixels of a mark drawn on a light button: how many, and how many lie in
    // the first and last of its rows and of its columns.
    struct tMarkShape
    {
        int ink = 0;
        int firstRow = 0;
        int lastRow = 0;
        int firstColumn = 0;
        int lastColumn = 0;
    };
    static tMarkShape MarkShape(HBITMAP shot, const RECT& area)
    {
        std::vector<POINT> dark;
        for (int y = area.top + 2; y < area.bottom - 2; ++y)
            for (int x = area.left + 2; x < area.right - 2; ++x) {
                const COLORREF c = edtest::PixelOf(shot, x, y);
                if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 0x60)
                    dark.push_back({x, y});
            }
        tMarkShape shape;
        shape.ink = static_cast<int>(dark.size());
        if (dark.empty())
            return shape;
        LONG top = dark.front().y, bottom = dark.front().y, left = dark.front().x, right = dark.front().x;
        for (const POINT& p : dark) {
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
            left = std::min(left, p.x);
            right = std::max(right, p.x);
        }
        for (const POINT& p : dark) {
            shape.firstRow += p.y == top ? 1 : 0;
            shape.lastRow += p.y == bottom ? 1 : 0;
            shape.firstColumn += p.x == left ? 1 : 0;
            shape.lastColumn += p.x == right ? 1 : 0;
        }
        return shape;
    }

    // Opens a strip's menu by a hit on one of its controls and photographs it open.
    tMenuPicture PhotographMenu(int position, UINT control, bool openFirstSubMenu, const char* name)
    {
        tMenuShoot shoot;
        shoot.openFirstSubMenu = openFirstSubMenu;
        g_menuShoot = &shoot;
        {
            CScopedTracker tracker([&](HMENU menu, UINT flags, int x, int y, HWND owner) -> UINT {
                shoot.owner = owner;
                const UINT_PTR timer = ::SetTimer(nullptr, 0, 100, MenuShootTimer);
                ::TrackPopupMenu(menu, flags | TPM_RETURNCMD, x, y, 0, owner, nullptr);
                ::KillTimer(nullptr, timer);
                return 0;
            });
            Strip(position)->SendMessage(UWM_BUTTON_HIT, control, 1);
        }
        g_menuShoot = nullptr;
        if (shoot.picture.shot != nullptr) {
            EXPECT_TRUE(edtest::SaveScreenshot(name, shoot.picture.shot)) << name;
        }
        return shoot.picture;
    }
    // Each menu window lies whole on the screen and shows text.
    static void ExpectReadable(const tMenuPicture& picture, size_t windows, const char* name)
    {
        ASSERT_NE(nullptr, picture.shot) << name << ": no menu came up";
        ASSERT_EQ(windows, picture.windows.size()) << name;
        const RECT screen{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
        for (const RECT& w : picture.windows) {
            RECT inside{};
            ::IntersectRect(&inside, &w, &screen);
            EXPECT_TRUE(::EqualRect(&inside, &w)) << name << ": a menu runs off the screen";
            EXPECT_GT(MenuInk(picture, w), 40) << name << ": a menu without text";
        }
    }

    HRESULT m_ole = E_FAIL;
    CFakeRackEngine engine;
    CFakeRackHost host{&engine};
    CRackState state;
    CInstrumentsWnd* rack = nullptr;
    HBITMAP lastShot = nullptr;
};

} // namespace

TEST_F(InstrumentRack, WithoutStacksSixteenRowsFillTheWidth)
{
    engine.Put(0, engine.Add("Grand"));
    MakeRack();
    EXPECT_EQ(16, rack->GetTotalRows());
    EXPECT_FALSE(rack->IsScrollBarShown());
    EXPECT_FALSE(rack->GetScrollBar()->IsWindowVisible());
    EXPECT_EQ(850, StripWidth(0));
    EXPECT_EQ(L"Grand", Strip(0)->GetNameText());
    EXPECT_EQ(L"Click to load...", Strip(1)->GetNameText());
    for (int p = 0; p < 16; ++p) {
        EXPECT_EQ(p, Strip(p)->GetChannel());
        EXPECT_EQ(-1, Strip(p)->GetMember());
    }
}

namespace {

// Moves and renames of the strips' controls, seen by a hook on the thread's sent messages
// (the controls are the children of the windows named "InstrumentStrip").
struct tControlTraffic
{
    int moves = 0;
    int renames = 0;
};
tControlTraffic* g_controlTraffic = nullptr;

LRESULT CALLBACK CountControlTraffic(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && g_controlTraffic != nullptr &&
        (sent->message == WM_WINDOWPOSCHANGED || sent->message == WM_SETTEXT)) {
        char parent[32] = {};
        if (::GetWindowTextA(::GetParent(sent->hwnd), parent, sizeof(parent)) > 0 &&
            std::strcmp(parent, "InstrumentStrip") == 0) {
            if (sent->message == WM_SETTEXT) {
                ++g_controlTraffic->renames;
            } else {
                const auto* position = reinterpret_cast<const WINDOWPOS*>(sent->lParam);
                if ((position->flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE))
                    ++g_controlTraffic->moves;
            }
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace

// Every move or rename of a window is a trip to the window server: the editor's open made
// the strips' 288 controls at a point, renamed them for screen readers and moved them
// twice (once more when the rack widened its strips). Each control is now made in its
// place, with its name, in a strip as wide as the rack leaves it.
TEST_F(InstrumentRack, MakingTheRackNeitherMovesNorRenamesAStripsControls)
{
    engine.Put(0, engine.Add("Grand"));
    tControlTraffic traffic;
    g_controlTraffic = &traffic;
    HHOOK hook = ::SetWindowsHookExA(WH_CALLWNDPROC, CountControlTraffic, nullptr, ::GetCurrentThreadId());
    ASSERT_NE(nullptr, hook);
    MakeRack();
    ::UnhookWindowsHookEx(hook);
    g_controlTraffic = nullptr;
    EXPECT_EQ(0, traffic.moves);
    EXPECT_EQ(0, traffic.renames);
    // Made in place and named: the name, a slider and the output where the layout puts
    // them in a strip 850 wide, centred in the row, and the names a screen reader reads.
    const struct
    {
        UINT id;
        int left;
        int right;
        const char* name;
    } kPlaced[] = {
        {CInstrumentStripWnd::kNameId, 31, 31 + 850 - 663, "Instrument button"},
        {CInstrumentStripWnd::kSlider1Id, 850 - 462, 850 - 462 + 58, "First controller slider"},
        {CInstrumentStripWnd::kOutputId, 850 - 68, 850 - 2, "Channel assign button"},
    };
    for (const auto& entry : kPlaced) {
        CWnd* control = Strip(3)->GetControl(entry.id);
        ASSERT_NE(nullptr, control);
        CRect at;
        control->GetWindowRect(&at);
        Strip(3)->ScreenToClient(&at);
        EXPECT_EQ(entry.left, at.left) << entry.name;
        EXPECT_EQ(entry.right, at.right) << entry.name;
        EXPECT_GT(at.Height(), 0) << entry.name;
        EXPECT_EQ((25 - at.Height()) / 2, at.top) << entry.name;
        char name[64] = {};
        ::GetWindowTextA(control->m_hWnd, name, sizeof(name));
        EXPECT_STREQ(entry.name, name);
    }
}

TEST_F(InstrumentRack, AnExpandedStackAddsRowsAndScrollsToTheBottom)
{
    tFakeInstrument* stack = engine.AddStack("Layers", {"Pad", "Choir", "Bells"});
    engine.Put(15, stack);
    MakeRack();
    ASSERT_TRUE(rack->IsExpanded(15));
    EXPECT_EQ(19, rack->GetTotalRows());
    EXPECT_TRUE(rack->IsScrollBarShown());
    EXPECT_TRUE(rack->GetScrollBar()->IsWindowVisible());
    EXPECT_EQ(850 - 19, StripWidth(0));
    SCROLLINFO info{};
    rack->GetScrollBar()->GetScrollInfo(&info);
    EXPECT_EQ(3, info.nMax);
    EXPECT_EQ(16u, info.nPage);

    rack->SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(3, rack->GetFirstVisibleRow());
    EXPECT_EQ(3, Strip(0)->GetChannel());
    EXPECT_EQ(15, Strip(12)->GetChannel());
    EXPECT_EQ(L"Layers", Strip(12)->GetNameText());
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(15, Strip(13 + k)->GetChannel());
        EXPECT_EQ(k, Strip(13 + k)->GetMember());
        EXPECT_TRUE(Strip(13 + k)->IsMemberStrip());
    }
    EXPECT_EQ(L"Bells", Strip(15)->GetNameText());
    // Past the ends nothing moves.
    rack->SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(3, rack->GetFirstVisibleRow());
    rack->SendMessage(WM_VSCROLL, SB_PAGEUP, 0);
    EXPECT_EQ(0, rack->GetFirstVisibleRow());
    rack->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 2), 0);
    EXPECT_EQ(2, rack->GetFirstVisibleRow());
    rack->SendMessage(WM_VSCROLL, 9, 0); // not a scroll code
    EXPECT_EQ(2, rack->GetFirstVisibleRow());
}

TEST_F(InstrumentRack, TheScrollBarsThumbAndArrowReachTheLastRows)
{
    engine.Put(15, engine.AddStack("Layers", {"Pad", "Choir", "Bells"}));
    MakeRack();
    CVexaScrollBar* bar = rack->GetScrollBar();
    // The thumb dragged past the bottom: the last rows come into view and the thumb ends
    // where the lower arrow begins.
    edtest::DragScrollThumbPastEnd(bar);
    EXPECT_EQ(3, rack->GetFirstVisibleRow());
    EXPECT_EQ(L"Bells", Strip(15)->GetNameText());
    EXPECT_TRUE(edtest::ScrollThumbAtEnd(bar)) << "the thumb stops short of the end";
    // From the top, the lower arrow steps one row at a time and stops at the last.
    rack->SendMessage(WM_VSCROLL, SB_TOP, 0);
    for (int step = 1; step <= 4; ++step) {
        edtest::ClickScrollPart(bar, CVexaScrollBar::kSecondArrow);
        EXPECT_EQ(std::min(step, 3), rack->GetFirstVisibleRow()) << step;
    }
    EXPECT_EQ(L"Bells", Strip(15)->GetNameText());
}

TEST_F(InstrumentRack, TheWheelMovesOneRowPerWholeNotch)
{
    engine.Put(15, engine.AddStack("Layers", {"A", "B", "C"}));
    MakeRack();
    rack->SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
    const auto wheel = [this](int delta) {
        rack->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))), 0);
    };
    wheel(60);
    EXPECT_EQ(3, rack->GetFirstVisibleRow());
    wheel(60);
    EXPECT_EQ(2, rack->GetFirstVisibleRow());
    wheel(240);
    EXPECT_EQ(0, rack->GetFirstVisibleRow());
    wheel(-240);
    EXPECT_EQ(2, rack->GetFirstVisibleRow());
    // A wheel turned over a strip reaches the rack.
    Strip(4)->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(-120))), 0);
    EXPECT_EQ(3, rack->GetFirstVisibleRow());
}

TEST_F(InstrumentRack, CollapsingAStackWhoseMemberWasCurrentSelectsTheStack)
{
    tFakeInstrument* stack = engine.AddStack("Layers", {"A", "B"});
    engine.Put(4, stack);
    host.selectedChannel = 4;
    host.current = ItemOf(stack->members[1]);
    MakeRack();
    EXPECT_EQ(4 + 2, rack->GetCurrentRow()); // channel 4's row, then A, then B
    EXPECT_TRUE(Strip(6)->IsHighlighted());
    host.selects.clear();
    rack->SendMessage(UWM_EXPAND_STACK, 4, 0);
    EXPECT_FALSE(rack->IsExpanded(4));
    ASSERT_FALSE(host.selects.empty());
    EXPECT_EQ(nullptr, host.selects[0].first);
    EXPECT_EQ(4, host.selects[0].second);
    EXPECT_EQ(ItemOf(stack), host.current);
    // The next layout finds the stack's row current.
    rack->Relayout();
    EXPECT_EQ(4, rack->GetCurrentRow());
    EXPECT_TRUE(Strip(4)->IsHighlighted());
}

TEST_F(InstrumentRack, AChannelThatLosesItsStackTakesTheAutoExpandSetting)
{
    WriteSettingDword(SettingId::AutoExpandStacks, 0);
    tFakeInstrument* stack = engine.AddStack("Layers", {"A", "B"});
    engine.Put(2, stack);
    MakeRack();
    EXPECT_FALSE(rack->IsExpanded(2));
    EXPECT_EQ(16, rack->GetTotalRows());
    rack->SetExpanded(2, true);
    EXPECT_EQ(18, rack->GetTotalRows());
    engine.Put(2, engine.Add("Plain"));
    rack->Relayout();
    EXPECT_FALSE(rack->IsExpanded(2));
    EXPECT_EQ(16, rack->GetTotalRows());
    WriteSettingDword(SettingId::AutoExpandStacks, 1);
    rack->Relayout();
    EXPECT_TRUE(rack->IsExpanded(2));
}

TEST_F(InstrumentRack, ClicksSelectTheStripsInstrumentUnlessBusyOrLoading)
{
    tFakeInstrument* stack = engine.AddStack("Layers", {"A", "B"});
    engine.Put(1, stack);
    MakeRack();
    host.selects.clear();
    // Row 3 is member B of channel 1's stack.
    rack->SendMessage(WM_PARENTNOTIFY, WM_LBUTTONDOWN, MAKELPARAM(200, 3 * 25 + 5));
    ASSERT_EQ(1u, host.selects.size());
    EXPECT_EQ(ItemOf(stack->members[1]), host.selects[0].first);
    EXPECT_EQ(1, host.selects[0].second);
    // The current row again: nothing.
    rack->SendMessage(WM_PARENTNOTIFY, WM_RBUTTONDOWN, MAKELPARAM(200, 3 * 25 + 5));
    EXPECT_EQ(1u, host.selects.size());
    host.busy = 1;
    rack->SendMessage(WM_PARENTNOTIFY, WM_LBUTTONDOWN, MAKELPARAM(200, 5));
    host.busy = 0;
    engine.loading = true;
    rack->SendMessage(WM_PARENTNOTIFY, WM_LBUTTONDOWN, MAKELPARAM(200, 5));
    engine.loading = false;
    EXPECT_EQ(1u, host.selects.size());
    rack->SendMessage(WM_PARENTNOTIFY, WM_LBUTTONDOWN, MAKELPARAM(200, 5));
    ASSERT_EQ(2u, host.selects.size());
    EXPECT_EQ(nullptr, host.selects[1].first); // an empty channel
    EXPECT_EQ(0, host.selects[1].second);
}

TEST_F(InstrumentRack, SlidersSendProgramChangesRegisteredParametersAndMemberValues)
{
    tFakeInstrument* stack = engine.AddStack("Layers", {"A", "B"});
    engine.Put(0, engine.Add("Grand"));
    engine.Put(3, stack);
    MakeRack();
    // The first selector set to program change through its menu.
    std::vector<std::string> offered;
    {
        CScopedTracker tracker([&](HMENU menu, UINT, int, int, HWND) -> UINT {
            offered = MenuTexts(menu);
            // Columns start at rows 42 and 85.
            for (int position = 0; position < 123; ++position) {
                const bool breaks =
                    (::GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION) & MF_MENUBARBREAK) != 0;
                EXPECT_EQ(position == 42 || position == 85, breaks) << position;
            }
            EXPECT_NE(0u, ::GetMenuState(menu, 7, MF_BYPOSITION) & MF_CHECKED);
            return 121; // row 120
        });
        Strip(0)->SendMessage(UWM_BUTTON_HIT, 108, 1);
    }
    ASSERT_EQ(123u, offered.size());
    EXPECT_EQ("7 Channel Volume", offered[7]);
    EXPECT_EQ("Coarse Tune (Semitones)", offered[122]);
    const tSliderAssignment* stored = state.FindAssignment(0, tRackMemberKey{});
    ASSERT_NE(nullptr, stored);
    EXPECT_EQ(120, stored->rows[0]);

    engine.sent.clear();
    Strip(0)->SendMessage(UWM_VALUE_CHANGED, 109, 17);  // the first slider, now program change
    Strip(0)->SendMessage(UWM_VALUE_CHANGED, 112, 70);  // fine tune
    Strip(0)->SendMessage(UWM_VALUE_CHANGED, 115, 127); // pan
    EXPECT_EQ((std::vector<std::string>{"program 0 17", "B0 100 1", "B0 101 0", "B0 6 70", "B0 10 127"}),
              engine.sent);
    EXPECT_EQ(L"+010", Strip(0)->GetValueText(1));
    EXPECT_EQ(L"R63", Strip(0)->GetValueText(2));
    EXPECT_TRUE(host.modified);

    // A member strip: its second selector offers fine and coarse tune only, and its
    // sliders set the member's values.
    CInstrumentStripWnd* member = Strip(4);
    ASSERT_TRUE(member->IsMemberStrip());
    HMENU menu = member->BuildSelectorMenu(1);
    EXPECT_EQ((std::vector<std::string>{"Fine Tune (Cents)", "Coarse Tune (Semitones)"}), MenuTexts(menu));
    ::DestroyMenu(menu);
    engine.sent.clear();
    member->SendMessage(UWM_VALUE_CHANGED, 109, 99);
    member->SendMessage(UWM_VALUE_CHANGED, 112, 70);
    EXPECT_EQ((std::vector<std::string>{"member A 1 99", "member A 3 70"}), engine.sent);
}

TEST_F(InstrumentRack, RefreshShowsTheEnginesValuesAndTheActivityLight)
{
    engine.Put(2, engine.Add("Grand"));
    MakeRack();
    engine.table[7 * 16 + 2] = 100;
    engine.table[121 * 16 + 2] = 0;
    engine.table[10 * 16 + 2] = 0;
    engine.activity[2] = 9;
    rack->RefreshStrips();
    EXPECT_EQ(L"100", Strip(2)->GetValueText(0));
    EXPECT_EQ(L"-100", Strip(2)->GetValueText(1));
    EXPECT_EQ(L"L64", Strip(2)->GetValueText(2));
    EXPECT_TRUE(Strip(2)->IsLightOn());
    engine.activity[2] = 254; // unchanged: still active
    rack->RefreshStrips();
    EXPECT_TRUE(Strip(2)->IsLightOn());
    engine.activity[2] = 255; // quiet: three refreshes of afterglow
    rack->RefreshStrips();
    rack->RefreshStrips();
    EXPECT_TRUE(Strip(2)->IsLightOn());
    rack->RefreshStrips();
    EXPECT_FALSE(Strip(2)->IsLightOn());
}

TEST_F(InstrumentRack, StacksShowImpliedMuteAndPartialSolo)
{
    tFakeInstrument* stack = engine.AddStack("Layers", {"A", "B"});
    engine.Put(0, stack);
    engine.Put(1, engine.Add("Other"));
    MakeRack();
    tRackItem* s = ItemOf(stack);
    tRackItem* a = ItemOf(stack->members[0]);
    tRackItem* b = ItemOf(stack->members[1]);
    struct tCase
    {
        const char* what;
        std::vector<std::pair<tRackItem*, tRackItem*>> soloed; // (stack, item) on channel 0
        std::vector<std::pair<tRackItem*, tRackItem*>> muted;
        bool otherChannelSolo;
        bool soloLit, soloPartial, muteLit, muteImplied;
    };
    const tCase cases[] = {
        {"nothing", {}, {}, false, false, false, false, false},
        {"one member soloed", {{s, a}}, {}, false, false, true, false, false},
        {"all members soloed", {{s, a}, {s, b}}, {}, false, true, true, false, false},
        {"a member muted", {}, {{s, b}}, false, false, false, false, true},
        {"the stack muted", {}, {{nullptr, s}}, false, false, false, true, false},
        {"another channel soloed", {}, {}, true, false, false, false, true},
        {"soloed member beside another solo", {{s, a}}, {}, true, false, true, false, false},
    };
    for (const tCase& c : cases) {
        for (tRackItem* item : {s, a, b}) {
            engine.SetChannelSolo(false, 0, s, item);
            engine.SetChannelSolo(false, 0, nullptr, item);
            engine.SetChannelMute(false, 0, s, item);
            engine.SetChannelMute(false, 0, nullptr, item);
        }
        for (const auto& p : c.soloed)
            engine.SetChannelSolo(true, 0, p.first, p.second);
        for (const auto& p : c.muted)
            engine.SetChannelMute(true, 0, p.first, p.second);
        engine.otherSolo = c.otherChannelSolo;
        rack->RefreshStrips();
        EXPECT_EQ(c.soloLit, Strip(0)->IsSoloLit()) << c.what;
        EXPECT_EQ(c.soloPartial, Strip(0)->IsSoloPartial()) << c.what;
        EXPECT_EQ(c.muteLit, Strip(0)->IsMuteLit()) << c.what;
        EXPECT_EQ(c.muteImplied, Strip(0)->IsMuteImplied()) << c.what;
    }
    // The member strip of a muted stack shows its mute implied.
    engine.otherSolo = false;
    engine.SetChannelMute(true, 0, nullptr, s);
    rack->RefreshStrips();
    EXPECT_TRUE(Strip(1)->IsMuteImplied());
    EXPECT_FALSE(Strip(1)->IsMuteLit());
    // The mute button toggles the engine's mute of what the strip shows.
    Strip(3)->SendMessage(UWM_BUTTON_HIT, CInstrumentStripWnd::kMuteId, 1); // channel 1, after A and B
    EXPECT_TRUE(engine.IsChannelMuted(1, nullptr, ItemOf(engine.channels[1])));
}

TEST_F(InstrumentRack, TwoFilesDroppedOnALoadedChannelReplaceThenStack)
{
    CTempDir dir;
    const std::string first = dir.File("First.vxa");
    const std::string second = dir.File("Second.vxa");
    std::ofstream(first).put('x');
    std::ofstream(second).put('x');
    engine.Put(0, engine.Add("Grand"));
    MakeRack();
    CFakeDataObject data;
    std::vector<uint8_t> bytes(sizeof(DROPFILES), 0);
    DROPFILES header{};
    header.pFiles = sizeof(DROPFILES);
    std::memcpy(bytes.data(), &header, sizeof(header));
    for (const std::string& name : {first, dir.File("readme.txt"), second})
        bytes.insert(bytes.end(), name.c_str(), name.c_str() + name.size() + 1);
    bytes.push_back(0);
    data.Offer(CF_HDROP, bytes);
    EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_MOVE), DropAt(data, NameCentre(0)));
    EXPECT_EQ((std::vector<std::string>{"load " + first + " ch0 index -1 replace",
                                        "load " + second + " ch0 index -1 stack"}),
              host.log);
    std::string entry;
    ASSERT_TRUE(ReadRecentEntry(1, &entry));
    EXPECT_EQ(second + "|-1|", entry);
    // The file that is no instrument is named with the reason it was left.
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_EQ("2 of the 3 files dropped were loaded.\r\n\r\nNot loaded:\r\n"
              "readme.txt: it is not an instrument file or a performance",
              CMessageBoxRecorder::Boxes()[0].text);

    // Not over the name: refused; a missing file is reported and cleaned from the list,
    // and the next file still joins the stack.
    CMessageBoxRecorder::Reset();
    host.log.clear();
    EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_NONE),
              DropAt(data, CPoint(NameCentre(0).x + 500, NameCentre(0).y)));
    EXPECT_TRUE(host.log.empty());
    AddRecentInstrumentFile(first.c_str(), -1);
    ::DeleteFileA(first.c_str());
    DropAt(data, NameCentre(0));
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_EQ("1 of the 3 files dropped was loaded.\r\n\r\nNot loaded:\r\n"
              "readme.txt: it is not an instrument file or a performance\r\n"
              "First.vxa: the file could not be found",
              CMessageBoxRecorder::Boxes()[0].text);
    EXPECT_EQ((std::vector<std::string>{"load " + second + " ch0 index -1 stack"}), host.log);
    for (int n = 1; n <= kRecentListCapacity; ++n) {
        if (ReadRecentEntry(n, &entry)) {
            EXPECT_EQ(std::string::npos, entry.find("First.vxa"))
                << "the missing file stays in the recent list";
        }
    }
}

TEST_F(InstrumentRack, HostileDropsAreRefusedWithNothingLoaded)
{
    CTempDir dir;
    const std::string file = dir.File("Real.vxa");
    std::ofstream(file).put('x');
    tFakeInstrument* mine = engine.Add("Mine");
    tFakeInstrument* gone = engine.Add("Gone");
    engine.Unload(gone);
    MakeRack();
    const CLIPFORMAT downloads = static_cast<CLIPFORMAT>(::RegisterClipboardFormatA(kDownloadListFormat));
    const CLIPFORMAT instruments = static_cast<CLIPFORMAT>(::RegisterClipboardFormatA(kInstrumentListFormat));
    const auto downloadList = [&](int32_t count, bool terminated) {
        std::vector<uint8_t> bytes(8 + kDownloadRecordSize, 0);
        std::memcpy(bytes.data() + 4, &count, 4);
        if (terminated)
            std::memcpy(bytes.data() + 8, file.c_str(), file.size() + 1);
        else
            std::memset(bytes.data() + 8, 'a', kDownloadPathSize);
        const int32_t kind = kDropKindInstrumentFile;
        std::memcpy(bytes.data() + 8 + 260, &kind, 4);
        return bytes;
    };
    const auto instrumentList = [](uintptr_t owner, std::vector<uintptr_t> items, uintptr_t count) {
        std::vector<uintptr_t> words = {owner, count};
        words.insert(words.end(), items.begin(), items.end());
        const auto* raw = reinterpret_cast<const uint8_t*>(words.data());
        return std::vector<uint8_t>(raw, raw + words.size() * sizeof(uintptr_t));
    };
    const std::wstring longName = L"C:\\" + std::wstring(262, L'b') + L".vxa";
    std::vector<uint8_t> wide(sizeof(DROPFILES), 0);
    DROPFILES header{};
    header.pFiles = sizeof(DROPFILES);
    header.fWide = TRUE;
    std::memcpy(wide.data(), &header, sizeof(header));
    const auto* rawName = reinterpret_cast<const uint8_t*>(longName.c_str());
    wide.insert(wide.end(), rawName, rawName + (longName.size() + 1) * 2);
    wide.push_back(0);
    wide.push_back(0);

    struct tCase
    {
        const char* what;
        CLIPFORMAT format;
        std::vector<uint8_t> bytes;
    };
    const uintptr_t tag = host.GetInstanceTag();
    const tCase cases[] = {
        {"download count past the block", downloads, downloadList(2, true)},
        {"unterminated download path", downloads, downloadList(1, false)},
        {"instrument count past the block", instruments,
         instrumentList(tag, {reinterpret_cast<uintptr_t>(mine)}, 2)},
        {"stale instrument", instruments, instrumentList(tag, {reinterpret_cast<uintptr_t>(gone)}, 1)},
        {"another instance's list", instruments,
         instrumentList(tag + 1, {reinterpret_cast<uintptr_t>(mine)}, 1)},
        {"cut wide name", CF_HDROP, wide},
    };
    for (const tCase& c : cases) {
        CFakeDataObject data;
        data.Offer(c.format, c.bytes);
        EXPECT_EQ(static_cast<DWORD>(DROPEFFECT_NONE), DropAt(data, NameCentre(0))) << c.what;
        EXPECT_TRUE(host.log.empty()) << c.what;
        EXPECT_TRUE(engine.assigned.empty()) << c.what;
    }
    // The same lists made well are taken.
    CFakeDataObject good;
    good.Offer(
        instruments,
        instrumentList(tag, {reinterpret_cast<uintptr_t>(gone), reinterpret_cast<uintptr_t>(mine)}, 2));
    EXPECT_NE(static_cast<DWORD>(DROPEFFECT_NONE), DropAt(good, NameCentre(0)));
    EXPECT_EQ((std::vector<std::string>{"Mine -> 0 -1"}), engine.assigned);
    CFakeDataObject download;
    download.Offer(downloads, downloadList(1, true));
    EXPECT_NE(static_cast<DWORD>(DROPEFFECT_NONE), DropAt(download, NameCentre(0)));
    EXPECT_EQ((std::vector<std::string>{"load " + file + " ch0 index -1 replace"}), host.log);
}

TEST_F(InstrumentRack, BrowseOpensTheDialogLoadsTheChoiceAndRemembersIt)
{
    CTempDir dir;
    const std::string file = dir.File("Demo.xsp");
    std::ofstream(file).put('x');
    WriteSettingString(SettingId::RecentFolder, dir.Path().c_str(), " 0");
    MakeRack();
    host.dialogPath = file;
    std::vector<std::string> top;
    std::vector<std::string> load;
    {
        CScopedTracker tracker([&](HMENU menu, UINT, int, int, HWND) -> UINT {
            top = MenuTexts(menu);
            load = MenuTexts(::GetSubMenu(menu, 0));
            return kStripMenuBrowseLoad;
        });
        Strip(5)->SendMessage(UWM_BUTTON_HIT, CInstrumentStripWnd::kNameId, 1);
    }
    EXPECT_EQ((std::vector<std::string>{"Load", "Stack", "Detach", "-", "Loaded instruments...", "-",
                                        "Stack properties...", "Channel properties..."}),
              top);
    EXPECT_EQ((std::vector<std::string>{"Browse...", "-"}), load);
    EXPECT_EQ((std::vector<std::string>{"open dialog in '" + dir.Path() + "'",
                                        "load " + file + " ch5 index -1 replace"}),
              host.log);
    std::string entry;
    ASSERT_TRUE(ReadRecentEntry(1, &entry));
    EXPECT_EQ(file + "|-1|", entry);

    // Now the recent list offers it, shortened, and choosing it loads it again.
    host.log.clear();
    UINT recentId = 0;
    {
        CScopedTracker tracker([&](HMENU menu, UINT, int, int, HWND) -> UINT {
            recentId = FindItem(menu, ShortenPath(file));
            return recentId;
        });
        Strip(5)->SendMessage(UWM_BUTTON_HIT, CInstrumentStripWnd::kNameId, 1);
    }
    EXPECT_EQ(kStripMenuRecentLoad, recentId);
    EXPECT_EQ((std::vector<std::string>{"load " + file + " ch5 index -1 replace"}), host.log);
}

TEST_F(InstrumentRack, TheLoadAndStackMenusOfferTheBuiltInContentByFolder)
{
    CTempDir dir;
    const std::string piano = dir.File("Piano.vxa");
    const std::string violins = dir.File("Violins.vxa");
    std::ofstream(piano).put('x');
    std::ofstream(violins).put('x');
    // Items numbered as the content list numbers them; one past the menu's id range.
    engine.content.AddItem(new CContentInst("Piano", piano.c_str(), 2, 0));
    engine.content.AddItem(new CContentInst("Far away", piano.c_str(), 0, 2001));
    engine.content.FindOrAddSubFolder("Strings")->AddItem(
        new CContentInst("Violins", violins.c_str(), -1, 1));
    engine.contentFiles = {{0, {piano, 2}}, {1, {violins, -1}}, {2001, {piano, 0}}};
    const std::string recent = dir.File("Recent.xsp");
    std::ofstream(recent).put('x');
    AddRecentInstrumentFile(recent.c_str(), -1);
    engine.Put(3, engine.Add("Organ"));
    MakeRack();

    std::vector<std::string> load;
    std::vector<std::string> strings;
    std::vector<std::string> stack;
    UINT violinsOnStack = 0;
    {
        CScopedTracker tracker([&](HMENU menu, UINT, int, int, HWND) -> UINT {
            load = MenuTexts(::GetSubMenu(menu, 0));
            strings = MenuTexts(::GetSubMenu(::GetSubMenu(menu, 0), 3));
            stack = MenuTexts(::GetSubMenu(menu, 1));
            violinsOnStack = FindItem(::GetSubMenu(menu, 1), "Violins");
            return FindItem(::GetSubMenu(menu, 0), "Piano");
        });
        Strip(3)->SendMessage(UWM_BUTTON_HIT, CInstrumentStripWnd::kNameId, 1);
    }
    // Browse, the content's items then its folders, a separator, the recent list.
    EXPECT_EQ((std::vector<std::string>{"Browse...", "-", "Piano", "Strings", "-", ShortenPath(recent)}),
              load);
    EXPECT_EQ((std::vector<std::string>{"Violins"}), strings);
    EXPECT_EQ(load, stack);
    EXPECT_EQ(kStripMenuContentStack + 1, violinsOnStack);
    EXPECT_EQ((std::vector<std::string>{"load " + piano + " ch3 index 2 replace"}), host.log);
    // Built-in content does not join the recent list.
    std::string entry;
    ASSERT_TRUE(ReadRecentEntry(1, &entry));
    EXPECT_EQ(recent + "|-1|", entry);

    host.log.clear();
    {
        CScopedTracker tracker([&](HMENU, UINT, int, int, HWND) -> UINT { return violinsOnStack; });
        Strip(3)->SendMessage(UWM_BUTTON_HIT, CInstrumentStripWnd::kNameId, 1);
    }
    EXPECT_EQ((std::vector<std::string>{"load " + violins + " ch3 index -1 stack"}), host.log);

    // An item the content no longer holds, or whose file went, loads nothing.
    host.log.clear();
    engine.contentFiles.erase(0);
    std::remove(violins.c_str());
    for (UINT chosen : {kStripMenuContentLoad + 0u, kStripMenuContentLoad + 1u}) {
        CScopedTracker tracker([&](HMENU, UINT, int, int, HWND) -> UINT { return chosen; });
        Strip(3)->SendMessage(UWM_BUTTON_HIT, CInstrumentStripWnd::kNameId, 1);
    }
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(1u, CMessageBoxRecorder::Boxes().size()) << "the missing file is reported";
}

TEST_F(InstrumentRack, APressOnTheNameOpensTheMenuUnlessItEditsAStacksName)
{
    engine.Put(1, engine.AddStack("Layers", {"A"}));
    MakeRack();
    int menus = 0;
    std::vector<std::string> seen;
    CScopedTracker tracker([&](HMENU menu, UINT, int, int, HWND) -> UINT {
        ++menus;
        seen = MenuTexts(menu);
        return 0;
    });
    struct Case
    {
        int strip;
        bool onArrow;
        bool opensMenu; // else the press opens the name for typing
    } const cases[] = {
        {0, false, true}, // "Click to load..." on an empty channel
        {0, true, true},
        {1, false, false}, // a stack's name is edited in place
        {1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "strip " << c.strip << (c.onArrow ? " arrow" : " text"));
        menus = 0;
        seen.clear();
        auto* name = static_cast<CEditTextControl*>(Strip(c.strip)->GetControl(CInstrumentStripWnd::kNameId));
        CRect field;
        name->GetClientRect(&field);
        // The arrow is the field's right end.
        const LPARAM at = MAKELPARAM(c.onArrow ? field.right - 5 : 20, field.Height() / 2);
        name->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
        name->SendMessage(WM_LBUTTONUP, 0, at);
        EXPECT_EQ(c.opensMenu ? 1 : 0, menus);
        EXPECT_EQ(!c.opensMenu, name->IsEditing());
        if (c.opensMenu) {
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ("Load", seen.front());
        }
        name->CancelEdit();
    }
}

TEST_F(InstrumentRack, ScreenshotsOfTheStripsMenusOpen)
{
    CTempDir dir;
    const std::string piano = dir.File("Piano.vxa");
    std::ofstream(piano).put('x');
    engine.content.AddItem(new CContentInst("Piano", piano.c_str(), 0, 0));
    engine.content.FindOrAddSubFolder("Strings")->AddItem(new CContentInst("Violins", piano.c_str(), -1, 1));
    AddRecentInstrumentFile(piano.c_str(), -1);
    engine.Put(0, engine.Add("Concert Grand"));
    MakeRack();
    host.ShowWindow(SW_SHOW);
    ::SetForegroundWindow(host.m_hWnd);
    edtest::Pump();

    // The name's menu with its Load sub-menu open beside it: built-in content, recent list.
    tMenuPicture context = PhotographMenu(0, CInstrumentStripWnd::kNameId, true, "strip_menu_load");
    ExpectReadable(context, 2, "strip_menu_load");
    if (context.windows.size() == 2) {
        const RECT& top = context.windows[0];
        const RECT& load = context.windows[1];
        EXPECT_GE(load.left, top.right - 8) << "the sub-menu covers its parent";
        // Six lines: Browse, a separator, two content entries, a separator, a recent file.
        EXPECT_GE(load.bottom - load.top, 4 * 14) << "the sub-menu is cut short";
    }
    ::DeleteObject(context.shot);

    // The first selector's controllers in three columns, each with its names.
    tMenuPicture selector =
        PhotographMenu(0, CInstrumentStripWnd::kSelector1Id, false, "strip_menu_selector");
    ExpectReadable(selector, 1, "strip_menu_selector");
    if (selector.windows.size() == 1) {
        const RECT& w = selector.windows[0];
        const LONG third = (w.right - w.left) / 3;
        for (int column = 0; column < 3; ++column) {
            const RECT part{w.left + column * third, w.top, w.left + (column + 1) * third, w.bottom};
            EXPECT_GT(MenuInk(selector, part), 100) << "column " << column << " is empty";
        }
        EXPECT_GT(w.right - w.left, 3 * 60) << "three columns of names do not fit";
    }
    ::DeleteObject(selector.shot);

    // The output menu: the host's pairs and the effects buses.
    tMenuPicture output = PhotographMenu(0, CInstrumentStripWnd::kOutputId, false, "strip_menu_output");
    ExpectReadable(output, 1, "strip_menu_output");
    ::DeleteObject(output.shot);
}

TEST_F(InstrumentRack, TheContextMenuOffersHelpOnlyForFileInstrumentsWithADocument)
{
    CTempDir dir;
    const std::string file = dir.File("Grand.vxa");
    std::ofstream(file).put('x');
    std::ofstream(dir.File("Grand.pdf")).put('x');
    engine.Put(0, engine.Add("Grand", kRackItemFile, file));
    engine.Put(1, engine.Add("Built in", kRackItemBuiltIn, file));
    engine.Put(2, engine.AddStack("Layers", {"A"}));
    MakeRack();
    std::vector<std::string> seen;
    CScopedTracker tracker([&](HMENU menu, UINT, int, int, HWND) -> UINT {
        seen = MenuTexts(menu);
        return kStripMenuStackProperties;
    });
    Strip(0)->SendMessage(UWM_BUTTON_HIT, CInstrumentStripWnd::kNameId, 1);
    EXPECT_EQ("Help on Grand", seen.back());
    EXPECT_TRUE(host.log.empty()); // stack properties greyed and refused for a non-stack
    Strip(1)->SendMessage(UWM_BUTTON_HIT, CInstrumentStripWnd::kNameId, 1);
    EXPECT_EQ("Channel properties...", seen.back());
    Strip(2)->SendMessage(UWM_BUTTON_HIT, CInstrumentStripWnd::kNameId, 1);
    EXPECT_EQ((std::vector<std::string>{"Stack properties ch2"}), host.log);
}

namespace {

// The instrument on channel 0 with three effects: one without banks, one whose requests
// fail, and one with three banks (one preset, three presets, none), bank 1 preset 2
// current.
struct tEffectsFixture
{
    tFakeInstrument* grand;
    tFakeRackEffect* reverb;
    tFakeRackEffect* broken;
    tFakeRackEffect* hall;
};

tEffectsFixture PutInstrumentWithEffects(CFakeRackEngine& engine)
{
    tEffectsFixture f{};
    f.grand = engine.Add("Grand");
    f.reverb = engine.AddEffect(f.grand, "Reverb - click here");
    f.reverb->banks = {"Only"};
    f.reverb->presets = {{"One"}};
    f.broken = engine.AddEffect(f.grand, "Broken");
    f.broken->fails = true;
    f.hall = engine.AddEffect(f.grand, "Hall");
    f.hall->banks = {"Rooms", "Halls", "Plates"};
    f.hall->presets = {{"Studio"}, {"Small", "Large", "Huge"}, {}};
    f.hall->currentBank = 1;
    f.hall->currentProgram = 2;
    engine.Put(0, f.grand);
    return f;
}

// A hit on the arrow (right part) of the effects button.
constexpr LPARAM kEffectsArrowHit = 2 << 8 | 1;

} // namespace

TEST_F(InstrumentRack, TheEffectsMenuOffersEachEffectWithItsBanksAndPresets)
{
    const tEffectsFixture f = PutInstrumentWithEffects(engine);
    MakeRack();
    struct tSeen
    {
        std::vector<std::string> top, hall, halls;
        std::vector<UINT> topIds, hallIds, hallsIds;
        std::vector<bool> hallChecked, hallsChecked;
    } seen;
    const auto ids = [](HMENU menu) {
        std::vector<UINT> out;
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i)
            out.push_back(::GetMenuItemID(menu, i));
        return out;
    };
    const auto checks = [](HMENU menu) {
        std::vector<bool> out;
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i)
            out.push_back((::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) != 0);
        return out;
    };
    {
        CScopedTracker tracker([&](HMENU menu, UINT, int, int, HWND) -> UINT {
            seen.top = MenuTexts(menu);
            seen.topIds = ids(menu);
            HMENU hall = ::GetSubMenu(menu, 2);
            seen.hall = MenuTexts(hall);
            seen.hallIds = ids(hall);
            seen.hallChecked = checks(hall);
            HMENU halls = ::GetSubMenu(hall, 3);
            seen.halls = MenuTexts(halls);
            seen.hallsIds = ids(halls);
            seen.hallsChecked = checks(halls);
            return CStripEffectsMenu::PresetId(2, 1, 0);
        });
        // The left part of the button opens nothing.
        Strip(0)->SendMessage(UWM_BUTTON_HIT, CInstrumentStripWnd::kEffectsId, 1);
        EXPECT_TRUE(seen.top.empty());
        Strip(0)->SendMessage(UWM_BUTTON_HIT, CInstrumentStripWnd::kEffectsId, kEffectsArrowHit);
    }
    // A single bank and a failing effect are plain items that open the editor; " - click
    // here" is not shown.
    EXPECT_EQ((std::vector<std::string>{"Reverb", "Broken", "Hall"}), seen.top);
    EXPECT_EQ(0xFFFF0003u, seen.topIds[0]);
    EXPECT_EQ(0xFFFF0004u, seen.topIds[1]);
    EXPECT_EQ(0xFFFFFFFFu, seen.topIds[2]) << "the effect with banks is a sub-menu";
    EXPECT_EQ((std::vector<std::string>{"Edit", "-", "Rooms", "Halls", "Plates"}), seen.hall);
    EXPECT_EQ(0xFFFF0005u, seen.hallIds[0]);
    EXPECT_EQ(0x00FF0005u, seen.hallIds[2]) << "a bank of one preset is chosen whole";
    EXPECT_EQ(0x02FF0005u, seen.hallIds[4]) << "a bank without presets too";
    EXPECT_EQ((std::vector<bool>{false, false, false, false, false}), seen.hallChecked)
        << "the current bank is a sub-menu: no plain item is checked";
    EXPECT_EQ((std::vector<std::string>{"Default Preset", "-", "Small", "Large", "Huge"}), seen.halls);
    EXPECT_EQ(0x01FF0005u, seen.hallsIds[0]);
    EXPECT_EQ(0x01000005u, seen.hallsIds[2]);
    EXPECT_EQ(0x01020005u, seen.hallsIds[4]);
    EXPECT_EQ((std::vector<bool>{false, false, false, false, true}), seen.hallsChecked);
    EXPECT_EQ((std::vector<std::string>{"Hall: bank 1 preset 0"}), engine.effectCalls);

    // With another bank current, its plain item carries the check and no preset does.
    f.hall->currentBank = 0;
    {
        CScopedTracker tracker([&](HMENU menu, UINT, int, int, HWND) -> UINT {
            HMENU hall = ::GetSubMenu(menu, 2);
            seen.hallChecked = checks(hall);
            seen.hallsChecked = checks(::GetSubMenu(hall, 3));
            return 0;
        });
        Strip(0)->SendMessage(UWM_BUTTON_HIT, CInstrumentStripWnd::kEffectsId, kEffectsArrowHit);
    }
    EXPECT_EQ((std::vector<bool>{false, false, true, false, false}), seen.hallChecked);
    EXPECT_EQ((std::vector<bool>{false, false, false, false, false}), seen.hallsChecked);
}

TEST_F(InstrumentRack, AnEffectsMenuChoiceIsAppliedOnlyWhileItStillHolds)
{
    tEffectsFixture f = PutInstrumentWithEffects(engine);
    MakeRack();
    // Each choice is made while the menu is open; `change` alters the state meanwhile.
    struct tCase
    {
        const char* what;
        UINT id;
        std::function<void()> change;
        std::vector<std::string> calls; // what the effects are sent
        std::vector<std::string> log;   // what the editor is asked
    };
    tFakeRackEffect* hall = f.hall;
    const std::vector<tCase> cases = {
        {"edit of a plain effect",
         CStripEffectsMenu::EditId(0),
         nullptr,
         {},
         {"effect editor Reverb - click here"}},
        {"edit from the sub-menu", CStripEffectsMenu::EditId(2), nullptr, {}, {"effect editor Hall"}},
        {"a bank", CStripEffectsMenu::BankId(2, 0), nullptr, {"Hall: bank 0"}, {}},
        {"a bank's default preset", CStripEffectsMenu::BankId(2, 1), nullptr, {"Hall: bank 1"}, {}},
        {"a preset", CStripEffectsMenu::PresetId(2, 1, 2), nullptr, {"Hall: bank 1 preset 2"}, {}},
        {"nothing chosen", 0, nullptr, {}, {}},
        {"an id the menu does not make", 0x12345678u, nullptr, {}, {}},
        {"a preset byte without a bank", 0xFF010005u, nullptr, {}, {}},
        {"the instrument unloaded",
         CStripEffectsMenu::PresetId(2, 1, 2),
         [&] { engine.Unload(f.grand); },
         {},
         {}},
        {"the effect removed", CStripEffectsMenu::EditId(2), [&] { f.grand->fx.pop_back(); }, {}, {}},
        {"the second effect", CStripEffectsMenu::EditId(1), nullptr, {}, {"effect editor Broken"}},
        {"another effect in its place",
         CStripEffectsMenu::EditId(1),
         [&] { std::swap(f.grand->fx[1], f.grand->fx[2]); },
         {},
         {}},
        {"the bank gone", CStripEffectsMenu::BankId(2, 2), [&] { hall->banks.pop_back(); }, {}, {}},
        {"the preset gone",
         CStripEffectsMenu::PresetId(2, 1, 2),
         [&] { hall->presets[1].pop_back(); },
         {},
         {}},
    };
    for (const tCase& c : cases) {
        engine.unloaded.clear();
        f.grand->fx = {f.reverb, f.broken, f.hall};
        hall->banks = {"Rooms", "Halls", "Plates"};
        hall->presets = {{"Studio"}, {"Small", "Large", "Huge"}, {}};
        engine.Put(0, f.grand);
        engine.effectCalls.clear();
        host.log.clear();
        {
            CScopedTracker tracker([&](HMENU, UINT, int, int, HWND) -> UINT {
                if (c.change)
                    c.change();
                return c.id;
            });
            Strip(0)->SendMessage(UWM_BUTTON_HIT, CInstrumentStripWnd::kEffectsId, kEffectsArrowHit);
        }
        EXPECT_EQ(c.calls, engine.effectCalls) << c.what;
        EXPECT_EQ(c.log, host.log) << c.what;
    }

    // An instrument without effects opens no menu.
    engine.Put(1, engine.Add("Plain"));
    rack->Relayout();
    bool opened = false;
    CScopedTracker tracker([&](HMENU, UINT, int, int, HWND) -> UINT {
        opened = true;
        return 0;
    });
    Strip(1)->SendMessage(UWM_BUTTON_HIT, CInstrumentStripWnd::kEffectsId, kEffectsArrowHit);
    EXPECT_FALSE(opened);
}

TEST_F(InstrumentRack, Screenshots)
{
    MakeRack();
    Shot("rack_empty");
    // Empty rack: every strip's name reads the load prompt; the strip background is
    // drawn (not the window's white).
    EXPECT_NE(RGB(255, 255, 255), edtest::PixelOf(lastShot, 5, 12));
    ::DeleteObject(lastShot);

    engine.Put(0, engine.Add("Concert Grand"));
    engine.Put(1, engine.Add("Strings"));
    engine.Put(15, engine.AddStack("Layers", {"Pad", "Choir", "Bells"}));
    host.selectedChannel = 1;
    host.current = ItemOf(engine.channels[1]);
    rack->Relayout();
    Shot("rack_loaded_stack_expanded");
    EXPECT_EQ(19, rack->GetTotalRows());
    // The scroll bar covers the right 19 pixels, not the strips' colour.
    const COLORREF bar = edtest::PixelOf(lastShot, 840, 200);
    const COLORREF strip = edtest::PixelOf(lastShot, 5, 200);
    EXPECT_NE(bar, strip);

    // The expanded stack's button shows the collapse mark, pointing down: its dark
    // rows narrow towards the bottom.
    const tMarkShape shown = MarkShape(lastShot, ExpandButtonRect(15));
    EXPECT_GE(shown.ink, 15) << "no mark drawn on the expand button";
    EXPECT_GT(shown.firstRow, shown.lastRow + 2) << "the mark does not point down";
    ::DeleteObject(lastShot);

    rack->SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
    Shot("rack_scrolled");
    // The bottom rows are member strips with their dark band at the left.
    const COLORREF band = edtest::PixelOf(lastShot, 3, 15 * 25 + 12);
    EXPECT_LT(GetRValue(band) + GetGValue(band) + GetBValue(band), 3 * 60);
    ::DeleteObject(lastShot);

    // Collapsed, the mark points right: its dark columns narrow towards the right.
    rack->SendMessage(WM_VSCROLL, SB_TOP, 0);
    rack->SetExpanded(15, false);
    Shot("rack_stack_collapsed");
    const tMarkShape folded = MarkShape(lastShot, ExpandButtonRect(15));
    EXPECT_GE(folded.ink, 15) << "no mark drawn on the expand button";
    EXPECT_GT(folded.firstColumn, folded.lastColumn + 2) << "the mark does not point right";

    // The stack's channel number lies right of the expand button's mark and left of the
    // name, and shows "16:" whole: dark ink as wide as the three characters, clear of the
    // button's edges. (The number's first columns cover the button's right edge: the
    // three do not fit side by side at their widths.)
    const RECT expand = ExpandButtonRect(15);
    const RECT number = ControlRect(15, CInstrumentStripWnd::kNumberId);
    const RECT name = ControlRect(15, CInstrumentStripWnd::kNameId);
    EXPECT_LE(expand.right - 2, number.left) << "the number covers the expand button's mark";
    EXPECT_LE(number.right, name.left) << "the number runs under the name";
    int inkLeft = number.right, inkRight = number.left - 1;
    for (int y = number.top; y < number.bottom; ++y)
        for (int x = number.left; x < number.right; ++x) {
            const COLORREF c = edtest::PixelOf(lastShot, x, y);
            if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 0x50) {
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            }
        }
    EXPECT_GE(inkRight - inkLeft + 1, 10) << "the number is not whole";
    EXPECT_GT(inkLeft, number.left) << "the number is cut at the left";
    EXPECT_LT(inkRight, number.right - 1) << "the number is cut at the right";
    ::DeleteObject(lastShot);
}

TEST_F(InstrumentRack, MemberStripsShowTheirChannelAndTheSelectedMemberInYellow)
{
    engine.Put(15, engine.AddStack("Layers", {"Pad", "Choir", "Bells"}));
    engine.selectedMember = 1;
    MakeRack();
    rack->SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
    rack->RefreshStrips();
    Shot("rack_stack_member_selected");
    const auto count = [this](const RECT& area, auto test) {
        int n = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                n += test(edtest::PixelOf(lastShot, x, y)) ? 1 : 0;
        return n;
    };
    const auto yellow = [](COLORREF c) {
        return GetRValue(c) > 200 && GetGValue(c) > 200 && GetBValue(c) < 120;
    };
    const auto dark = [](COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 0x50; };
    for (int k = 0; k < 3; ++k) {
        const int position = 13 + k;
        ASSERT_EQ(k, Strip(position)->GetMember());
        const RECT number = ControlRect(position, CInstrumentStripWnd::kNumberId);
        // The number button sits right of the label, which ends at x 29.
        EXPECT_EQ(29, number.left);
        if (k == 1) {
            EXPECT_GE(count(number, yellow), 8) << "the selected member's number is not yellow";
            EXPECT_GE(count(number, dark), 8) << "the yellow number has no dark rim";
        } else {
            EXPECT_EQ(0, count(number, yellow)) << "member " << k << " is shown selected";
            EXPECT_GE(count(number, dark), 8) << "member " << k << " shows no number";
        }
        // "16:" in the tinted band left of the number, whole: dark ink there, as wide as
        // the three characters (a label under the button, or cut by it, shows less).
        const RECT label{9, position * 25 + 3, 29, position * 25 + 22};
        EXPECT_GE(count(label, dark), 12) << "member " << k << ": no channel label";
        int left = label.right;
        int right = label.left - 1;
        for (int x = label.left; x < label.right; ++x) {
            const RECT column{x, label.top, x + 1, label.bottom};
            if (count(column, dark) > 0) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        EXPECT_GE(right - left + 1, 10) << "member " << k << ": the label is not whole";
        EXPECT_GT(left, 9) << "member " << k << ": the label runs into the dark band";
    }
    ::DeleteObject(lastShot);
}

TEST_F(InstrumentRack, StripsAreTexturedOrFlatAsTheSchemeAsks)
{
    engine.Put(0, engine.Add("Concert Grand"));
    engine.Put(2, engine.AddStack("Layers", {"Pad", "Choir"}));
    MakeRack();
    // Row 2 of a strip lies above its controls: only the background shows there (strip
    // 5, an empty channel, is not the highlighted one; strip 3 is a member).
    const auto rowSpread = [this](int position) {
        int low = 3 * 255;
        int high = 0;
        for (int x = 240; x < 700; ++x) {
            const COLORREF c = edtest::PixelOf(lastShot, x, position * 25 + 2);
            low = std::min(low, GetRValue(c) + GetGValue(c) + GetBValue(c));
            high = std::max(high, GetRValue(c) + GetGValue(c) + GetBValue(c));
        }
        return high - low;
    };
    const auto rowMean = [this](int position) {
        int sum = 0;
        for (int x = 240; x < 700; ++x) {
            const COLORREF c = edtest::PixelOf(lastShot, x, position * 25 + 2);
            sum += GetRValue(c) + GetGValue(c) + GetBValue(c);
        }
        return sum / (700 - 240);
    };

    // Without the editor's texture the strips are shaded evenly along their length.
    // Either way every label reads against its strip, a member's channel label too.
    Shot("rack_plain");
    EXPECT_LE(rowSpread(5), 6);
    ::DeleteObject(lastShot);

    // With it, the texture shows through the shade, the same under a channel and a
    // member strip, and the member strips are darker.
    EditorTextureAddRef();
    ASSERT_NE(nullptr, GetEditorTextureBrush());
    Shot("rack_textured");
    EXPECT_GT(rowSpread(5), 12) << "no texture under a channel strip";
    EXPECT_GT(rowSpread(3), 12) << "no texture under a member strip";
    EXPECT_LT(rowMean(3), rowMean(5) - 20) << "a member strip is not darker than a channel strip";
    ::DeleteObject(lastShot);
    EditorTextureRelease();

    // The flat scheme: a light shade with a dark left edge.
    GetSkinColors()->m_detailDrawing = false;
    Shot("rack_flat");
    GetSkinColors()->m_detailDrawing = true;
    EXPECT_LE(rowSpread(5), 6);
    const COLORREF edge = edtest::PixelOf(lastShot, 0, 5 * 25 + 12);
    EXPECT_EQ(RGB(0x50, 0x50, 0x50), edge);
    const COLORREF ground = edtest::PixelOf(lastShot, 400, 5 * 25 + 2);
    EXPECT_GT(GetRValue(ground) + GetGValue(ground) + GetBValue(ground), 3 * 0xB4)
        << "not the flat scheme's shade";
    ::DeleteObject(lastShot);
}

// Every shown control of a channel strip, a stack's strip and a member strip sits in a
// window as tall as its picture, centred in the row: a window shorter than its picture
// cut the picture at the open while a full drawing showed it whole past the window, and
// a taller one left it off centre (a member's fixed selectors, whose look is shorter
// than the menu look the layout had placed).
TEST_F(InstrumentRack, EachStripControlIsAsTallAsItsPictureAndCentredInTheRow)
{
    engine.Put(0, engine.Add("Concert Grand"));
    engine.Put(2, engine.AddStack("Layers", {"Pad", "Choir"}));
    MakeRack();
    for (int position : {0, 1, 2, 3}) {
        CInstrumentStripWnd* strip = Strip(position);
        ASSERT_EQ(position == 3, strip->IsMemberStrip()) << "strip " << position;
        CRect row;
        strip->GetClientRect(&row);
        int placed = 0;
        for (HWND child = ::GetWindow(strip->m_hWnd, GW_CHILD); child != nullptr;
             child = ::GetWindow(child, GW_HWNDNEXT)) {
            if (!::IsWindowVisible(child))
                continue;
            CWnd* control = CWnd::FromHandlePermanent(child);
            int width = 0;
            int height = 0;
            if (auto* button = dynamic_cast<CButtonControl*>(control))
                button->GetImageSize(&width, &height);
            else if (auto* slider = dynamic_cast<CSliderControl*>(control))
                slider->GetImageSize(&width, &height);
            else
                continue; // the activity light: placed at its own picture's size
            RECT rect{};
            ::GetWindowRect(child, &rect);
            ::MapWindowPoints(nullptr, strip->m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
            const int id = ::GetDlgCtrlID(child);
            EXPECT_EQ(height, rect.bottom - rect.top) << "strip " << position << ", control " << id;
            EXPECT_EQ((row.Height() - height) / 2, rect.top) << "strip " << position << ", control " << id;
            ++placed;
        }
        EXPECT_GE(placed, 15) << "strip " << position;
    }
}
