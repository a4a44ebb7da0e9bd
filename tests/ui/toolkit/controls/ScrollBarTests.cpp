// The image scroll bar: its geometry, hiding when the page covers the range, and the
// press, repeat and drag protocol with the SB_ codes it sends its owner.
#include "tests/ui/toolkit/ToolkitTestSupport.h"

#include "ui/toolkit/controls/VexaScrollBar.h"

#include <gtest/gtest.h>

#include <memory>

// Names of its own: the sources of this program are compiled in batches.
namespace scrollbartest {

using tktest::CRecordingWnd;
using tktest::Probe;
using tktest::Rgb;
using tktest::Style;

namespace {

// The background behind the bar. It is compared with a track pixel, so a bar that paints nothing
// would be noticed.
constexpr Gdiplus::ARGB kRootColour = 0xFF787892;

// Records the scroll messages it is sent.
class CScrollOwner : public CRecordingWnd
{
public:
    using CRecordingWnd::CRecordingWnd;

    // One scroll message, unpacked as its receiver sees it: the code and position come from the
    // two halves of wParam, the sending bar from lParam.
    struct Scroll
    {
        UINT message;
        int code;
        int position;
        HWND bar;
    };

    // The position travels in the high word of wParam, so it has 16 bits; the cast to short keeps
    // its sign. The message still goes on to the base class after it has been noted.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_VSCROLL || message == WM_HSCROLL)
            scrolls.push_back({message, LOWORD(wParam), static_cast<short>(HIWORD(wParam)),
                               reinterpret_cast<HWND>(lParam)});
        return CRecordingWnd::WindowProc(message, wParam, lParam);
    }

    // Swapping with an empty vector clears the record as it is read, so every check sees just the
    // messages sent since the previous Take. Some tests call it for this effect alone and drop the
    // result.
    std::vector<Scroll> Take()
    {
        std::vector<Scroll> taken;
        taken.swap(scrolls);
        return taken;
    }

    std::vector<Scroll> scrolls;
};

// The mask covers range, page and position. nTrackPos is 0 and not named in the mask, so passing
// this structure does not set a track position.
SCROLLINFO Info(int min, int max, UINT page, int pos)
{
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, min, max, page, pos, 0};
    return info;
}

class ScrollBarFixture : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use root without
    // checking it.
    void SetUp() override
    {
        root = tktest::MakeRoot<CScrollOwner>(host, kRootColour, 300, 240);
        ASSERT_NE(nullptr, root);
    }

    void TearDown() override
    {
        ::ReleaseCapture();
        // The bar goes before the root because its window is a child of the root's: destroying the
        // root first would take the window away under a living bar object. The capture was
        // released earlier in case a failed check left the test in the middle of a drag.
        bar.reset();
        root.reset();
    }

    // A vertical bar 19 x 200 at (10, 10), or a horizontal one 200 x 19 at (40, 215).
    void Make(bool vertical, const SCROLLINFO& info)
    {
        const tXS3WndStyle style = Style(kWndBuffered);
        // When a test calls Make again, this assignment destroys the previous bar and its window
        // before the new one is created with the same child id, 9.
        bar = std::make_unique<CVexaScrollBar>(&style);
        const RECT rect = vertical ? RECT{10, 10, 29, 210} : RECT{40, 215, 240, 234};
        ASSERT_TRUE(bar->Create(&rect, root.get(), 9, root.get(), vertical));
        root->RedrawAll();
        bar->SetScrollInfo(&info);
    }

    // Takes client coordinates of the bar. SendMessage returns after the bar has handled the
    // message, so results can be read on the next line. Coordinates may be negative: the drag by
    // -400 from y = 99 packs -301 into 16 bits, and the bar has to read it back with its sign.
    void Send(UINT message, POINT at, WPARAM keys = 0)
    {
        bar->SendMessage(message, keys, MAKELPARAM(at.x, at.y));
    }

    // Puts the screen cursor on a point of the bar.
    void CursorAt(POINT at)
    {
        ::ClientToScreen(bar->GetSafeHwnd(), &at);
        ::SetCursorPos(at.x, at.y);
    }

    // Halves are cut: the thumb area {0, 92, 19, 107} gives (9, 99).
    static POINT Middle(const RECT& rc) { return {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2}; }

    CWnd host;
    std::unique_ptr<CScrollOwner> root;
    std::unique_ptr<CVexaScrollBar> bar;
};

} // namespace

