// The convolution editor window under Wine and Xvfb: its five panels at 850 x 400 as a
// child of a host window and as a window of its own, the refresh dispatch of changed
// model values, closing, the shared background brush, the group menu, and the window
// opened through the effect interface. Screenshots go to screenshots\fx_convolution_editor.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>

#include "fx/convolution/editor/InputLevelsGroup.h"
#include "fx/convolution/editor/MicModelPanels.h"
#include "fx/convolution/editor/MicControlsGroup.h"
#include "fx/convolution/editor/PlacementGroup.h"
#include "fx/convolution/editor/RoutingMatrix.h"
#include "fx/convolution/editor/SpaceSelection.h"
#include "fx/convolution/editor/VipPanel.h"
#include "fx/convolution/editor/VipWnd.h"
#include "fx/convolution/engine/SignalDispatch.h"
#include "fx/convolution/engine/VPulseInterface.h"
#include "fx/convolution/engine/VpEngState.h"
#include "fx/convolution/model/MicGroupData.h"
#include "fx/convolution/model/VPulseText.h"
#include "platform/mfc/Menu.h"
#include "tests/fx/convolution/editor/PanelTestSupport.h"
#include "tests/fx/convolution/model/ModelTestRig.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/WindowShot.h"
#include "tests/ui/toolkit/ToolkitTestSupport.h"
#include "ui/toolkit/BitmapResLoader.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/EditTextControl.h"
#include "ui/toolkit/controls/KnobControl.h"

