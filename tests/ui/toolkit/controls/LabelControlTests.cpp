// The text label: its press protocol with the parent (one UWM_BUTTON_STATE per change of
// look, a posted UWM_CONTROL_CLICKED after a completed click nobody refused), keys passed
// up, and its drawing: text, grey veil when disabled, focus frames when active.
#include "tests/ui/toolkit/ControlHost.h"
#include "tests/ui/toolkit/ScreenshotSupport.h"
#include "ui/toolkit/controls/LabelControl.h"

#include <commctrl.h>

#include <algorithm>

// Names of its own: the sources of this program are compiled in batches.
namespace labelcontroltest {

using tktest::ControlHost;
using tktest::Style;

namespace {

constexpr int kW = 80;
constexpr int kH = 20;
constexpr UINT kId = 7;

// lParam of the label's messages: lit in bit 16, up in bit 0.
constexpr LPARAM P(int lit, int up)
{
    return (lit << 16) | up;
}

class LabelControl : public ControlHost
{
protected:
    std::unique_ptr<CLabelControl> Make(int behaviour, const wchar_t* text = L"Label", int x = 10, int y = 10)
    {
        const tXS3WndStyle style = Style(kWndBuffered);
        auto label = std::make_unique<CLabelControl>(&style, kW, kH, behaviour, text, nullptr);
        const CRect rect(x, y, x + kW, y + kH);
        EXPECT_TRUE(label->Create(&rect, root.get(), kId, root.get(), true));
        return label;
    }
};

// One gesture: press inside, an optional excursion, release inside or outside.
enum class Gesture
{
    Click,        // press and release inside
    ClickOutside, // press, move out, release outside
    OutAndBackIn, // press, move out, move back in, release inside
};

void Perform(CLabelControl& label, Gesture gesture)
{
    tktest::Press(label, 20, 10);
    switch (gesture) {
    case Gesture::Click:
        tktest::Release(label, 20, 10);
        break;
    case Gesture::ClickOutside:
        tktest::Move(label, 200, 10);
        tktest::Release(label, 200, 10);
        break;
    case Gesture::OutAndBackIn:
        tktest::Move(label, 200, 10);
        tktest::Move(label, 21, 11);
        tktest::Release(label, 21, 11);
        break;
    }
}

} // namespace

TEST_F(LabelControl, PressProtocolByBehaviourStateAndReply)
{
    struct Case
    {
        const char* name;
        int behaviour;
        bool up, lit;  // before
        LRESULT reply; // to every UWM_BUTTON_STATE
        Gesture gesture;
        std::vector<LPARAM> sent;   // UWM_BUTTON_STATE in order
        std::vector<LPARAM> posted; // UWM_CONTROL_CLICKED
        bool upAfter, litAfter;
    };
    const Case cases[] = {
        {"push click",
         CLabelControl::kPush,
         true,
         false,
         0,
         Gesture::Click,
         {P(0, 0), P(0, 1)},
         {P(0, 1)},
         true,
         false},
        {"toggle on",
         CLabelControl::kToggle,
         true,
         false,
         0,
         Gesture::Click,
         {P(0, 0), P(1, 1)},
         {P(1, 1)},
         true,
         true},
        {"toggle off",
         CLabelControl::kToggle,
         true,
         true,
         0,
         Gesture::Click,
         {P(1, 0), P(0, 1)},
         {P(0, 1)},
         true,
         false},
        // A plain label keeps the look the press left: up flips with every click.
        {"plain click",
         CLabelControl::kPlain,
         true,
         false,
         0,
         Gesture::Click,
         {P(0, 0), P(0, 0)},
         {P(0, 0)},
         false,
         false},
        {"plain again",
         CLabelControl::kPlain,
         false,
         false,
         0,
         Gesture::Click,
         {P(0, 1), P(0, 1)},
         {P(0, 1)},
         true,
         false},
        // Leaving the label shows the saved look; releasing outside posts nothing.
        {"push out",
         CLabelControl::kPush,
         true,
         false,
         0,
         Gesture::ClickOutside,
         {P(0, 0), P(0, 1)},
         {},
         true,
         false},
        {"toggle out",
         CLabelControl::kToggle,
         true,
         false,
         0,
         Gesture::ClickOutside,
         {P(0, 0), P(0, 1)},
         {},
         true,
         false},
        {"push out and in",
         CLabelControl::kPush,
         true,
         false,
         0,
         Gesture::OutAndBackIn,
         {P(0, 0), P(0, 1), P(0, 0), P(0, 1)},
         {P(0, 1)},
         true,
         false},
        // Reply 1 ends the press where it is; reply 2 also puts the state back.
        {"push refused", CLabelControl::kPush, true, false, 1, Gesture::Click, {P(0, 0)}, {}, false, false},
        {"push undone", CLabelControl::kPush, true, false, 2, Gesture::Click, {P(0, 0)}, {}, true, false},
        {"toggle undone", CLabelControl::kToggle, true, true, 2, Gesture::Click, {P(1, 0)}, {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto label = Make(c.behaviour);
        label->SetState(c.up, c.lit);
        root->answers = true;
        root->reply = c.reply;
        root->seen.clear();
        Perform(*label, c.gesture);
        EXPECT_EQ(c.sent, Params(UWM_BUTTON_STATE));
        EXPECT_TRUE(Params(UWM_CONTROL_CLICKED).empty()); // posted, not sent
        EXPECT_EQ(c.posted, PostedParams(UWM_CONTROL_CLICKED));
        EXPECT_TRUE(Params(UWM_BUTTON_HIT).empty());
        EXPECT_EQ(c.upAfter, label->m_up);
        EXPECT_EQ(c.litAfter, label->m_lit);
        EXPECT_FALSE(label->IsTracking());
        EXPECT_NE(label->m_hWnd, ::GetCapture());
        for (const auto& s : root->Take(UWM_BUTTON_STATE))
            EXPECT_EQ(kId, s.wParam);
    }
}

TEST_F(LabelControl, PressHoldsTheMouseUntilReleaseAndAReplyLetsItGo)
{
    auto label = Make(CLabelControl::kPush);
    tktest::Press(*label, 5, 5);
    EXPECT_TRUE(label->IsTracking());
    EXPECT_EQ(label->m_hWnd, ::GetCapture());
    EXPECT_EQ(label->m_hWnd, ::GetFocus());
    tktest::Release(*label, 5, 5);
    EXPECT_EQ(nullptr, ::GetCapture());

    root->answers = true;
    root->reply = 1;
    tktest::Press(*label, 5, 5);
    EXPECT_FALSE(label->IsTracking());
    EXPECT_EQ(nullptr, ::GetCapture());
}

TEST_F(LabelControl, ToggleClickedTwiceIsBackOffAfterTwoPostedClicks)
{
    auto label = Make(CLabelControl::kToggle);
    Perform(*label, Gesture::Click);
    EXPECT_TRUE(label->m_lit);
    Perform(*label, Gesture::Click);
    EXPECT_FALSE(label->m_lit);
    EXPECT_TRUE(label->m_up);
    EXPECT_EQ((std::vector<LPARAM>{P(1, 1), P(0, 1)}), PostedParams(UWM_CONTROL_CLICKED));
}

TEST_F(LabelControl, DisabledHiddenOrAltHeldIgnoresPressesButStillNotifiesTheClick)
{
    struct Case
    {
        const char* name;
        bool disabled, visible, alt;
    };
    const Case cases[] = {
        {"disabled", true, true, false},
        {"hidden", false, false, false},
        {"alt", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto label = Make(CLabelControl::kToggle);
        label->m_disabled = c.disabled;
        label->m_visible = c.visible;
        root->seen.clear();
        {
            std::unique_ptr<tktest::CKeyHeld> alt;
            if (c.alt)
                alt = std::make_unique<tktest::CKeyHeld>(VK_MENU);
            Perform(*label, Gesture::Click);
        }
        EXPECT_TRUE(Params(UWM_BUTTON_STATE).empty());
        EXPECT_TRUE(PostedParams(UWM_CONTROL_CLICKED).empty());
        EXPECT_TRUE(label->m_up);
        EXPECT_FALSE(label->m_lit);
        const auto codes = NotifyCodes();
        EXPECT_NE(codes.end(), std::find(codes.begin(), codes.end(), static_cast<UINT>(NM_CLICK)));
    }
}

TEST_F(LabelControl, KeysGoToTheParentExceptTheSpaceBar)
{
    auto label = Make(CLabelControl::kPush);
    label->SendMessage(WM_KEYDOWN, 'A', MAKELPARAM(3, 0x1E));
    label->SendMessage(WM_KEYDOWN, VK_SPACE, MAKELPARAM(1, 0x39));
    EXPECT_TRUE(root->Take(WM_KEYDOWN).empty());
    tktest::Pump();
    const auto keys = root->Take(WM_KEYDOWN);
    ASSERT_EQ(1u, keys.size());
    EXPECT_EQ(static_cast<WPARAM>('A'), keys[0].wParam);
    EXPECT_EQ(MAKELPARAM(3, 0x1E), keys[0].lParam);
    EXPECT_TRUE(PostedParams(UWM_CONTROL_CLICKED).empty());
}

TEST_F(LabelControl, SettersStoreWithoutDrawingAndSizeFollowsTheWindow)
{
    auto label = Make(CLabelControl::kPush, nullptr);
    EXPECT_TRUE(label->m_text.empty());
    label->SetText(L"Cutoff");
    label->SetUp(false);
    EXPECT_EQ(L"Cutoff", label->m_text);
    EXPECT_FALSE(label->m_up);
    label->SetText(nullptr);
    EXPECT_TRUE(label->m_text.empty());
    EXPECT_EQ(0xFF161616u, label->m_textColour);
    EXPECT_EQ(kBehaveRenderThroughParent,
              label->GetStyleRecord().behaviourFlags & kBehaveRenderThroughParent);
    label->MoveWindow(10, 10, 120, 30);
    label->m_disabled = true;
    root->RedrawAll();
    // The veil covers the new size.
    EXPECT_TRUE(tktest::Near(tktest::Blend(0xA05F5F5F, tktest::kHostColour), tktest::Probe(*root, 128, 38)));
}

TEST_F(LabelControl, DrawsTextVeilAndFocusFrames)
{
    auto plain = Make(CLabelControl::kPlain, L"Volume", 10, 10);
    auto disabled = Make(CLabelControl::kPlain, L"Pan", 10, 40);
    disabled->m_disabled = true;
    auto active = Make(CLabelControl::kPlain, L"Tune", 10, 70);
    active->SetActive(true);
    auto hidden = Make(CLabelControl::kPlain, L"Hidden", 10, 130);
    hidden->m_visible = false;
    root->RedrawAll();

    const DWORD hostColour = tktest::Rgb(tktest::kHostColour);
    // Dark text in the middle of the label, the host's colour at its corners.
    EXPECT_LT(tktest::DarkestSum(*root, RECT{30, 12, 70, 28}), 200);
    EXPECT_EQ(hostColour, tktest::Probe(*root, 11, 11));
    // The veil over the disabled label, at its corner and over its text.
    EXPECT_TRUE(tktest::Near(tktest::Blend(0xA05F5F5F, tktest::kHostColour), tktest::Probe(*root, 11, 41)));
    // Focus frames: the outer one at the edge, the inner one a pixel inside.
    EXPECT_TRUE(tktest::Near(tktest::Blend(0xC0FFEFDF, tktest::kHostColour), tktest::Probe(*root, 40, 70)));
    EXPECT_TRUE(tktest::Near(tktest::Blend(0x60FFEFDF, tktest::kHostColour), tktest::Probe(*root, 40, 71)));
    EXPECT_EQ(hostColour, tktest::Probe(*root, 40, 72));
    // A hidden label leaves its place as the host drew it.
    EXPECT_EQ(0xD8 + 0xD8 + 0xD0, tktest::DarkestSum(*root, RECT{10, 130, 90, 150}));
    EXPECT_TRUE(tktest::SaveScreenshot("labels", *root));
}

TEST_F(LabelControl, ShadowLiesUnderLightTextOnTheDarkPanel)
{
    // Light text with its shadow stands where the product puts light text: on the dark
    // tone of the editor's texture.
    constexpr Gdiplus::ARGB kDarkPanel = 0xFF2A2E3A;
    root->colour = kDarkPanel;
    auto shadowed = Make(CLabelControl::kPlain, L"Shadow", 10, 100);
    shadowed->m_options = CLabelControl::kOptionShadow;
    shadowed->m_textColour = 0xFFFFFFFF;
    root->RedrawAll();
    // The shadow is darker than the panel, the text it lies under lighter.
    const RECT text{20, 102, 80, 118};
    EXPECT_LT(tktest::DarkestSum(*root, text), 0x2A + 0x2E + 0x3A - 40);
    int lightest = 0;
    for (int y = text.top; y < text.bottom; ++y) {
        for (int x = text.left; x < text.right; ++x) {
            const DWORD c = tktest::Probe(*root, x, y);
            lightest = std::max(lightest, int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF));
        }
    }
    EXPECT_GT(lightest, 3 * 0xC0);
    EXPECT_TRUE(tktest::SaveScreenshot("labels_shadow", *root));
}

namespace {

// A panel that deletes its label when it hears the label's nth UWM_BUTTON_STATE.
class CDeletingPanel : public tktest::CRecordingWnd
{
public:
    using CRecordingWnd::CRecordingWnd;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == UWM_BUTTON_STATE && ++heard == deleteAt)
            victim.reset();
        return CRecordingWnd::WindowProc(message, wParam, lParam);
    }
    std::unique_ptr<CLabelControl> victim;
    int deleteAt = 1;
    int heard = 0;
};

} // namespace

TEST_F(LabelControl, ParentMayDeleteTheLabelWhileItHearsOfAPress)
{
    // Deleted at the press, when leaving the label, and at the release.
    for (int deleteAt : {1, 2, 3}) {
        SCOPED_TRACE(deleteAt);
        const tXS3WndStyle style = Style(kWndBuffered);
        CDeletingPanel panel(&style, 0xFF808080);
        const CRect panelRect(0, 0, 300, 200);
        ASSERT_TRUE(panel.Create(panelRect, root.get(), 2, root.get()));
        panel.victim =
            std::make_unique<CLabelControl>(&style, kW, kH, CLabelControl::kToggle, L"Gone", nullptr);
        const CRect rect(10, 10, 10 + kW, 10 + kH);
        ASSERT_TRUE(panel.victim->Create(&rect, &panel, kId, &panel, true));
        panel.deleteAt = deleteAt;
        const HWND label = panel.victim->m_hWnd;
        tktest::Press(*CWnd::FromHandle(label), 20, 10);
        if (::IsWindow(label))
            tktest::Move(*CWnd::FromHandle(label), 200, 10);
        if (::IsWindow(label))
            tktest::Release(*CWnd::FromHandle(label), 20, 10);
        EXPECT_FALSE(::IsWindow(label));
        EXPECT_EQ(nullptr, panel.victim);
        EXPECT_EQ(deleteAt, panel.heard);
        tktest::Pump();
    }
}

} // namespace labelcontroltest