TEST(ScrollBarLayout, ArrowsThumbAndThumbStart)
{
    struct Case
    {
        int length;
        SCROLLINFO info;
        CVexaScrollBar::tLayout expected;
    };
    // The track is 200 - 2 x 17 = 166 pixels. The thumb is page x 166 / (max - min + page), and
    // its start is the arrow plus (pos - min) x (166 - thumb) / (max - min), with divisions cut.
    // At position 100 this gives 17 + 151 = 168, exactly against the second arrow. The page of 1
    // would give 166 / 1001 = 0, so 11 is used. In the last case the offset from the minimum is 0
    // - (-50) = 50 and the thumb 3320 / 120 = 27.
    const Case cases[] = {
        // 10 x 166 / 110 = 15; 17 + 50 x 151 / 100 = 92.
        {200, Info(0, 100, 10, 50), {17, 15, 92}},
        {200, Info(0, 100, 10, 0), {17, 15, 17}},
        {200, Info(0, 100, 10, 100), {17, 15, 168}},
        // A tiny page: the thumb's least length.
        {200, Info(0, 1000, 1, 500), {17, 11, 17 + 500 * 155 / 1000}},
        // A short bar: arrows of half its length.
        {30, Info(0, 10, 5, 0), {15, 11, 15}},
        {200, Info(-50, 50, 20, 0), {17, 166 * 20 / 120, 17 + 50 * (166 - 27) / 100}},
    };
    for (const Case& c : cases) {
        const CVexaScrollBar::tLayout got = CVexaScrollBar::Layout(c.length, c.info);
        EXPECT_EQ(c.expected.arrow, got.arrow) << c.length << " " << c.info.nPage;
        EXPECT_EQ(c.expected.thumb, got.thumb) << c.length << " " << c.info.nPage;
        EXPECT_EQ(c.expected.thumbStart, got.thumbStart) << c.length << " " << c.info.nPos;
    }
    // Neither range nor page: no division.
    EXPECT_EQ(11, CVexaScrollBar::Layout(200, Info(0, 0, 0, 0)).thumb);
}

TEST_F(ScrollBarFixture, HitAreasFollowTheDrawing)
{
    Make(true, Info(0, 100, 10, 50));
    // One row for each part, in the order of the part constants. The edges follow from the layout
    // {17, 15, 92}: the thumb ends at 92 + 15 = 107 and the second arrow starts at 200 - 17 = 183.
    // Each area begins where the one before it ends, so no pixel is without a part.
    const RECT expected[] = {
        {0, 0, 19, 17}, {0, 17, 19, 92}, {0, 92, 19, 107}, {0, 107, 19, 183}, {0, 183, 19, 200}};
    // The loop indexes the array up to kPartCount, so a new part needs a new row above.
    for (int part = 0; part < CVexaScrollBar::kPartCount; ++part)
        EXPECT_TRUE(::EqualRect(&expected[part], &bar->GetPartRect(part))) << part;
    // The thumb is drawn where its area is: its outline darker than the track's middle.
    const DWORD track = Probe(*root, 10 + 9, 10 + 60);
    // Probes use root coordinates, hence the added 10 for the bar's place. Offset 60 lies in the
    // area before the thumb (17 to 92), offset 99 inside the thumb (92 to 107).
    const DWORD thumb = Probe(*root, 10 + 9, 10 + 99);
    EXPECT_NE(track, thumb);
    EXPECT_NE(Rgb(kRootColour), track);
}

TEST_F(ScrollBarFixture, APageLargerThanTheRangeHidesTheBarUntilARangeNeedsIt)
{
    Make(true, Info(0, 100, 10, 30));
    EXPECT_TRUE(bar->m_drawingEnabled);
    // A page of 10 covers a range of 5, so there is nothing to scroll and drawing is switched off.
    // The call still answers with the position.
    SCROLLINFO info = Info(0, 5, 10, 0);
    EXPECT_EQ(0, bar->SetScrollInfo(&info));
    EXPECT_FALSE(bar->m_drawingEnabled);
    info = Info(0, 50, 10, 7);
    EXPECT_EQ(7, bar->SetScrollInfo(&info));
    EXPECT_TRUE(bar->m_drawingEnabled);
    // Only the fields the mask names are taken.
    info = SCROLLINFO{sizeof(SCROLLINFO), SIF_POS, 99, 99, 99, 12, 99};
    // The 99s stand in fields that the mask leaves out. If the bar copied the whole structure,
    // they would turn up in the checks below.
    EXPECT_EQ(12, bar->SetScrollInfo(&info));
    // The structure goes in zeroed, without a size or mask, and the getter is still expected to
    // fill in the fields.
    SCROLLINFO now{};
    bar->GetScrollInfo(&now);
    EXPECT_EQ(0, now.nMin);
    EXPECT_EQ(50, now.nMax);
    EXPECT_EQ(10u, now.nPage);
    EXPECT_EQ(0, now.nTrackPos);
    info = SCROLLINFO{sizeof(SCROLLINFO), SIF_TRACKPOS, 0, 0, 0, 0, 33};
    bar->SetScrollInfo(&info);
    bar->GetScrollInfo(&now);
    EXPECT_EQ(33, now.nTrackPos);
}

