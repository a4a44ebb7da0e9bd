// The base window's render path beyond the plain tree: windows that render through
// their parent, adornments reaching outside their window, hover reports and the first
// picture drawn at creation.
#include "tests/support/DrawnWait.h"
#include "tests/ui/toolkit/ToolkitTestSupport.h"

#include "ui/toolkit/Adornments.h"

#include <gtest/gtest.h>

#include <memory>

// Names of its own: the sources of this program are compiled in batches.
namespace renderpathtest {

using tktest::CFillWnd;
using tktest::CRecordingWnd;
using tktest::Probe;
using tktest::Pump;
using tktest::Rgb;
using tktest::Style;

namespace {

constexpr Gdiplus::ARGB kRootColour = 0xFF203040;
constexpr Gdiplus::ARGB kPanelColour = 0xFF808080;
constexpr Gdiplus::ARGB kHalfRed = 0x80FF0000; // drawn over whatever is below

// A window that draws its first picture at creation, as controls do for drawNow.
class CDrawNowWnd : public CFillWnd
{
public:
    using CFillWnd::CFillWnd;
    bool CreateNow(const RECT& rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
    {
        if (!Create(rect, parent, id, owner))
            return false;
        draws.clear();
        if (drawNow)
            DrawOnCreate();
        return true;
    }
};

// A root 200 x 100 with a panel at (20, 10)-(120, 90).
class RenderPath : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = tktest::MakeRoot<CRecordingWnd>(host, kRootColour, 200, 100);
        ASSERT_NE(nullptr, root);
        const tXS3WndStyle style = Style(kWndBuffered);
        panel = std::make_unique<CRecordingWnd>(&style, kPanelColour);
        ASSERT_TRUE(panel->Create(CRect(20, 10, 120, 90), root.get(), 2, root.get()));
    }

    void TearDown() override
    {
        control.reset();
        panel.reset();
        root.reset();
    }

    void MakeControl(uint32_t behaviourFlags, Gdiplus::ARGB colour, bool drawNow = false,
                     const RECT& rect = {10, 10, 50, 40})
    {
        const tXS3WndStyle style = Style(kWndBuffered, behaviourFlags);
        control = std::make_unique<CDrawNowWnd>(&style, colour);
        ASSERT_TRUE(control->CreateNow(rect, panel.get(), 3, panel.get(), drawNow));
    }

    CWnd host;
    std::unique_ptr<CRecordingWnd> root;
    std::unique_ptr<CRecordingWnd> panel;
    std::unique_ptr<CDrawNowWnd> control;
};

} // namespace

TEST_F(RenderPath, AWindowRenderingThroughItsParentIsDrawnOverAFreshBackground)
{
    struct Case
    {
        uint32_t flags;
        bool parentDrawsFirst;
    };
    for (const Case& c : {Case{0, false}, Case{kBehaveRenderThroughParent, true}}) {
        MakeControl(c.flags, kHalfRed);
        root->RedrawAll();
        const DWORD first = Probe(*root, 40, 30);
        panel->draws.clear();
        // Drawn again and again: through the parent the half-transparent red lies over
        // the panel each time; alone it piles up over its own last picture.
        for (int i = 0; i < 3; ++i)
            control->Redraw(true);
        const DWORD again = Probe(*root, 40, 30);
        if (c.parentDrawsFirst) {
            EXPECT_EQ(first, again);
            ASSERT_EQ(3u, panel->draws.size());
            // The parent drew only the control's area.
            EXPECT_TRUE(panel->draws[0].clipped);
            EXPECT_EQ(10, panel->draws[0].clip.left);
            EXPECT_EQ(50, panel->draws[0].clip.right);
        } else {
            EXPECT_NE(first, again);
            EXPECT_GT((again >> 16) & 0xFF, (first >> 16) & 0xFF);
            EXPECT_TRUE(panel->draws.empty());
        }
    }
}

