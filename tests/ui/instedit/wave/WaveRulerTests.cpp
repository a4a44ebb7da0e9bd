// The wave scroll bar and the wave ruler: the range limits of the scroll bar as a table,
// its paging, handle drag, double click and cursors driven by messages; the ruler's
// marker constraints as a table, its tick spacing, and its drags driven by messages
// (a left drag asks for an undo record first, a right drag moves the whole loop and
// asks for none; Ctrl moves a frame per pixel).
#include "platform/mfc/Cursor.h"
#include "tests/ui/instedit/editpage/EditPageTestSupport.h"
#include "ui/instedit/wave/WaveRulerControl.h"
#include "ui/instedit/wave/WaveScrollControl.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr tXS3WndStyle kStyle = kPlainWndStyle;

// ---- Scroll bar -------------------------------------------------------------------------

TEST(WaveScrollRange, LimitsOfEachSetterAsWritten)
{
    enum Op
    {
        kView,
        kStart,
        kEnd
    };
    struct Case
    {
        const char* what;
        int total;
        int first, last; // the range before, through SetView
        Op op;
        int a, b;
        int wantFirst, wantLast;
    } cases[] = {
        {"5 frames: any view is the whole wave", 5, 0, 5, kView, 2, 3, 0, 5},
        {"5 frames: even one outside the wave", 5, 0, 5, kView, -40, 900, 0, 5},
        {"start below 0, end below 10", 1000, 0, 1000, kView, -5, 3, 0, 10},
        {"a view is not held at the end of the wave", 1000, 0, 1000, kView, 995, 1200, 995, 1200},
        {"at least 10 frames shown", 1000, 0, 1000, kView, 500, 505, 495, 505},
        {"end at or past the total becomes total - 1", 1000, 0, 500, kEnd, 2000, 0, 0, 999},
        {"end keeps 10 frames after the start", 1000, 100, 500, kEnd, 3, 0, 100, 110},
        {"end of a short wave keeps the whole wave", 8, 0, 8, kEnd, 2, 0, 0, 7},
        {"start keeps 10 frames before the end", 1000, 0, 1000, kStart, 995, 0, 990, 1000},
        {"start at least 0", 1000, 200, 400, kStart, -7, 0, 0, 400},
    };
    for (const Case& c : cases) {
        CWaveScrollControl scroll(&kStyle, 200, 15);
        scroll.SetTotal(c.total);
        scroll.SetView(c.first, c.last);
        if (c.op == kView)
            scroll.SetView(c.a, c.b);
        else if (c.op == kStart)
            scroll.SetStart(c.a);
        else
            scroll.SetEnd(c.a);
        EXPECT_EQ(c.wantFirst, scroll.GetFirst()) << c.what;
        EXPECT_EQ(c.wantLast, scroll.GetLast()) << c.what;
    }
}

TEST(WaveScrollRange, TotalIsAtLeastOneAndSetsOnlyAnUnsetRange)
{
    CWaveScrollControl scroll(&kStyle, 200, 15);
    EXPECT_EQ(-1, scroll.GetLast());
    scroll.SetTotal(0);
    EXPECT_EQ(1, scroll.GetTotal());
    EXPECT_EQ(0, scroll.GetFirst());
    EXPECT_EQ(1, scroll.GetLast());
    scroll.SetTotal(5000); // the range was set: it stays
    EXPECT_EQ(1, scroll.GetLast());
    // x of a frame rounds; the right edge reads as the total.
    scroll.SetView(0, 5000);
    EXPECT_EQ(100, scroll.XOfFrame(2500));
    EXPECT_EQ(5000, scroll.FrameOfX(200));
    EXPECT_EQ(25, scroll.FrameOfX(1));
}