namespace vipwnd {

constexpr const char* kShots = "fx_convolution_editor";

// Panel rectangles of the 850 x 400 editor, by id 1000 to 1004.
const RECT kPanelRects[5] = {
    {75, 10, 394, 253},   // acoustic space
    {398, 10, 846, 253},  // placement
    {4, 10, 71, 386},     // input levels
    {585, 257, 846, 386}, // routing
    {75, 257, 581, 386},  // group controls
};

RECT ChildRect(HWND parent, HWND child)
{
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

using vippanel::Near;

bool Same(const RECT& a, const RECT& b)
{
    return EqualRect(&a, &b) != FALSE;
}

std::string Text(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

template <typename T> T* Panel(const CVipWnd& wnd, UINT id)
{
    return dynamic_cast<T*>(wnd.GetPanel(id));
}

// A host window that keeps the editor's closing notices.
std::vector<LPARAM> g_closing;
LRESULT CALLBACK HostProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == UWM_POPUP_CLOSING)
        g_closing.push_back(lParam);
    return DefWindowProcA(wnd, message, wParam, lParam);
}

HWND MakeHost()
{
    static bool registered = false;
    if (!registered) {
        WNDCLASSA cls{};
        cls.lpfnWndProc = HostProc;
        cls.hInstance = GetModuleHandleA(nullptr);
        cls.lpszClassName = "VipTestHost";
        cls.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        RegisterClassA(&cls);
        registered = true;
    }
    return CreateWindowExA(0, "VipTestHost", "host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 900, 450,
                           nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

// The editor's background shows between its panels; each panel draws its own frame
// over it. Checked where the space panel's caption bar is and in the gap left of it.
void ExpectPanelsDrawnOverBackground(const CVipWnd& wnd, const char* what)
{
    for (UINT id = CVipWnd::kSpaceId; id <= CVipWnd::kGroupId; ++id) {
        if (wnd.GetPanel(id) == nullptr)
            continue;
        const RECT r = ChildRect(wnd.m_hWnd, wnd.GetPanel(id)->m_hWnd);
        const DWORD gap = tktest::Probe(wnd, r.left - 2, r.top + 60);
        const DWORD caption = tktest::Probe(wnd, (r.left + r.right) / 2, r.top + 4);
        EXPECT_FALSE(Near(gap, caption, 12))
            << what << ": panel " << id << " does not show over the background (" << std::hex << gap << " / "
            << caption << ")";
    }
}

class VipWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMessageBoxRecorder::Reset();
        g_closing.clear();
        rig.Make();
    }
    void TearDown() override
    {
        wnd.reset();
        if (host != nullptr)
            DestroyWindow(host);
    }
    CVipWnd& Open(bool withHost)
    {
        wnd.reset(CVipWnd::CreateEditor(rig.model.get(), nullptr, false));
        if (withHost)
            host = MakeHost();
        EXPECT_TRUE(wnd->Create(host, WS_CHILD | WS_VISIBLE));
        tktest::Pump();
        return *wnd;
    }

    // The editor over a set whose placements stand at the back of the room and whose
    // microphones stand at the front.
    CVipWnd& OpenInRoom()
    {
        for (int p = 0; p < 5; ++p)
            rig.files.placementPositions.push_back({30.0f + 70.0f * float(p), 30.0f});
        for (int m = 0; m < 7; ++m)
            rig.files.micPositions.push_back({20.0f + 48.0f * float(m), 170.0f});
        rig.Make();
        rig.model->ApplyBankPlacements(0, false);
        CVipWnd& editor = Open(true);
        editor.RefreshChangedControls(true);
        return editor;
    }

    tModelRig rig;
    std::unique_ptr<CVipWnd> wnd;
    HWND host = nullptr;
};

TEST_F(VipWindow, InsideAHostWindowItHoldsTheFivePanelsAt850x400)
{
    CVipWnd& editor = Open(true);
    ASSERT_NE(editor.m_hWnd, nullptr);
    EXPECT_EQ(GetParent(editor.m_hWnd), host);
    EXPECT_EQ(DWORD(GetWindowLongA(editor.m_hWnd, GWL_STYLE)) & 0xFFFF0000u, DWORD(WS_CHILD | WS_VISIBLE));
    const DWORD exStyle = DWORD(GetWindowLongA(editor.m_hWnd, GWL_EXSTYLE));
    EXPECT_NE(exStyle & WS_EX_CONTROLPARENT, 0u);
    EXPECT_NE(exStyle & WS_EX_ACCEPTFILES, 0u);
    EXPECT_TRUE(Same(ChildRect(host, editor.m_hWnd), RECT{0, 0, 850, 400}));
    for (UINT id = CVipWnd::kSpaceId; id <= CVipWnd::kGroupId; ++id) {
        ASSERT_NE(editor.GetPanel(id), nullptr) << id;
        const RECT r = ChildRect(editor.m_hWnd, editor.GetPanel(id)->m_hWnd);
        EXPECT_TRUE(Same(r, kPanelRects[id - CVipWnd::kSpaceId])) << id << ": " << Text(r);
        EXPECT_EQ(GetDlgCtrlID(editor.GetPanel(id)->m_hWnd), int(id));
    }
    ExpectPanelsDrawnOverBackground(editor, "in a host");
    vippanel::ExpectPictureFrame(editor, POINT{kPanelRects[0].left, kPanelRects[0].top}, "in a host");
    EXPECT_TRUE(shot::SaveWindow(kShots, "vip_in_host", editor.m_hWnd));
    // The selectors' labels ("Bank:" left of the bank selector) stand out from the
    // editor's dark background.
    HBITMAP picture = shot::CaptureWindow(editor.m_hWnd);
    ASSERT_NE(picture, nullptr);
    int bright = 0;
    for (int y = 166; y < 184; ++y) {
        for (int x = 100; x < 148; ++x) {
            const COLORREF c = shot::PixelAt(picture, x, y);
            bright += GetRValue(c) + GetGValue(c) + GetBValue(c) > 450 ? 1 : 0;
        }
    }
    DeleteObject(picture);
    EXPECT_GT(bright, 5) << "the bank selector's label cannot be read";

    // Closing asks the host and leaves the window as it is.
    SendMessageA(editor.m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(g_closing, std::vector<LPARAM>{reinterpret_cast<LPARAM>(editor.m_hWnd)});
    EXPECT_TRUE(IsWindow(editor.m_hWnd));
    EXPECT_TRUE(IsWindowVisible(editor.m_hWnd));
}

TEST_F(VipWindow, AsAWindowOfItsOwnItsInsideIs850x400)
{
    CVipWnd& editor = Open(false);
    ASSERT_NE(editor.m_hWnd, nullptr);
    EXPECT_EQ(GetParent(editor.m_hWnd), nullptr);
    EXPECT_TRUE(IsWindowVisible(editor.m_hWnd));
    EXPECT_EQ(DWORD(GetWindowLongA(editor.m_hWnd, GWL_STYLE)) & CVipWnd::kPopupStyle, CVipWnd::kPopupStyle);
    char title[32] = {};
    GetWindowTextA(editor.m_hWnd, title, sizeof title);
    EXPECT_STREQ(title, "VexaPulseVi");
    RECT client{};
    GetClientRect(editor.m_hWnd, &client);
    // The frame is outside: no panel is cut off by it.
    EXPECT_TRUE(Same(client, RECT{0, 0, 850, 400})) << Text(client);
    for (UINT id = CVipWnd::kSpaceId; id <= CVipWnd::kGroupId; ++id) {
        ASSERT_NE(editor.GetPanel(id), nullptr) << id;
        const RECT r = ChildRect(editor.m_hWnd, editor.GetPanel(id)->m_hWnd);
        EXPECT_TRUE(Same(r, kPanelRects[id - CVipWnd::kSpaceId])) << id << ": " << Text(r);
    }
    ExpectPanelsDrawnOverBackground(editor, "popup");
    EXPECT_TRUE(shot::SaveWindow(kShots, "vip_popup", editor.m_hWnd));
}

TEST_F(VipWindow, WithoutAnActiveGroupThereIsNoGroupPanelAndRoutingKeepsItsPlace)
{
    rig.files.micCount = 0;
    rig.Make();
    ASSERT_FALSE(rig.model->IsGroupActive(rig.model->GetCurrentGroup()));
    CVipWnd& editor = Open(true);
    EXPECT_EQ(editor.GetPanel(CVipWnd::kGroupId), nullptr);
    ASSERT_NE(editor.GetPanel(CVipWnd::kRoutingId), nullptr);
    EXPECT_TRUE(Same(ChildRect(editor.m_hWnd, editor.GetPanel(CVipWnd::kRoutingId)->m_hWnd), kPanelRects[3]));
}

TEST_F(VipWindow, ChangedValuesReachThePanelsThatShowThem)
{
    CVipWnd& editor = Open(true);
    CParamDirtySet& dirty = rig.model->Dirty();
    editor.RefreshChangedControls(false); // what the open left marked
    ASSERT_EQ(dirty.Next(), -1);
    const int current = rig.model->GetCurrentGroup();
    const int other = current == kMicGroupWide ? kMicGroupFront : kMicGroupWide;
    // Values stored without marks; the marks then say which changed.
    rig.model->SetValue(vpid::kStereoImage, tFXValue::Int(100), 0);
    rig.model->SetValue(vpid::kInputLeft, tFXValue::Int(50), 0);
    rig.model->SetValue(GroupId(current, kGpLevel + 1), tFXValue::Int(33), 0);
    rig.model->SetValue(GroupId(other, kGpLevel + 1), tFXValue::Int(77), 0);
    for (int id :
         {vpid::kStereoImage, vpid::kInputLeft, GroupId(current, kGpLevel + 1), GroupId(other, kGpLevel + 1)})
        dirty.Mark(id);
    dirty.Rewind(rig.model->GetParameterCount());
    editor.RefreshChangedControls(false);
    auto* routing = Panel<CRoutingMatrix>(editor, CVipWnd::kRoutingId);
    auto* input = Panel<CInputLevelsGroup>(editor, CVipWnd::kInputId);
    auto* group = Panel<CMicControlsGroup>(editor, CVipWnd::kGroupId);
    ASSERT_TRUE(routing != nullptr && input != nullptr && group != nullptr);
    EXPECT_EQ(NarrowText(routing->GetField(1)->GetCaption()), "36");
    EXPECT_EQ(NarrowText(input->GetField(1)->GetCaption()), "50");
    // The group panel shows its own group: another group's change leaves it alone.
    EXPECT_EQ(NarrowText(group->GetField(0, 1)->GetCaption()), "33");
}

TEST_F(VipWindow, ANewPlacementSetRebuildsItsPanelsBeforeTheIdsAfterIt)
{
    CVipWnd& editor = Open(true);
    CParamDirtySet& dirty = rig.model->Dirty();
    editor.RefreshChangedControls(false);
    const int placementBefore = editor.GetPanel(CVipWnd::kPlacementId)->serial;
    const int groupBefore = editor.GetPanel(CVipWnd::kGroupId)->serial;
    const CVipPanel* space = editor.GetPanel(CVipWnd::kSpaceId);
    const CVipPanel* routing = editor.GetPanel(CVipWnd::kRoutingId);
    // The new set has five microphones: the routing panel hears of it through 299.
    rig.files.micCount = 5;
    for (int id : {10, vpid::kPlacementsReloaded, vpid::kBankChanged})
        dirty.Mark(id);
    dirty.Rewind(rig.model->GetParameterCount());
    editor.RefreshChangedControls(false);
    const CVipPanel* placement = editor.GetPanel(CVipWnd::kPlacementId);
    ASSERT_NE(placement, nullptr);
    EXPECT_GT(placement->serial, placementBefore);
    EXPECT_GT(placement->serial, groupBefore);
    // 298 made the placement panel and the group panel (with its two microphone model
    // panels), then 299 the group panel once more.
    EXPECT_EQ(editor.GetPanel(CVipWnd::kGroupId)->serial, placement->serial + 4);
    EXPECT_EQ(editor.GetPanel(CVipWnd::kSpaceId), space);
    EXPECT_EQ(editor.GetPanel(CVipWnd::kRoutingId), routing);
    const auto* matrix = Panel<CRoutingMatrix>(editor, CVipWnd::kRoutingId);
    EXPECT_TRUE(IsWindowVisible(matrix->GetCell(4, 0)->m_hWnd));
    EXPECT_FALSE(IsWindowVisible(matrix->GetCell(5, 0)->m_hWnd));
    for (UINT id = CVipWnd::kSpaceId; id <= CVipWnd::kGroupId; ++id)
        EXPECT_TRUE(
            Same(ChildRect(editor.m_hWnd, editor.GetPanel(id)->m_hWnd), kPanelRects[id - CVipWnd::kSpaceId]))
            << id;
}

TEST_F(VipWindow, EveryPanelShowsInEachInputMode)
{
    CVipWnd& editor = OpenInRoom();
    auto* routing = Panel<CRoutingMatrix>(editor, CVipWnd::kRoutingId);
    ASSERT_NE(routing, nullptr);
    for (int mode : {0, 1, 2}) {
        rig.model->SetValue(vpid::kInputMode, tFXValue::Int(mode), kFxMark);
        editor.RefreshChangedControls(true);
        tktest::Pump();
        EXPECT_EQ(IsWindowVisible(routing->GetKnob(0)->m_hWnd) != FALSE, mode == 1) << mode;
        EXPECT_EQ(IsWindowVisible(routing->GetCell(0, 4)->m_hWnd) != FALSE, mode == 2) << mode;
        ExpectPanelsDrawnOverBackground(editor, "input mode");
        if (mode == 1) {
            // The stereo knobs' labels show over them as soon as the mode shows them.
            const RECT knob = ChildRect(editor.m_hWnd, routing->GetKnob(0)->m_hWnd);
            HBITMAP picture = shot::CaptureWindow(editor.m_hWnd);
            ASSERT_NE(picture, nullptr);
            int bright = 0;
            for (int y = knob.top - 14; y < knob.top - 1; ++y) {
                for (int x = knob.left - 4; x < knob.right + 4; ++x) {
                    const COLORREF c = shot::PixelAt(picture, x, y);
                    bright += GetRValue(c) + GetGValue(c) + GetBValue(c) > 450 ? 1 : 0;
                }
            }
            DeleteObject(picture);
            EXPECT_GT(bright, 5) << "the Width knob's label is missing";
        }
        const std::string name = "vip_mode_" + std::to_string(mode);
        EXPECT_TRUE(shot::SaveWindow(kShots, name.c_str(), editor.m_hWnd));
    }
    // Every panel is a built one, and every control stays inside its panel.
    for (UINT id = CVipWnd::kSpaceId; id <= CVipWnd::kGroupId; ++id) {
        const HWND panel = editor.GetPanel(id)->m_hWnd;
        RECT client{};
        GetClientRect(panel, &client);
        for (HWND child = GetWindow(panel, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
            RECT r = ChildRect(panel, child);
            RECT inside{};
            IntersectRect(&inside, &r, &client);
            EXPECT_TRUE(EqualRect(&inside, &r) != FALSE)
                << id << ": control " << GetDlgCtrlID(child) << " at " << Text(r);
        }
    }
}

TEST_F(VipWindow, APlacementChosenAndAGroupLevelTypedReachTheEngine)
{
    CVipWnd& editor = OpenInRoom();
    auto* placement = Panel<CPlacementGroup>(editor, CVipWnd::kPlacementId);
    auto* group = Panel<CMicControlsGroup>(editor, CVipWnd::kGroupId);
    ASSERT_TRUE(placement != nullptr && group != nullptr);
    ASSERT_EQ(group->GroupIndex(), kMicGroupFront);
    // A click on placement 4 (the fourth button): every microphone listens to it.
    CButtonControl* button = placement->GetPlacementButton(3);
    ASSERT_NE(button, nullptr);
    RECT r{};
    button->GetClientRect(&r);
    SendMessageA(button->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.right / 2, r.bottom / 2));
    SendMessageA(button->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(r.right / 2, r.bottom / 2));
    tktest::Pump();
    editor.Refresh();
    EXPECT_EQ(rig.engine.currentPlacement, 4);
    for (int m = 0; m < 7; ++m)
        EXPECT_EQ(rig.engine.micPlacement[m], 4) << m;
    EXPECT_EQ(placement->PlacementColour(3), 0);
    // The engine's switches read back by the refresh keep every microphone on.
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(group->GetOn(row)->m_lit) << row;
    // The front left microphone's level typed into its field: the engine's level of
    // microphone 0 is that value, and the group master follows.
    CEditTextControl* field = group->GetField(0, 1);
    field->SetTextW(L"90");
    SendMessageA(group->m_hWnd, UWM_TEXT_COMMITTED, WPARAM(field->GetDlgCtrlID()), 0);
    editor.Refresh();
    EXPECT_EQ(rig.engine.values[0][0], 90);
    EXPECT_EQ(rig.Int(GroupId(kMicGroupFront, kGpLevel + 1)), 90);
    EXPECT_EQ(NarrowText(group->GetField(0, 1)->GetCaption()), "90");
    EXPECT_TRUE(shot::SaveWindow(kShots, "vip_placement_and_level", editor.m_hWnd));
}

// Pixels of the maker's logo (light grey-blue) inside a rectangle of the editor.
int LogoPixels(const CVipWnd& wnd, const RECT& r)
{
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x)
            count += Near(tktest::Probe(wnd, x, y), 0xC4CAD4, 24) ? 1 : 0;
    }
    return count;
}