TEST_F(ScrollBarFixture, PressesOnArrowsAndPagesSendTheirCodesAtOnce)
{
    struct Case
    {
        int part;
        int mode;
        int code;
    };
    // One table serves both directions because Win32 gives the left and right codes the same
    // values as the up and down ones: SB_LINELEFT equals SB_LINEUP, and so on.
    const Case cases[] = {
        {CVexaScrollBar::kFirstArrow, CVexaScrollBar::kHoldFirstArrow, SB_LINEUP},
        {CVexaScrollBar::kPageBefore, CVexaScrollBar::kHoldPageBefore, SB_PAGEUP},
        {CVexaScrollBar::kPageAfter, CVexaScrollBar::kHoldPageAfter, SB_PAGEDOWN},
        {CVexaScrollBar::kSecondArrow, CVexaScrollBar::kHoldSecondArrow, SB_LINEDOWN},
    };
    for (bool vertical : {true, false}) {
        Make(vertical, Info(0, 100, 10, 50));
        for (const Case& c : cases) {
            Send(WM_LBUTTONDOWN, Middle(bar->GetPartRect(c.part)), MK_LBUTTON);
            EXPECT_EQ(c.mode, bar->GetMode());
            // Taken between press and release, so the message of the press is counted apart from
            // the one the release sends.
            const auto sent = root->Take();
            ASSERT_EQ(1u, sent.size()) << c.part;
            EXPECT_EQ(static_cast<UINT>(vertical ? WM_VSCROLL : WM_HSCROLL), sent[0].message);
            EXPECT_EQ(c.code, sent[0].code);
            EXPECT_EQ(bar->GetSafeHwnd(), sent[0].bar);
            Send(WM_LBUTTONUP, Middle(bar->GetPartRect(c.part)));
            EXPECT_EQ(CVexaScrollBar::kIdle, bar->GetMode());
            const auto released = root->Take();
            ASSERT_EQ(1u, released.size());
            EXPECT_EQ(SB_THUMBPOSITION, released[0].code);
            // The position is still 50 after all these presses: an arrow or page press just tells
            // the owner, and moving the bar is left to the owner, which here does not do it.
            EXPECT_EQ(50, released[0].position);
        }
    }
}

TEST_F(ScrollBarFixture, HoldingAnArrowRepeatsWhileTheCursorStaysOnIt)
{
    Make(true, Info(0, 100, 10, 50));
    const POINT arrow = Middle(bar->GetPartRect(CVexaScrollBar::kSecondArrow));
    // The repeat looks at the real screen cursor, not at the point of the last mouse message.
    // Without this call the timer would find the cursor elsewhere and send nothing.
    CursorAt(arrow);
    Send(WM_LBUTTONDOWN, arrow, MK_LBUTTON);
    EXPECT_EQ(1u, root->Take().size());
    // The first repeat after 400 ms, then every 50 ms: the timers are fired here by hand.
    bar->SendMessage(WM_TIMER, CVexaScrollBar::kRepeatStartTimer);
    auto sent = root->Take();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(SB_LINEDOWN, sent[0].code);
    // KillTimer fails when no such timer exists, so FALSE shows that the bar had already stopped
    // the start timer itself.
    EXPECT_FALSE(::KillTimer(bar->GetSafeHwnd(), CVexaScrollBar::kRepeatStartTimer)) << "replaced";
    for (int i = 0; i < 3; ++i) {
        bar->SendMessage(WM_TIMER, CVexaScrollBar::kRepeatTimer);
        sent = root->Take();
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(SB_LINEDOWN, sent[0].code);
    }
    // Off the arrow: no more, and the timer is gone.
    CursorAt(Middle(bar->GetPartRect(CVexaScrollBar::kFirstArrow)));
    bar->SendMessage(WM_TIMER, CVexaScrollBar::kRepeatTimer);
    EXPECT_TRUE(root->Take().empty());
    EXPECT_FALSE(::KillTimer(bar->GetSafeHwnd(), CVexaScrollBar::kRepeatTimer));
    Send(WM_LBUTTONUP, arrow);
    // Drops the message sent by the release, so that the next check starts from an empty record.
    root->Take();
    // With nothing held a timer only stops itself.
    ::SetTimer(bar->GetSafeHwnd(), CVexaScrollBar::kRepeatTimer, 10000, nullptr);
    // The timer was set to ten seconds so that it cannot fire on its own during the test; the
    // message is sent by hand instead.
    bar->SendMessage(WM_TIMER, CVexaScrollBar::kRepeatTimer);
    EXPECT_TRUE(root->Take().empty());
    EXPECT_FALSE(::KillTimer(bar->GetSafeHwnd(), CVexaScrollBar::kRepeatTimer));
}

