// The group box: the caption press of the drop-down style (through a derived panel's
// button-down handler), commands passed on to the parent, children's colours, and its
// drawing: caption bar, frame, drop-down mark and caption text.
#include "tests/ui/toolkit/ControlHost.h"
#include "tests/ui/toolkit/ScreenshotSupport.h"
#include "ui/toolkit/controls/GroupControl.h"

#include <commctrl.h>

// Names of its own: the sources of this program are compiled in batches.
namespace groupcontroltest {

using tktest::ControlHost;
using tktest::Style;

namespace {

constexpr Gdiplus::ARGB kFrame = 0xFF3050A0;
constexpr Gdiplus::ARGB kActiveFrame = 0xFFC06020;
constexpr Gdiplus::ARGB kText = 0xFFFFFFFF;
constexpr UINT kId = 9;

// A panel built on the group, as the effect editor's panels are: its own button-down
// handler calls the caption press. It also records the commands it is sent.
class CPanelGroup : public CGroupControl
{
public:
    using CGroupControl::CGroupControl;

protected:
    afx_msg void OnLButtonDown(UINT flags, CPoint point)
    {
        CGroupControl::OnLButtonDown(flags, point.x, point.y);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPanelGroup, CGroupControl)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

// Records the WM_COMMAND messages the root receives.
class CCommandRoot : public tktest::CRecordingWnd
{
public:
    using CRecordingWnd::CRecordingWnd;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMMAND)
            commands.push_back({wParam, lParam});
        return CRecordingWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<std::pair<WPARAM, LPARAM>> commands;
};

class GroupControl : public ControlHost
{
protected:
    std::unique_ptr<CPanelGroup> Make(int groupStyle, const RECT& rect = CRect(10, 10, 170, 110),
                                      CXS3BaseWnd* parent = nullptr)
    {
        if (parent == nullptr)
            parent = root.get();
        const tXS3WndStyle style = Style(kWndBuffered);
        auto group =
            std::make_unique<CPanelGroup>(&style, groupStyle, L"Mics", nullptr, kText, kFrame, kActiveFrame);
        EXPECT_TRUE(group->Create(&rect, parent, kId, parent, true));
        return group;
    }
};

} // namespace

TEST_F(GroupControl, StylesGiveTheirCaptionHeightsAndFlags)
{
    const int heights[] = {12, 12, -1};
    for (int s = 0; s < 3; ++s) {
        auto group = Make(s);
        EXPECT_EQ(heights[s], group->GetCaptionHeight()) << s;
        EXPECT_EQ(kBehaveRenderThroughParent | kBehavePassKeyDown, group->GetStyleRecord().behaviourFlags);
    }
}

TEST_F(GroupControl, CaptionPressOfTheDropDownStyleReportsLikeAButton)
{
    struct Case
    {
        const char* name;
        int groupStyle;
        int x, y;
        bool first, second;
        bool alt;
        std::vector<LPARAM> state; // UWM_BUTTON_STATE lParams
        std::vector<LPARAM> hit;   // UWM_BUTTON_HIT lParams
    };
    const Case cases[] = {
        {"caption", CGroupControl::kDropDown, 40, 5, false, false, false, {0}, {1}},
        {"caption, both set", CGroupControl::kDropDown, 40, 5, true, true, false, {0x10001}, {2}},
        {"caption, first only", CGroupControl::kDropDown, 40, 5, true, false, false, {0x10000}, {3}},
        {"caption's last row", CGroupControl::kDropDown, 40, 12, false, true, false, {1}, {0}},
        {"below the caption", CGroupControl::kDropDown, 40, 13, false, false, false, {}, {}},
        {"framed style", CGroupControl::kFramed, 40, 5, false, false, false, {}, {}},
        {"plain frame", CGroupControl::kPlainFrame, 40, 0, false, false, false, {}, {}},
        {"alt held", CGroupControl::kDropDown, 40, 5, false, false, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto group = Make(c.groupStyle);
        group->m_first = c.first;
        group->m_second = c.second;
        root->seen.clear();
        {
            std::unique_ptr<tktest::CKeyHeld> alt;
            if (c.alt)
                alt = std::make_unique<tktest::CKeyHeld>(VK_MENU);
            tktest::Press(*group, c.x, c.y);
        }
        EXPECT_EQ(c.state, Params(UWM_BUTTON_STATE));
        EXPECT_EQ(c.hit, Params(UWM_BUTTON_HIT));
        const auto codes = NotifyCodes();
        EXPECT_EQ(1, std::count(codes.begin(), codes.end(), static_cast<UINT>(NM_CLICK)));
        const bool pressed = !c.state.empty();
        EXPECT_EQ(pressed, group->m_tracking);
        EXPECT_EQ(pressed ? group->m_hWnd : nullptr, ::GetCapture());
        if (pressed) {
            EXPECT_EQ(c.first, group->m_savedFirst);
            EXPECT_EQ(c.second, group->m_savedSecond);
        }
        ::ReleaseCapture();
    }
}

TEST_F(GroupControl, AnyNonzeroReplyReleasesTheMouseAtOnce)
{
    for (LRESULT reply : {1, 2}) {
        auto group = Make(CGroupControl::kDropDown);
        root->answers = true;
        root->reply = reply;
        tktest::Press(*group, 40, 5);
        EXPECT_FALSE(group->m_tracking) << reply;
        EXPECT_EQ(nullptr, ::GetCapture()) << reply;
    }
}

TEST_F(GroupControl, PlainCommandsArePostedOnToTheParent)
{
    const tXS3WndStyle style = Style(kWndBuffered);
    CCommandRoot panel(&style, 0xFF808080);
    ASSERT_TRUE(panel.Create(CRect(200, 0, 400, 200), root.get(), 3, root.get()));
    auto group = Make(CGroupControl::kFramed, CRect(10, 10, 150, 150), &panel);

    // A menu command (code 0) is handled by being posted on, unchanged.
    EXPECT_EQ(0, group->SendMessage(WM_COMMAND, 1234, 0));
    EXPECT_TRUE(panel.commands.empty());
    tktest::Pump();
    ASSERT_EQ(1u, panel.commands.size());
    EXPECT_EQ(1234u, panel.commands[0].first);
    EXPECT_EQ(0, panel.commands[0].second);

    // A control's other notification codes stay with the group.
    panel.commands.clear();
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_VISIBLE, CRect(5, 20, 60, 40), group.get(), 77));
    group->SendMessage(WM_COMMAND, MAKEWPARAM(77, EN_CHANGE), reinterpret_cast<LPARAM>(edit.m_hWnd));
    tktest::Pump();
    EXPECT_TRUE(panel.commands.empty());
}