TEST_F(VipWindow, TheMasterGroupShowsTheMakersLogoBelowItsControls)
{
    CVipWnd& editor = OpenInRoom();
    rig.model->ChooseGroup(kMicGroupMaster);
    editor.Refresh();
    editor.RenderAll();
    auto* group = Panel<CMicControlsGroup>(editor, CVipWnd::kGroupId);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GroupIndex(), kMicGroupMaster);
    const RECT panel = ChildRect(editor.m_hWnd, group->m_hWnd);
    const std::unique_ptr<CBitmapResLoader> picture(LoadVipPicture(L"res\\pngs\\KORVELLogoFlat.png"));
    ASSERT_NE(picture, nullptr);
    const tVipFitRect fit =
        FitImageRect(PictureWidth(picture.get()), PictureHeight(picture.get()), panel.left + 4,
                     panel.top + 37, panel.right - panel.left - 8, panel.bottom - panel.top - 41, true);
    const RECT logo{fit.x, fit.y, fit.x + fit.width, fit.y + fit.height};
    // Stretched to the panel's width below the master row, inside the panel's frame.
    EXPECT_GT(fit.width, 400);
    RECT inside{};
    IntersectRect(&inside, &logo, &panel);
    EXPECT_TRUE(EqualRect(&inside, &logo) != FALSE) << Text(logo);
    EXPECT_GT(LogoPixels(editor, logo), 2000) << "the maker's logo is missing";
    // No control of the group panel stands on it.
    for (HWND child = GetWindow(group->m_hWnd, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child))
            continue;
        const RECT r = ChildRect(editor.m_hWnd, child);
        RECT met{};
        EXPECT_FALSE(IntersectRect(&met, &r, &logo))
            << "control " << GetDlgCtrlID(child) << " at " << Text(r);
    }
    EXPECT_TRUE(shot::SaveWindow(kShots, "vip_master_logo", editor.m_hWnd));
}