class WaveScrollMouse : public tktest::ControlHost
{
protected:
    void SetUp() override
    {
        ControlHost::SetUp();
        scroll = std::make_unique<CWaveScrollControl>(&kStyle, 200, 15);
        ASSERT_TRUE(scroll->Create(CRect(0, 0, 200, 15), root.get(), 7, root.get(), true));
        scroll->SetTotal(1000);
        scroll->SetView(100, 300); // x 20 .. 60
    }
    void TearDown() override
    {
        scroll.reset();
        ControlHost::TearDown();
    }
    void Click(int x)
    {
        tktest::Move(*scroll, x, 5, 0);
        tktest::Press(*scroll, x, 5);
        tktest::Release(*scroll, x, 5);
    }
    std::pair<int, int> Range() const { return {scroll->GetFirst(), scroll->GetLast()}; }

    std::unique_ptr<CWaveScrollControl> scroll;
};

TEST_F(WaveScrollMouse, ClicksBesideTheHandlePageByHalfItsWidth)
{
    Click(150);
    EXPECT_EQ(std::make_pair(200, 400), Range());
    EXPECT_EQ(1u, PostedParams(UWM_VIEW_RANGE_CHANGED).size());
    Click(5); // left, by 100 but not below 0
    EXPECT_EQ(std::make_pair(100, 300), Range());
    Click(5);
    Click(5);
    EXPECT_EQ(std::make_pair(0, 200), Range());
    // A click on the handle pages nothing and reports nothing.
    PostedParams(UWM_VIEW_RANGE_CHANGED);
    Click(20);
    EXPECT_EQ(std::make_pair(0, 200), Range());
    EXPECT_TRUE(PostedParams(UWM_VIEW_RANGE_CHANGED).empty());
    // Paged past the end of the wave, a click brings back its last 200 frames.
    scroll->SetView(1100, 1300);
    Click(100);
    EXPECT_EQ(std::make_pair(800, 1000), Range());
}

TEST_F(WaveScrollMouse, HoverPicksTheCursorAndDragsMoveEdgesAndHandle)
{
    // The module's own cursors 140-142 exist, and the control's class takes double
    // clicks.
    for (UINT id : {CWaveScrollControl::kCursorStart, CWaveScrollControl::kCursorEnd,
                    CWaveScrollControl::kCursorHandle})
        EXPECT_NE(nullptr, AfxLoadCursor(id)) << id;
    EXPECT_NE(0u, ::GetClassLongPtr(scroll->m_hWnd, GCL_STYLE) & CS_DBLCLKS);

    struct Hover
    {
        int x;
        int state;
    } hovers[] = {{21, CWaveScrollControl::kHoverStart},
                  {40, CWaveScrollControl::kHoverHandle},
                  {58, CWaveScrollControl::kHoverEnd},
                  {120, CWaveScrollControl::kStateNone}};
    for (const Hover& h : hovers) {
        tktest::Move(*scroll, h.x, 5, 0);
        EXPECT_EQ(h.state, scroll->GetState()) << h.x;
        if (h.state != CWaveScrollControl::kStateNone) {
            LRESULT set = scroll->SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(scroll->m_hWnd),
                                              MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
            EXPECT_EQ(TRUE, set) << h.x;
        }
    }

    // The handle dragged 10 pixels right moves the range by 50 frames.
    tktest::Move(*scroll, 40, 5, 0);
    tktest::Press(*scroll, 40, 5);
    EXPECT_EQ(CWaveScrollControl::kDragHandle, scroll->GetState());
    tktest::Move(*scroll, 50, 5);
    tktest::Release(*scroll, 50, 5);
    EXPECT_EQ(std::make_pair(150, 350), Range());
    // The end edge to x 100 (frame 500); back at the press x it returns.
    tktest::Move(*scroll, 70, 5, 0);
    tktest::Press(*scroll, 70, 5);
    tktest::Move(*scroll, 100, 5);
    EXPECT_EQ(std::make_pair(150, 500), Range());
    tktest::Move(*scroll, 70, 5);
    tktest::Release(*scroll, 70, 5);
    EXPECT_EQ(std::make_pair(150, 350), Range());
    // The start edge past the end stops 10 frames before it.
    tktest::Move(*scroll, 30, 5, 0);
    tktest::Press(*scroll, 30, 5);
    tktest::Move(*scroll, 190, 5);
    tktest::Release(*scroll, 190, 5);
    EXPECT_EQ(std::make_pair(340, 350), Range());
    EXPECT_FALSE(PostedParams(UWM_VIEW_RANGE_CHANGED).empty());

    // A double click on the handle shows the whole wave.
    scroll->SetView(100, 300);
    scroll->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(40, 5));
    EXPECT_EQ(std::make_pair(0, 1000), Range());
}