TEST_F(ScrollBarFixture, DraggingTheThumbTracksAndClampsThePosition)
{
    for (bool vertical : {true, false}) {
        Make(vertical, Info(0, 100, 10, 50));
        // travel = 200 - 34 - 15 = 151 pixels for the whole range of 100.
        POINT at = Middle(bar->GetPartRect(CVexaScrollBar::kThumb));
        Send(WM_LBUTTONDOWN, at, MK_LBUTTON);
        EXPECT_EQ(CVexaScrollBar::kDragThumb, bar->GetMode());
        EXPECT_EQ(bar->GetSafeHwnd(), ::GetCapture());
        // Unlike an arrow or page press, taking hold of the thumb sends nothing until the mouse
        // moves.
        EXPECT_TRUE(root->Take().empty());
        struct Move
        {
            int delta;
            int position;
        };
        // 50 + (int)(100 x delta / 151 + 0.5), cut toward zero.
        const Move moves[] = {{0, 50},   {3, 52},  {-77, 0},   {-76, 1},
                              {75, 100}, {74, 99}, {400, 100}, {-400, 0}};
        // Every target is counted from the press point, so a move must not build on the one before
        // it: -400 right after +400 still gives 0. Worked: 3 gives 1.99 + 0.5, cut to 2, so 52.
        // -76 gives -50.33 + 0.5 = -49.83, cut to -49, so 1, while -77 gives -50.49, cut to -50,
        // so 0. The half is added for negative moves too, which is why the two ends are reached at
        // different distances, 75 and -77.
        for (const Move& m : moves) {
            POINT to = at;
            (vertical ? to.y : to.x) += m.delta;
            Send(WM_MOUSEMOVE, to, MK_LBUTTON);
            const auto sent = root->Take();
            ASSERT_EQ(1u, sent.size()) << m.delta;
            EXPECT_EQ(SB_THUMBTRACK, sent[0].code);
            EXPECT_EQ(m.position, sent[0].position) << m.delta;
        }
        // The whole travel moves the position by the whole range.
        POINT end = at;
        (vertical ? end.y : end.x) += 151 - 0;
        Send(WM_MOUSEMOVE, end, MK_LBUTTON);
        root->Take();
        SCROLLINFO info{};
        bar->GetScrollInfo(&info);
        // The drag began at 50, so 151 pixels would lead to 150; the result is held at the maximum
        // of 100. The bar stores the position itself while dragging, without help from the owner.
        EXPECT_EQ(100, info.nPos);
        Send(WM_LBUTTONUP, end);
        const auto released = root->Take();
        ASSERT_EQ(1u, released.size());
        EXPECT_EQ(SB_THUMBPOSITION, released[0].code);
        EXPECT_EQ(100, released[0].position);
        EXPECT_EQ(nullptr, ::GetCapture());
    }
}

TEST_F(ScrollBarFixture, HoverLightsThumbAndArrowsAndLeavingClearsIt)
{
    Make(true, Info(0, 100, 10, 50));
    const POINT thumb = Middle(bar->GetPartRect(CVexaScrollBar::kThumb));
    // The thumb's colour before any hover, kept to show first that hovering changes it and later
    // that leaving restores it exactly.
    const DWORD before = Probe(*root, 10 + thumb.x, 10 + thumb.y);
    struct Case
    {
        int part;
        int hover;
    };
    // The areas before and after the thumb have no lit state. Ending with one of them also clears
    // the hover, so the move to the thumb that follows is a real change.
    const Case cases[] = {
        {CVexaScrollBar::kThumb, CVexaScrollBar::kHoverThumb},
        {CVexaScrollBar::kFirstArrow, CVexaScrollBar::kHoverFirstArrow},
        {CVexaScrollBar::kSecondArrow, CVexaScrollBar::kHoverSecondArrow},
        {CVexaScrollBar::kPageAfter, CVexaScrollBar::kHoverNone},
    };
    for (const Case& c : cases) {
        Send(WM_MOUSEMOVE, Middle(bar->GetPartRect(c.part)));
        EXPECT_EQ(c.hover, bar->GetHoverPart()) << c.part;
    }
    Send(WM_MOUSEMOVE, thumb);
    // A white shade over the thumb: lighter.
    const DWORD lit = Probe(*root, 10 + thumb.x, 10 + thumb.y);
    EXPECT_GT(lit & 0xFF, before & 0xFF);
    bar->SendMessage(WM_MOUSELEAVE);
    EXPECT_EQ(CVexaScrollBar::kHoverNone, bar->GetHoverPart());
    EXPECT_EQ(before, Probe(*root, 10 + thumb.x, 10 + thumb.y));
    // Keys do nothing.
    bar->SendMessage(WM_KEYDOWN, VK_DOWN, 1);
    EXPECT_TRUE(root->Take().empty());
}

} // namespace scrollbartest