TEST_F(VipWindow, TheGroupMenuListsTheGroupsAndChoosesOne)
{
    CVipWnd& editor = Open(true);
    const int current = rig.model->GetCurrentGroup();
    ASSERT_NE(current, 1);
    std::vector<std::string> items;
    const AfxMenuTracker previous = AfxSetMenuTracker([&](HMENU menu, UINT flags, int, int, HWND) {
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            char text[64] = {};
            GetMenuStringA(menu, UINT(i), text, sizeof text, MF_BYPOSITION);
            const UINT state = GetMenuState(menu, UINT(i), MF_BYPOSITION);
            items.push_back(std::string(text) + ((state & MF_CHECKED) ? " [x]" : "") +
                            ((state & MF_GRAYED) ? " (off)" : ""));
        }
        return UINT(2);
    });
    // Only the start of a press on the caption's left end opens it.
    EXPECT_EQ(SendMessageA(editor.m_hWnd, UWM_BUTTON_HIT, CVipWnd::kGroupId, 0x101), 0);
    EXPECT_EQ(SendMessageA(editor.m_hWnd, UWM_BUTTON_HIT, CVipWnd::kGroupId, 0), 0);
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(SendMessageA(editor.m_hWnd, UWM_BUTTON_HIT, CVipWnd::kGroupId, 1), 2);
    AfxSetMenuTracker(previous);
    ASSERT_EQ(items.size(), size_t(rig.model->GetGroupSlotCount()));
    EXPECT_NE(items[size_t(current)].find(" [x]"), std::string::npos) << items[size_t(current)];
    EXPECT_EQ(rig.model->GetCurrentGroup(), 1);
}