// ---- Ruler ------------------------------------------------------------------------------

TEST(WaveRulerLogic, MarkerDragsKeepTheLoopInsideTheWaveAndAfterTheOffset)
{
    const tWaveMarkers loop{500, 900, 100};
    const tWaveMarkers noLoop{0, 0, 100};
    struct Case
    {
        const char* what;
        int mode;
        tWaveMarkers press;
        long long value;
        tWaveMarkers want;
    } cases[] = {
        {"loop start moves", kRulerDragLoopStart, loop, 600, {600, 900, 100}},
        {"loop start past the end stops at end - 1", kRulerDragLoopStart, loop, 5000, {899, 900, 100}},
        {"loop start left of the offset stops at it", kRulerDragLoopStart, loop, 20, {100, 900, 100}},
        {"loop start never below 0", kRulerDragLoopStart, {500, 900, 0}, -50, {0, 900, 0}},
        {"loop end before the start stops at start + 1", kRulerDragLoopEnd, loop, 10, {500, 501, 100}},
        {"loop end held at the total", kRulerDragLoopEnd, loop, 1300, {500, 1000, 100}},
        {"whole loop right, held at the total", kRulerDragLoop, loop, 300, {600, 1000, 100}},
        {"whole loop left, held at the offset", kRulerDragLoop, loop, -450, {100, 500, 100}},
        {"whole loop left, held at 0 without an offset", kRulerDragLoop, {500, 900, 0}, -800, {0, 400, 0}},
        {"offset held at the loop start", kRulerDragOffset, loop, 700, {500, 900, 500}},
        {"offset never below 0", kRulerDragOffset, loop, -3, {500, 900, 0}},
        {"offset without a loop held at its maximum", kRulerDragOffset, noLoop, 2500, {0, 0, 2000}},
        {"no drag changes nothing", kRulerDragNone, loop, 700, loop},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.want, ApplyMarkerDrag(c.mode, c.press, c.value, 1000, 2000)) << c.what;
    EXPECT_EQ(kParamLoopStart, MarkerDragParam(kRulerDragLoop));
    EXPECT_EQ(kParamLoopEnd, MarkerDragParam(kRulerDragLoopEnd));
    EXPECT_EQ(kParamSampleStart, MarkerDragParam(kRulerDragOffset));
}

TEST(WaveRulerLogic, TickSpacingLabelsAndMinorColour)
{
    struct Case
    {
        const char* what;
        double seconds; // shown across 300 pixels
        double unit;
        const char* format;
        double minor;
        Gdiplus::ARGB colour;
    } cases[] = {
        {"half a second", 0.5, 0.1, "%.1f", 6.0, 0xFF404040},
        {"a twentieth of a second", 0.05, 0.01, "%.2f", 6.0, 0xFF404040},
        {"five milliseconds", 0.005, 0.001, "%.3f", 6.0, 0xFF404040},
        {"ten seconds", 10.0, 10.0, "%.1f", 30.0, 0xFF404040},
        {"fifteen minutes: ticks of 100 s", 900.0, 100.0, "%.1f", 3.333, 0xFF808080},
        {"an hour: ticks of 1000 s", 3600.0, 1000.0, "%.1f", 8.333, 0xFF404040},
        {"four seconds: minor ticks 7.5 px apart", 4.0, 1.0, "%.1f", 7.5, 0xFF404040},
        {"a quarter second", 0.25, 0.1, "%.1f", 12.0, 0xFF404040},
        {"a year: ticks of a million seconds 1 px apart", 3e7, 1e6, "%.1f", 1.0, 0xFF808080},
    };
    for (const Case& c : cases) {
        const tRulerTicks t = ComputeRulerTicks(300.0 / c.seconds);
        ASSERT_TRUE(t.drawn) << c.what;
        EXPECT_DOUBLE_EQ(c.unit, t.unit) << c.what;
        EXPECT_STREQ(c.format, t.format) << c.what;
        EXPECT_NEAR(c.minor, t.minorPixels, 0.001) << c.what;
        EXPECT_EQ(c.colour, t.minorColour) << c.what;
    }
    EXPECT_FALSE(ComputeRulerTicks(2e7).drawn);
    EXPECT_FALSE(ComputeRulerTicks(1e-8).drawn);
}