TEST_F(RenderPath, AdornmentsOutsideTheWindowMakeItRenderThroughItsParent)
{
    MakeControl(0, 0xFF00C000);
    auto* fill = new CAdornmentFillRect;
    fill->x = 40;
    fill->y = 0;
    fill->width = 20; // reaches 20 pixels past the control's right edge
    fill->height = 5;
    fill->colour = 0xFFFFFF00;
    control->m_overAdornments.push_back(fill);
    root->RedrawAll();
    // The control at (30, 20) in the root; the fill from x 70 to 89 there.
    EXPECT_EQ(0xFFFF00u, Probe(*root, 75, 22));
    EXPECT_EQ(0xFFFF00u, Probe(*root, 89, 22));
    EXPECT_EQ(Rgb(kPanelColour), Probe(*root, 90, 22));

    panel->draws.clear();
    fill->colour = 0xFF00FFFF;
    control->Redraw(true);
    EXPECT_EQ(0x00FFFFu, Probe(*root, 85, 22));
    ASSERT_EQ(1u, panel->draws.size());
    // The parent redrew the control with its adornment's reach.
    EXPECT_EQ(10, panel->draws[0].clip.left);
    EXPECT_EQ(70, panel->draws[0].clip.right);

    // Moved back inside the window, the adornment no longer involves the parent.
    fill->width = 10;
    fill->x = 0;
    panel->draws.clear();
    control->Redraw(true);
    EXPECT_TRUE(panel->draws.empty());
}

TEST_F(RenderPath, HoverIsReportedToTheImmediateParentOnly)
{
    for (uint32_t flags : {0u, static_cast<uint32_t>(kBehaveHover)}) {
        MakeControl(flags, 0xFF00C000);
        panel->seen.clear();
        root->seen.clear();
        control->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
        control->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(6, 5)); // already hovering
        EXPECT_TRUE(panel->Take(UWM_HOVER).empty()) << "entering is posted";
        Pump();
        auto hovers = panel->Take(UWM_HOVER);
        if (flags == 0) {
            EXPECT_TRUE(hovers.empty());
            continue;
        }
        ASSERT_EQ(1u, hovers.size());
        EXPECT_EQ(1, hovers[0].lParam);
        EXPECT_EQ(3u, hovers[0].wParam);
        panel->seen.clear();
        control->SendMessage(WM_MOUSELEAVE);
        hovers = panel->Take(UWM_HOVER);
        ASSERT_EQ(1u, hovers.size()) << "leaving is sent";
        EXPECT_EQ(0, hovers[0].lParam);
        control->SendMessage(WM_MOUSELEAVE); // no longer hovering: nothing
        EXPECT_EQ(1u, panel->Take(UWM_HOVER).size());
        Pump();
        EXPECT_TRUE(root->Take(UWM_HOVER).empty());
    }
}

TEST_F(RenderPath, DrawOnCreatePaintsTheFirstPictureOnlyWhenInTheOwnersView)
{
    root->RedrawAll();
    struct Case
    {
        bool drawNow;
        RECT rect;
        bool drawn;
    };
    const Case cases[] = {
        {true, {10, 10, 50, 40}, true},     {false, {10, 10, 50, 40}, false},
        {true, {90, 70, 130, 110}, true},   // partly in view
        {true, {150, 10, 190, 40}, false},  // beyond the panel's right edge
        {true, {-60, -50, -10, -5}, false}, // above and left of it
    };
    for (const Case& c : cases) {
        MakeControl(0, 0xFF00C000, c.drawNow, c.rect);
        EXPECT_EQ(c.drawn ? 1u : 0u, control->draws.size()) << c.rect.left;
        if (c.drawn) {
            // Straight into the back buffer, at the control's place, without a clip.
            EXPECT_FALSE(control->draws[0].clipped);
            EXPECT_EQ(0x00C000u, Probe(*root, 20 + c.rect.left + 1, 10 + c.rect.top + 1));
        }
        root->RedrawAll();
    }
    // Without an owner there is no buffer to draw into.
    const tXS3WndStyle style = Style(kWndBuffered);
    CDrawNowWnd lone(&style, 0xFF0000C0);
    ASSERT_TRUE(lone.CreateNow(CRect(0, 0, 10, 10), panel.get(), 4, nullptr, true));
    EXPECT_TRUE(lone.draws.empty());
}

namespace {

// Clips the graphics to its own top left corner and leaves it so, as a control that
// clips to its area does.
class CClippingWnd : public CFillWnd
{
public:
    using CFillWnd::CFillWnd;
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override
    {
        CFillWnd::Draw(graphics, clip);
        graphics->SetClip(Gdiplus::Rect(0, 0, 2, 2));
    }
};

} // namespace