TEST_F(VipWindow, TwoEditorsShareOneBackgroundBrushUntilTheLastCloses)
{
    // The editor's own texture, from the program's resources (as the plug-in's), and no
    // stand-in: the labels are drawn for the ground the product shows.
    ASSERT_EQ(CVipWnd::LiveWindows(), 0);
    CVipWnd& first = Open(true);
    std::unique_ptr<CVipWnd> second(CVipWnd::CreateEditor(rig.model.get(), nullptr, false));
    ASSERT_TRUE(second->Create(nullptr, 0));
    EXPECT_EQ(CVipWnd::LiveWindows(), 2);
    EXPECT_TRUE(CVipWnd::HasBackgroundBrush());
    first.Destroy();
    EXPECT_EQ(CVipWnd::LiveWindows(), 1);
    ASSERT_TRUE(CVipWnd::HasBackgroundBrush());
    // The one left still paints the dark texture through the gradient (without it the
    // window paints a light grey gradient), and its labels take their light ink.
    second->RenderAll();
    const DWORD background = tktest::Probe(*second, 73, 120);
    EXPECT_LT(int((background >> 16) & 0xFF) + int((background >> 8) & 0xFF) + int(background & 0xFF),
              3 * 0x50)
        << std::hex << background;
    EXPECT_TRUE(CVipWnd::DrawsDarkBackground());
    EXPECT_TRUE(shot::SaveWindow(kShots, "vip_textured", second->m_hWnd));
    second->Destroy();
    EXPECT_EQ(CVipWnd::LiveWindows(), 0);
    EXPECT_FALSE(CVipWnd::HasBackgroundBrush());
}