TEST_F(GroupControl, ChildrensColoursComeFromTheBackgroundBrushWhenThereIsOne)
{
    auto group = Make(CGroupControl::kFramed);
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_VISIBLE, CRect(5, 20, 60, 40), group.get(), 77));
    HDC dc = ::GetDC(edit);
    ::SetBkMode(dc, OPAQUE);

    // Without a brush the system's colours stand.
    const auto withoutBrush = group->SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                                                 reinterpret_cast<LPARAM>(edit.m_hWnd));
    EXPECT_NE(0, withoutBrush);
    EXPECT_EQ(OPAQUE, ::GetBkMode(dc));

    HBRUSH brush = ::CreateSolidBrush(RGB(10, 20, 30));
    group->m_background = brush; // the group deletes it
    const auto withBrush = group->SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                                              reinterpret_cast<LPARAM>(edit.m_hWnd));
    EXPECT_EQ(reinterpret_cast<LRESULT>(brush), withBrush);
    EXPECT_EQ(TRANSPARENT, ::GetBkMode(dc));
    ::ReleaseDC(edit, dc);
}

TEST_F(GroupControl, DrawsCaptionBarFrameMarkAndCaption)
{
    auto framed = Make(CGroupControl::kFramed, CRect(10, 10, 130, 90));
    auto dropDown = Make(CGroupControl::kDropDown, CRect(140, 10, 260, 90));
    auto plain = Make(CGroupControl::kPlainFrame, CRect(270, 10, 390, 90));
    auto active = Make(CGroupControl::kFramed, CRect(10, 100, 130, 180));
    active->SetActive(true);
    root->RedrawAll();

    const DWORD frame = tktest::Rgb(kFrame);
    const DWORD hostColour = tktest::Rgb(tktest::kHostColour);
    // Framed: the caption bar is filled with the frame colour, left of the caption; its
    // top-left corner is rounded away; the pen runs down the sides and along the bottom.
    EXPECT_EQ(frame, tktest::Probe(*root, 10 + 8, 10 + 6));
    EXPECT_EQ(hostColour, tktest::Probe(*root, 10, 10));
    EXPECT_EQ(frame, tktest::Probe(*root, 10, 50));
    EXPECT_EQ(frame, tktest::Probe(*root, 129, 50));
    EXPECT_EQ(frame, tktest::Probe(*root, 70, 89));
    EXPECT_EQ(hostColour, tktest::Probe(*root, 70, 50)); // inside shows what lies behind
    EXPECT_EQ(hostColour, tktest::Probe(*root, 10, 89)); // a rounded bottom corner
    // The caption is drawn in its colour in the middle of the bar.
    int light = 0;
    for (int x = 50; x < 90; ++x) {
        for (int y = 10; y < 22; ++y)
            light += tktest::Near(tktest::Rgb(kText), tktest::Probe(*root, x, y), 60) ? 1 : 0;
    }
    EXPECT_GT(light, 5);

    // Drop-down: the top-left corner is square; the mark's box is light at its top and
    // grey lower down, its edge is dark grey, and a black arrow sits inside.
    EXPECT_EQ(frame, tktest::Probe(*root, 140, 10));
    const DWORD top = tktest::Probe(*root, 140 + 3, 10 + 1);
    EXPECT_GT(top & 0xFF, 0xE0u);
    EXPECT_TRUE(tktest::Near(0x505050, tktest::Probe(*root, 140 + 14, 10 + 6), 24));
    EXPECT_LT(tktest::DarkestSum(*root, RECT{140 + 6, 10 + 4, 140 + 11, 10 + 7}), 60);
    EXPECT_TRUE(tktest::Near(0x808080, tktest::Probe(*root, 140 + 3, 10 + 10), 40));

    // Plain frame: no caption bar below its first rows.
    EXPECT_EQ(hostColour, tktest::Probe(*root, 330, 16));
    EXPECT_EQ(frame, tktest::Probe(*root, 270, 50));
    EXPECT_LT(500, tktest::DarkestSum(*root, RECT{300, 14, 360, 40})); // and no caption

    // The active group is framed in its active colour.
    EXPECT_EQ(tktest::Rgb(kActiveFrame), tktest::Probe(*root, 10 + 8, 100 + 6));
    EXPECT_EQ(tktest::Rgb(kActiveFrame), tktest::Probe(*root, 10, 140));
    EXPECT_TRUE(tktest::SaveScreenshot("groups", *root));
}

} // namespace groupcontroltest