class WaveRulerMouse : public tktest::ControlHost
{
protected:
    void SetUp() override
    {
        ControlHost::SetUp();
        ruler = std::make_unique<CWaveRulerControl>(&kStyle, 400, 21, nullptr);
        ASSERT_TRUE(ruler->Create(CRect(0, 0, 400, 21), root.get(), 1, root.get(), true));
        ruler->SetSampleRate(44100);
        ruler->SetTotal(4000); // 10 frames a pixel
        ruler->SetMarkers(1000, 2000, 500);
        root->RenderAll();
        Pump();
        root->Take(UWM_VALUE_EDIT_BEGIN);
        root->Take(UWM_LOOP_CHANGED);
    }
    void TearDown() override
    {
        ruler.reset();
        ControlHost::TearDown();
    }
    static void Pump() { tktest::Pump(); }
    tWaveMarkers Markers() const
    {
        tWaveMarkers m;
        ruler->GetMarkers(&m.loopStart, &m.loopEnd, &m.offset);
        return m;
    }
    void RightPress(int x) { ruler->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(x, 3)); }
    void RightRelease(int x) { ruler->SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(x, 3)); }

    std::unique_ptr<CWaveRulerControl> ruler;
};

TEST_F(WaveRulerMouse, MarkersSitWhereTheirFramesAre)
{
    EXPECT_EQ(100, ruler->GetLoopStartRect().left);
    EXPECT_EQ(200, ruler->GetLoopEndRect().right - 1);
    EXPECT_EQ(50, ruler->GetOffsetRect().left);
    // Without a loop only the offset's marker is drawn.
    ruler->SetMarkers(0, 0, 500);
    root->RenderAll();
    EXPECT_EQ(ruler->GetLoopStartRect().left, ruler->GetLoopStartRect().right);
    EXPECT_LT(ruler->GetOffsetRect().left, ruler->GetOffsetRect().right);
}

TEST_F(WaveRulerMouse, LeftDragOfTheOffsetAsksForUndoAndStopsAtTheLoopStart)
{
    tktest::Press(*ruler, 52, 3);
    EXPECT_EQ(std::vector<LPARAM>{kParamSampleStart}, PostedParams(UWM_VALUE_EDIT_BEGIN));
    tktest::Move(*ruler, 150, 3); // frame 1500, past the loop start at 1000
    EXPECT_EQ((tWaveMarkers{1000, 2000, 1000}), Markers());
    EXPECT_EQ(std::vector<LPARAM>{kParamSampleStart}, PostedParams(UWM_LOOP_CHANGED));
    tktest::Move(*ruler, 52, 3); // back at the press point: all three as they were
    EXPECT_EQ((tWaveMarkers{1000, 2000, 500}), Markers());
    tktest::Release(*ruler, 52, 3);
    EXPECT_EQ(kRulerDragNone, ruler->GetDragMode());
    EXPECT_EQ(nullptr, ::GetCapture());
}