// A drop as the shell hands it to a window: a DROPFILES block in movable memory.
HDROP MakeDrop(const std::vector<std::string>& files)
{
    size_t size = sizeof(DROPFILES) + 1;
    for (const std::string& f : files)
        size += f.size() + 1;
    HGLOBAL memory = GlobalAlloc(GHND, size);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = FALSE;
    char* at = reinterpret_cast<char*>(drop + 1);
    for (const std::string& f : files) {
        memcpy(at, f.c_str(), f.size() + 1);
        at += f.size() + 1;
    }
    GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

TEST_F(VipWindow, DroppedFilesGoToTheModelWhileTheBankTakesThem)
{
    rig.files.banks.push_back({"C:\\banks\\Hall.FXB", "Hall bank", 3, "C:\\banks\\Hall.iis", 5, 7});
    rig.files.banks.push_back({"C:\\songs\\Song.vxa", "Song", 2, "C:\\songs\\Song.vxa", 5, 7});
    rig.Make();
    CVipWnd& editor = Open(true);
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string preset = std::string(temp) + "VipDrop.fxp";
    CloseHandle(CreateFileA(preset.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    rig.model->SelectBank(3, 0, -1); // inside an instrument file: nothing is taken
    SendMessageA(editor.m_hWnd, WM_DROPFILES, WPARAM(MakeDrop({preset})), 0);
    EXPECT_TRUE(rig.files.loaded.empty());
    rig.model->SelectBank(2, 0, -1);
    SendMessageA(editor.m_hWnd, WM_DROPFILES, WPARAM(MakeDrop({"C:\\nowhere\\Song.vxa", preset})), 0);
    EXPECT_EQ(rig.files.loaded, std::vector<std::string>{preset});
    DeleteFileA(preset.c_str());
}

// The shown group's Sum To Mono switch shows that group's value: another group's change
// of it leaves the switch alone.
TEST_F(VipWindow, OnlyTheShownGroupsSumToMonoLightsItsSwitch)
{
    rig.files.micCount = 1; // the front group has its left microphone only
    rig.Make();
    CVipWnd& editor = Open(true);
    editor.RefreshChangedControls(false);
    auto* group = Panel<CMicControlsGroup>(editor, CVipWnd::kGroupId);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GroupIndex(), kMicGroupFront);
    ASSERT_NE(group->GetSumToMono(), nullptr);
    ASSERT_FALSE(group->GetSumToMono()->m_lit);
    for (int other : {kMicGroupWide, kMicGroupSurround, kMicGroupCenter}) {
        rig.model->SetValue(GroupId(other, kGpSumToMono), tFXValue::Byte(1), kFxMark);
        editor.RefreshChangedControls(true);
        EXPECT_FALSE(group->GetSumToMono()->m_lit) << "group " << other << " lit the front group's switch";
    }
    rig.model->SetValue(GroupId(kMicGroupFront, kGpSumToMono), tFXValue::Byte(1), kFxMark);
    editor.RefreshChangedControls(true);
    EXPECT_TRUE(group->GetSumToMono()->m_lit);
}

// Before any preset is chosen (current preset -1) the preset menu checks no item, and
// the first item chosen is applied.
TEST_F(VipWindow, WithNoPresetChosenThePresetMenuChecksNoneAndTheFirstIsApplied)
{
    rig.files.banks.push_back({"C:\\banks\\Hall.FXB", "Hall bank", 3, "C:\\banks\\Hall.iis", 5, 7});
    rig.Make();
    rig.model->SelectBank(2, 0, -1);
    CVipWnd& editor = Open(true);
    rig.model->SetValue(vpid::kCurrentPreset, tFXValue::Int(-1), 0);
    ASSERT_EQ(rig.model->GetCurrentPreset(), -1);
    auto* space = Panel<CSpaceSelection>(editor, CVipWnd::kSpaceId);
    ASSERT_NE(space, nullptr);
    CButtonControl* selector = space->GetButton(CSpaceSelection::kPresetId);
    ASSERT_NE(selector, nullptr);
    std::vector<bool> checked;
    UINT defaultItem = 0;
    const AfxMenuTracker previous = AfxSetMenuTracker([&](HMENU menu, UINT, int, int, HWND) {
        for (int i = 0; i < GetMenuItemCount(menu); ++i)
            checked.push_back((GetMenuState(menu, UINT(i), MF_BYPOSITION) & MF_CHECKED) != 0);
        defaultItem = GetMenuDefaultItem(menu, FALSE, 0);
        return GetMenuItemID(menu, 0);
    });
    rig.files.selectedPresets.clear();
    RECT r{};
    selector->GetClientRect(&r);
    SendMessageA(selector->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.right - 3, r.bottom / 2));
    SendMessageA(selector->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(r.right - 3, r.bottom / 2));
    tktest::Pump();
    AfxSetMenuTracker(previous);
    ASSERT_EQ(checked.size(), size_t(rig.model->GetPresetCount()));
    EXPECT_EQ(std::count(checked.begin(), checked.end(), true), 0) << "an item is checked";
    EXPECT_EQ(defaultItem, UINT(-1)) << "an item is the default";
    EXPECT_EQ(rig.files.selectedPresets, std::vector<int>{0}) << "the first preset was not applied";
}

// The host's idle calls go on while a menu of a group panel is open: the panels it would
// make again wait until the menu is closed, so the menu returns into its own panel.
TEST_F(VipWindow, AnIdleWhileAGroupPanelsMenuIsOpenRebuildsNothingUntilItCloses)
{
    CVipWnd& editor = Open(true);
    editor.RefreshChangedControls(false);
    auto* group = Panel<CMicControlsGroup>(editor, CVipWnd::kGroupId);
    ASSERT_NE(group, nullptr);
    ASSERT_NE(group->GetModelPair(), nullptr);
    CMicModelGroup* original = group->GetModelPair()->GetOriginal();
    ASSERT_NE(original, nullptr);
    const int before = group->serial;
    int during = 0;
    int menus = 0;
    const AfxMenuTracker previous = AfxSetMenuTracker([&](HMENU, UINT, int, int, HWND) {
        ++menus;
        // The group changes (as a restore or the group menu changes it) and the host's
        // idle comes while the menu is open.
        rig.model->Dirty().Mark(vpid::kGroupChanged);
        editor.Refresh();
        during = editor.GetPanel(CVipWnd::kGroupId)->serial;
        return UINT(0);
    });
    CWnd* button = original->GetModelButton();
    ASSERT_NE(button, nullptr);
    RECT r{};
    button->GetClientRect(&r);
    SendMessageA(button->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.right / 2, r.bottom / 2));
    SendMessageA(button->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(r.right / 2, r.bottom / 2));
    tktest::Pump();
    AfxSetMenuTracker(previous);
    ASSERT_EQ(menus, 1);
    EXPECT_EQ(during, before) << "the group panel was made again while its menu was open";
    // Closed: the next idle makes it again.
    editor.Refresh();
    EXPECT_GT(editor.GetPanel(CVipWnd::kGroupId)->serial, before);
}