TEST_F(RenderPath, AWindowsClipEndsWithItsOwnDrawing)
{
    // Drawn first (it lies above the panel in the Z order), then the panel and the
    // root's other children must still reach the buffer outside the clipping window.
    const tXS3WndStyle style = Style(kWndBuffered);
    auto clipper = std::make_unique<CClippingWnd>(&style, 0xFF00FF00);
    ASSERT_TRUE(clipper->Create(CRect(150, 10, 190, 40), root.get(), 3, root.get()));
    ::SetWindowPos(clipper->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    root->RenderAll();
    EXPECT_EQ(Rgb(0xFF00FF00), Probe(*root, 160, 20));
    EXPECT_EQ(Rgb(kPanelColour), Probe(*root, 60, 50));
    EXPECT_EQ(Rgb(kRootColour), Probe(*root, 5, 95));
    clipper.reset();
}

TEST_F(RenderPath, AHiddenChildIsNotDrawnAndShowingOrHidingItRedrawsItsArea)
{
    MakeControl(0, 0xFF00C000);
    // The control covers (30, 20)-(70, 50) of the root.
    const auto onScreen = [this](int x, int y) {
        std::string why;
        EXPECT_TRUE(shot::WaitUntilDrawn(root->m_hWnd, &why)) << why;
        HDC dc = ::GetDC(root->m_hWnd);
        const COLORREF c = ::GetPixel(dc, x, y);
        ::ReleaseDC(root->m_hWnd, dc);
        return static_cast<DWORD>(GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c));
    };
    root->RedrawAll();
    ASSERT_EQ(Rgb(0xFF00C000), Probe(*root, 40, 30));

    // Hidden while the host is not on the screen: the next drawing of the tree leaves it
    // out, and only the panel shows there.
    control->ShowWindow(SW_HIDE);
    root->RedrawAll();
    EXPECT_EQ(Rgb(kPanelColour), Probe(*root, 40, 30)) << "a hidden child was drawn";
    control->ShowWindow(SW_SHOW);
    root->RedrawAll();
    EXPECT_EQ(Rgb(0xFF00C000), Probe(*root, 40, 30));

    // On the screen, hiding or showing it is enough: its area is drawn again and shown.
    host.ShowWindow(SW_SHOWNA);
    root->RedrawAll();
    Pump();
    for (const bool shown : {false, true, false}) {
        control->ShowWindow(shown ? SW_SHOW : SW_HIDE);
        const DWORD expected = shown ? Rgb(0xFF00C000) : Rgb(kPanelColour);
        EXPECT_EQ(expected, Probe(*root, 40, 30)) << (shown ? "shown" : "hidden");
        Pump();
        EXPECT_EQ(expected, onScreen(40, 30)) << (shown ? "shown" : "hidden") << ", on the screen";
        EXPECT_EQ(Rgb(kPanelColour), Probe(*root, 25, 15)) << "the panel around it";
    }
    host.ShowWindow(SW_HIDE);
}

TEST_F(RenderPath, AControlOfAHiddenPageDrawsNothingOverThePageShownInItsPlace)
{
    // Two pages in one place, as a tab control holds them: the panel is shown, the other
    // page hidden with a control of its own that changes (a value shown, a state).
    const tXS3WndStyle style = Style(kWndBuffered);
    auto hidden = std::make_unique<CRecordingWnd>(&style, 0xFF0000C0);
    ASSERT_TRUE(hidden->Create(CRect(20, 10, 120, 90), root.get(), 4, root.get()));
    hidden->ShowWindow(SW_HIDE);
    auto hiddenControl = std::make_unique<CFillWnd>(&style, 0xFFC0C000);
    ASSERT_TRUE(hiddenControl->Create(CRect(10, 10, 50, 40), hidden.get(), 5, hidden.get()));
    root->RedrawAll();
    ASSERT_EQ(Rgb(kPanelColour), Probe(*root, 40, 30));
    for (const bool withTree : {false, true}) {
        hiddenControl->Redraw(withTree);
        EXPECT_EQ(Rgb(kPanelColour), Probe(*root, 40, 30))
            << "the hidden page's control was drawn over the panel";
    }
    // Its page shown, it is drawn; a hidden control of a shown page is not.
    hidden->ShowWindow(SW_SHOW);
    hidden->RedrawAll();
    EXPECT_EQ(Rgb(0xFFC0C000), Probe(*root, 40, 30));
    hiddenControl->ShowWindow(SW_HIDE);
    hidden->RedrawAll();
    hiddenControl->colour = 0xFF00C0C0;
    hiddenControl->Redraw(false);
    EXPECT_EQ(Rgb(0xFF0000C0), Probe(*root, 40, 30)) << "a hidden control was drawn";
    hiddenControl.reset();
    hidden.reset();
}

} // namespace renderpathtest