TEST_F(WaveRulerMouse, RightDragMovesTheWholeLoopWithoutAnUndoRecord)
{
    RightPress(102);
    EXPECT_EQ(kRulerDragLoop, ruler->GetDragMode());
    tktest::Move(*ruler, 132, 3, MK_RBUTTON);
    EXPECT_EQ((tWaveMarkers{1300, 2300, 500}), Markers());
    tktest::Move(*ruler, 399, 3, MK_RBUTTON); // held at the end of the wave
    EXPECT_EQ((tWaveMarkers{3000, 4000, 500}), Markers());
    tktest::Move(*ruler, 0, 3, MK_RBUTTON); // held at the offset
    EXPECT_EQ((tWaveMarkers{500, 1500, 500}), Markers());
    RightRelease(0);
    Pump();
    EXPECT_TRUE(Params(UWM_VALUE_EDIT_BEGIN).empty());
    EXPECT_EQ((std::vector<LPARAM>{kParamLoopStart, kParamLoopStart, kParamLoopStart}),
              Params(UWM_LOOP_CHANGED));
}

TEST_F(WaveRulerMouse, CtrlMovesAFramePerPixelWhereAPixelHoldsMore)
{
    {
        tktest::CKeyHeld ctrl(VK_CONTROL);
        tktest::Press(*ruler, 198, 3); // the loop end's marker
        tktest::Move(*ruler, 208, 3);
        EXPECT_EQ(2010, Markers().loopEnd);
        tktest::Release(*ruler, 208, 3);
    }
    EXPECT_EQ(std::vector<LPARAM>{kParamLoopEnd}, PostedParams(UWM_VALUE_EDIT_BEGIN));
    // Zoomed in past a frame a pixel, Ctrl changes nothing: the drag stays absolute.
    ruler->SetView(1000, 1200);
    root->RenderAll();
    tktest::CKeyHeld ctrl(VK_CONTROL);
    tktest::Press(*ruler, 1, 3); // the loop start at x 0
    tktest::Move(*ruler, 101, 3);
    EXPECT_EQ(1050, Markers().loopStart);
    tktest::Release(*ruler, 101, 3);
}

} // namespace

namespace {

// The scroll bar over the ruler with its three markers, as the wave view stacks them.
TEST_F(WaveRulerMouse, PictureOfTheScrollBarAndTheRulerWithItsMarkers)
{
    CWaveScrollControl scroll(&kStyle, 400, 15);
    ASSERT_TRUE(scroll.Create(CRect(0, 30, 400, 45), root.get(), 0, root.get(), false));
    scroll.SetTotal(8000);
    scroll.SetView(0, 4000);
    scroll.SetMarkers(1000, 2000, 500);
    ruler->SetSampleRate(4000); // one second shown: ticks every 0.1 s
    root->RenderAll();
    EXPECT_FALSE(editpagetest::SaveScreenshot(*root, L"wave-ruler-and-scroll").empty());
    // The handle covers the first half of the bar; the hatch-free background the rest.
    EXPECT_TRUE(tktest::Near(0x504080, tktest::Probe(*root, 100, 38)));
    EXPECT_TRUE(tktest::Near(0x000040, tktest::Probe(*root, 300, 38)));
    // Each marker's pennant shows in its own colour (green, red, yellow), not the
    // transparent key and not the ruler's grey.
    const RECT start = ruler->GetLoopStartRect();
    const RECT end = ruler->GetLoopEndRect();
    const RECT offset = ruler->GetOffsetRect();
    const DWORD green = tktest::Probe(*root, start.left + 2, 3);
    const DWORD red = tktest::Probe(*root, end.right - 3, 3);
    const DWORD yellow = tktest::Probe(*root, offset.left + 2, 3);
    EXPECT_GT((green >> 8) & 0xFF, (green >> 16) & 0xFF) << std::hex << green;
    EXPECT_GT((red >> 16) & 0xFF, 2 * ((red >> 8) & 0xFF)) << std::hex << red;
    EXPECT_NE(0xFF0000u, red);
    EXPECT_GT(yellow & 0xFF, 0u);
    EXPECT_LT(yellow & 0xFF, ((yellow >> 8) & 0xFF) / 2) << std::hex << yellow;
}

} // namespace