TEST(VipFit, ImagesAreFittedAsTheEditorDrawsThem)
{
    struct tCase
    {
        int w, h, x, y, width, height;
        bool stretch;
        tVipFitRect expected;
    };
    const tCase cases[] = {
        // Fits and no stretching: its own size, set in by a quarter of the room left.
        {100, 50, 10, 20, 200, 100, false, {10 + 25, 20 + 12, 100, 50}},
        // Stretched: scale 2 across, 2 down; nothing left over.
        {100, 50, 0, 0, 200, 100, true, {0, 0, 200, 100}},
        // Too wide: scaled to the width (150 x 30), the height's slack split as drawn.
        {300, 60, 5, 5, 150, 100, false, {5, 5 + 17, 150, 100 - 34}},
        // Too tall, stretching allowed.
        {40, 200, 0, 0, 100, 100, true, {20, 0, 60, 100}},
        {0, 10, 3, 4, 10, 10, true, {3, 4, 0, 0}},
    };
    for (const tCase& c : cases) {
        const tVipFitRect r = FitImageRect(c.w, c.h, c.x, c.y, c.width, c.height, c.stretch);
        EXPECT_EQ(r.x, c.expected.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.expected.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.width, c.expected.width) << c.w << "x" << c.h;
        EXPECT_EQ(r.height, c.expected.height) << c.w << "x" << c.h;
    }
}

// The effect opened on a strip, as the effects window's slot opens its editor: the
// editor comes through the effect interface into the host window.
TEST(VipThroughInterface, TheEffectOpensItsEditorInTheHostWindow)
{
    CMessageBoxRecorder::Reset();
    void* memory = DspMalloc(int(sizeof(tVpEngState)));
    std::memset(memory, 0, sizeof(tVpEngState));
    auto* state = static_cast<tVpEngState*>(memory);
    const uint32_t setup[5] = {9, 48000, 2080, 2, 0};
    VPulseTableInit(nullptr, state, setup);
    int context = 0;
    CVPulseInterface* fx = CreateVPulseInterface(&context, nullptr, state);
    ASSERT_NE(fx, nullptr);
    fx->AttachInstrument(nullptr, nullptr);
    ASSERT_NE(fx->Model(), nullptr);

    SetVPulseEditorMaker(nullptr);
    HWND parent = MakeHost();
    EXPECT_EQ(fx->OpenEditor(parent), nullptr);
    FXDescriptor descriptor{};
    fx->GetDescriptor(&descriptor);
    EXPECT_EQ(descriptor.hasEditor, 0u);

    RegisterVipEditor();
    fx->GetDescriptor(&descriptor);
    EXPECT_EQ(descriptor.hasEditor, 1u);
    CMessageBoxRecorder::Reset();
    HWND editor = fx->OpenEditor(parent);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(GetParent(editor), parent);
    EXPECT_EQ(fx->OpenEditor(parent), editor);
    EXPECT_EQ(CVipWnd::LiveWindows(), 1);
    fx->EditorIdle();
    tktest::Pump();
    EXPECT_TRUE(shot::SaveWindow(kShots, "vip_through_interface", editor));
    fx->CloseEditor();
    EXPECT_FALSE(IsWindow(editor));
    EXPECT_EQ(CVipWnd::LiveWindows(), 0);
    // Open again, and the effect's release closes it.
    editor = fx->OpenEditor(nullptr);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(GetParent(editor), nullptr);
    QFXReleaseInterface(fx);
    EXPECT_FALSE(IsWindow(editor));
    EXPECT_EQ(CVipWnd::LiveWindows(), 0);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    SetVPulseEditorMaker(nullptr);
    DestroyWindow(parent);
    DspFree(memory);
}

} // namespace vipwnd
