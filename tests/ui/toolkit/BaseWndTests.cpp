// The toolkit base window: one back buffer per tree, drawing order and pruning,
// notifications rising to the root, input protocol and the pacing thread.
#include "tests/support/DrawnWait.h"
#include "tests/ui/toolkit/ToolkitTestSupport.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <new>

// Names of its own: the sources of this program are compiled in batches.
namespace basewndtest {

using tktest::CFillWnd;
using tktest::CRecordingWnd;
using tktest::Probe;
using tktest::Rgb;
using tktest::Style;

namespace {

// The three colours differ from one another, so a single probed pixel tells which window was drawn
// last at that spot.
constexpr Gdiplus::ARGB kRootColour = 0xFF203040;
constexpr Gdiplus::ARGB kPanelColour = 0xFF80A0C0;
constexpr Gdiplus::ARGB kControlColour = 0xFFE0C020;

// A hidden host window holding a buffer root (200x100), a panel at (20,10)-(120,90)
// in the root, and a control at (10,10)-(50,40) in the panel.
class ToolkitTree : public ::testing::Test
{
protected:
    // Both the root and the control get plain buffered styles here. A test that needs other styles
    // tears this tree down and calls Build again itself.
    void SetUp() override { Build(Style(kWndBuffered), Style(kWndBuffered)); }

    // Creates the host, root, panel and control in that order, since each one needs its parent's
    // window to exist. It returns void because gtest's ASSERT macros leave the function they stand
    // in with a plain return.
    void Build(const tXS3WndStyle& rootStyle, const tXS3WndStyle& controlStyle)
    {
        // Without WS_VISIBLE the host stays hidden until a test shows it. Its 400 x 300 size
        // leaves room for the tests that widen the root from 200 to 300.
        ASSERT_TRUE(host.CreateEx(0, nullptr, TEXT("host"), WS_POPUP | WS_CLIPCHILDREN, 0, 0, 400, 300,
                                  nullptr, nullptr));
        root = std::make_unique<CRecordingWnd>(&rootStyle, kRootColour);
        ASSERT_TRUE(root->Create(CRect(0, 0, 200, 100), &host, 1, nullptr));
        const tXS3WndStyle panelStyle = Style(kWndBuffered);
        panel = std::make_unique<CRecordingWnd>(&panelStyle, kPanelColour);
        ASSERT_TRUE(panel->Create(CRect(20, 10, 120, 90), root.get(), 2, root.get()));
        control = std::make_unique<CRecordingWnd>(&controlStyle, kControlColour);
        ASSERT_TRUE(control->Create(CRect(10, 10, 50, 40), panel.get(), 3, panel.get()));
        // The root drew its first picture when it was sized at creation; start counting now.
        for (CRecordingWnd* w : {root.get(), panel.get(), control.get()})
            w->draws.clear();
    }

    // Leaves the pointers null, so Build can fill them again and a second call does no harm. The
    // host window is not destroyed here: a test that rebuilds the tree must destroy it before
    // calling Build, which creates it anew on the same object.
    void TearDown() override
    {
        // Children go before their parents, because the control was created with a raw pointer to
        // the panel, and the panel with one to the root.
        control.reset();
        panel.reset();
        root.reset();
    }

    // Declared before the windows inside it, so it is destructed after them.
    CWnd host;
    std::unique_ptr<CRecordingWnd> root;
    std::unique_ptr<CRecordingWnd> panel;
    std::unique_ptr<CRecordingWnd> control;
};

} // namespace

// The first field is the record's own byte count, and fields beyond that count must read as zero.
// With size 8 only the first two fields arrive, giving {8, 3, 0, 0, 0}; with size 0 not even the
// size is copied.
TEST(StyleRecord, CopiesOnlyAsManyBytesAsTheRecordSays)
{
    struct Case
    {
        uint32_t size;
        tXS3WndStyle expected;
    };
    const Case cases[] = {
        {20, {20, 3, 0x41, 25, 2}},
        {8, {8, 3, 0, 0, 0}},
        {0, {0, 0, 0, 0, 0}},
        // A size beyond the record reads the record only.
        {4000, {4000, 3, 0x41, 25, 2}},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 64> bytes{};
        tXS3WndStyle style{c.size, 3, 0x41, 25, 2};
        std::memcpy(bytes.data(), &style, sizeof(style));
        // Fills the rest of the 64 bytes with a value found in no expected record, so a byte taken
        // from behind the record can't pass for one of its fields.
        std::memset(bytes.data() + sizeof(style), 0xEE, bytes.size() - sizeof(style));
        CXS3BaseWnd wnd(reinterpret_cast<const tXS3WndStyle*>(bytes.data()));
        EXPECT_EQ(0, std::memcmp(&c.expected, &wnd.GetStyleRecord(), sizeof(tXS3WndStyle))) << c.size;
    }
    // A null style is allowed and gives the same all-zero record as a size of 0.
    CXS3BaseWnd none(nullptr);
    const tXS3WndStyle zero{};
    EXPECT_EQ(0, std::memcmp(&zero, &none.GetStyleRecord(), sizeof(zero)));
}

TEST_F(ToolkitTree, TreeRendersIntoTheRootsBackBufferParentsFirst)
{
    ASSERT_NE(nullptr, root->GetBackBuffer());
    // The panel has the buffered flag too, yet it owns no buffer, because a buffered window above
    // it already serves the tree.
    EXPECT_EQ(nullptr, panel->GetBackBuffer());
    EXPECT_EQ(root.get(), control->FindBufferRoot());
    root->RedrawAll();
    EXPECT_EQ(Rgb(kRootColour), Probe(*root, 5, 5));
    // Right and bottom edges are exclusive, so (199, 99) is the last pixel of the 200 x 100 root,
    // as (119, 89) is of the panel and (69, 49) of the control.
    EXPECT_EQ(Rgb(kRootColour), Probe(*root, 199, 99));
    EXPECT_EQ(Rgb(kPanelColour), Probe(*root, 25, 15));
    EXPECT_EQ(Rgb(kPanelColour), Probe(*root, 119, 89));
    // The control lies at (30,20)-(70,50) in the root.
    EXPECT_EQ(Rgb(kControlColour), Probe(*root, 30, 20));
    EXPECT_EQ(Rgb(kControlColour), Probe(*root, 69, 49));
    EXPECT_EQ(Rgb(kPanelColour), Probe(*root, 70, 50));
    // Build cleared the records, so one RedrawAll must account for exactly one draw in each
    // window, with no child drawn twice.
    EXPECT_EQ(1u, root->draws.size());
    EXPECT_EQ(1u, control->draws.size());
}

TEST_F(ToolkitTree, DrawingDisabledLeavesASubtreeOutUntilEnabledAgain)
{
    root->RedrawAll();
    // Switching off the panel alone also takes out the control inside it: both probes below, one
    // in the panel and one in the control, find the root's colour.
    panel->m_drawingEnabled = false;
    root->RedrawAll();
    // Hidden from the picture although both windows stay visible.
    EXPECT_EQ(static_cast<DWORD>(WS_VISIBLE), panel->GetStyle() & WS_VISIBLE);
    EXPECT_EQ(Rgb(kRootColour), Probe(*root, 25, 15));
    EXPECT_EQ(Rgb(kRootColour), Probe(*root, 35, 25));
    // The control's count is kept because redrawing the panel would draw its child as well if the
    // switch were ignored.
    const size_t controlDraws = control->draws.size();
    panel->Redraw(true); // does nothing while disabled
    EXPECT_EQ(controlDraws, control->draws.size());

    panel->m_drawingEnabled = true;
    root->RedrawAll();
    EXPECT_EQ(Rgb(kPanelColour), Probe(*root, 25, 15));
    EXPECT_EQ(Rgb(kControlColour), Probe(*root, 35, 25));
}

TEST_F(ToolkitTree, HiddenWindowsLeaveTheirAreaToTheirParent)
{
    // (35, 25) lies inside the control's area, so with the control hidden the panel drawn before
    // it shows through.
    control->ShowWindow(SW_HIDE);
    root->RedrawAll();
    EXPECT_EQ(Rgb(kPanelColour), Probe(*root, 35, 25));
}

TEST_F(ToolkitTree, RedrawDrawsTheWindowAloneOverItsLastPicture)
{
    root->RedrawAll();
    root->draws.clear();
    panel->draws.clear();
    control->draws.clear();
    // A new colour separates the pixels of the coming redraw from those the first picture left in
    // the buffer.
    control->colour = 0xFF10F010;
    control->Redraw(false);
    EXPECT_TRUE(root->draws.empty());
    EXPECT_TRUE(panel->draws.empty());
    ASSERT_EQ(1u, control->draws.size());
    // The clip is recorded in the control's own coordinates, so a 40 x 30 control reports (0,
    // 0)-(40, 30) wherever it lies in the root.
    EXPECT_EQ(CRect(0, 0, 40, 30), control->draws[0].clip);
    EXPECT_EQ(0x10F010u, Probe(*root, 35, 25));
    EXPECT_EQ(Rgb(kPanelColour), Probe(*root, 25, 15));
}

TEST_F(ToolkitTree, RenderRectOfAChildStartsAtTheRootClippedToItsArea)
{
    root->RedrawAll();
    root->draws.clear();
    panel->draws.clear();
    control->draws.clear();
    control->colour = 0xFF10F010;
    const CRect area(0, 0, 40, 30);
    // The area is given in the control's coordinates and shifted for each window above it. Adding
    // the control's offset (10, 10) gives (10, 10)-(50, 40) in the panel, and adding the panel's
    // (20, 10) gives (30, 20)-(70, 50) in the root.
    control->RenderRect(&area, false);
    // Everything under the control's area is drawn again, each window before its children.
    ASSERT_EQ(1u, root->draws.size());
    EXPECT_TRUE(root->draws[0].clipped);
    EXPECT_EQ(CRect(30, 20, 70, 50), root->draws[0].clip);
    ASSERT_EQ(1u, panel->draws.size());
    EXPECT_EQ(CRect(10, 10, 50, 40), panel->draws[0].clip);
    EXPECT_EQ(0x10F010u, Probe(*root, 35, 25));
    EXPECT_EQ(Rgb(kPanelColour), Probe(*root, 25, 15));
}

TEST_F(ToolkitTree, WindowWithoutTheBufferedFlagOnItsChainIsNeverDrawn)
{
    // The parent's chain does lead to a buffered root, but a window that lacks the flag itself
    // still finds none, so its redraw must do nothing.
    const tXS3WndStyle unbuffered = Style(0);
    CFillWnd loose(&unbuffered, 0xFF0000FF);
    ASSERT_TRUE(loose.Create(CRect(0, 0, 10, 10), panel.get(), 9, panel.get()));
    EXPECT_EQ(nullptr, loose.FindBufferRoot());
    EXPECT_EQ(nullptr, loose.GetBackBufferDC());
    loose.Redraw(false);
    EXPECT_TRUE(loose.draws.empty());

    // A null style leaves the flags at zero, so this window gets no buffer either, here directly
    // under the host.
    CFillWnd noStyle(nullptr, 0xFF0000FF);
    ASSERT_TRUE(noStyle.Create(CRect(0, 0, 10, 10), &host, 10, nullptr));
    EXPECT_EQ(nullptr, noStyle.FindBufferRoot());
    EXPECT_EQ(nullptr, noStyle.GetBackBuffer());
    noStyle.RedrawAll();
    EXPECT_TRUE(noStyle.draws.empty());
}

TEST_F(ToolkitTree, PaintCopiesTheBufferToTheScreen)
{
    host.ShowWindow(SW_SHOWNOACTIVATE);
    root->RedrawAll();
    // RDW_UPDATENOW has the paint handled before the call returns, instead of leaving it to a
    // later message loop.
    root->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    std::string why;
    ASSERT_TRUE(shot::WaitUntilDrawn(root->m_hWnd, &why)) << why;
    CClientDC dc(root.get());
    // The channels are written out because RGB builds a COLORREF, with red in the lowest byte,
    // while kRootColour is ARGB, with blue there.
    EXPECT_EQ(RGB(0x20, 0x30, 0x40), ::GetPixel(dc, 5, 5));
    // Painting never draws.
    EXPECT_EQ(1u, root->draws.size());
}

TEST_F(ToolkitTree, ButtonStateRisesToTheRootAndItsReplyComesBack)
{
    root->answers = true;
    root->reply = 2;
    // The message climbs from the control through the panel to the root with both parameters
    // unchanged, and the root's reply of 2 becomes the result of this call. That only works for a
    // sent message, not a posted one.
    EXPECT_EQ(2, control->SendMessage(UWM_BUTTON_STATE, 3, 0x10001));
    const auto atRoot = root->Take(UWM_BUTTON_STATE);
    ASSERT_EQ(1u, atRoot.size());
    EXPECT_EQ(3u, atRoot[0].wParam);
    EXPECT_EQ(0x10001, atRoot[0].lParam);
}

TEST_F(ToolkitTree, OnlyForwardedMessagesPassThePanel)
{
    struct Case
    {
        UINT message;
        bool forwarded;
    };
    // The editor's own messages (0xBAA5 to 0xBAAE, 0xBAB5 up) never rise.
    const Case cases[] = {
        {UWM_CONTROL_CLICKED, true},
        {UWM_BUTTON_HIT, true},
        {UWM_VALUE_EDIT_BEGIN, true},
        {UWM_VALUE_CHANGED, true},
        {UWM_TEXT_COMMITTED, true},
        {UWM_NOTE_ON, true},
        {UWM_NOTE_OFF, true},
        {UWM_HOVER, false},
        {UWM_VIEW_RELAYOUT, true},
        {UWM_KEYBOARD_SIZE_CHANGED, false},
        {UWM_POPUP_CLOSING, false},
        {UWM_CONTROL_DBLCLK, false},
        {UWM_KEY_RCLICK, false},
        {UWM_ZONES_MOVED, false},
        {UWM_TAB_RELAYOUT, false},
        {UWM_KEYBOARD_RECOLOUR, false},
        {UWM_PARAM_VALUE_CHANGED, false},
        {0xBAAE, false}, // the last of the editor's own range
        {UWM_INSTRUMENTS_CHANGED, false},
        {UWM_SELECT_INSTRUMENT, false},
        {UWM_SHOW_RACK, false},
        {UWM_SET_MODIFIED, false},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a message seen earlier can't be counted again.
        root->seen.clear();
        panel->SendMessage(c.message, 3, 7);
        EXPECT_EQ(c.forwarded ? 1u : 0u, root->Take(c.message).size()) << std::hex << c.message;
    }
}

TEST_F(ToolkitTree, DoubleClickActsAsASecondPressWithoutItsFlag)
{
    // Only NM_DBLCLK reaches the panel during this call. The press arrives once messages are
    // pumped, at the same point (4, 6), and brings NM_CLICK with it.
    control->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(4, 6));
    auto notes = panel->Take(WM_NOTIFY);
    ASSERT_EQ(1u, notes.size());
    EXPECT_EQ(static_cast<UINT>(NM_DBLCLK), notes[0].nmCode);
    panel->seen.clear();
    tktest::Pump();
    const auto presses = control->Take(WM_LBUTTONDOWN);
    ASSERT_EQ(1u, presses.size());
    EXPECT_EQ(MAKELPARAM(4, 6), presses[0].lParam);
    notes = panel->Take(WM_NOTIFY);
    ASSERT_FALSE(notes.empty());
    // Only the last notification is compared, so others may come before the click.
    EXPECT_EQ(static_cast<UINT>(NM_CLICK), notes.back().nmCode);
    EXPECT_TRUE(panel->Take(UWM_CONTROL_DBLCLK).empty());
}

TEST_F(ToolkitTree, DoubleClickPostsItsMessageWithTheFlag)
{
    // The tree from SetUp has the wrong style for this test. Its windows and the host must be gone
    // before Build can create them again.
    TearDown();
    host.DestroyWindow();
    Build(Style(kWndBuffered), Style(kWndBuffered, kBehaveDblClkMessage));
    control->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(4, 6));
    EXPECT_TRUE(panel->Take(UWM_CONTROL_DBLCLK).empty()); // posted, not sent
    tktest::Pump();
    const auto posted = panel->Take(UWM_CONTROL_DBLCLK);
    ASSERT_EQ(1u, posted.size());
    // The parameters name the sender and the place: 3 is the control's id from Build, and the
    // point (4, 6) is packed with y in the high word, giving 0x60004.
    EXPECT_EQ(3u, posted[0].wParam);
    EXPECT_EQ((6 << 16) | 4, posted[0].lParam);
    EXPECT_TRUE(control->Take(WM_LBUTTONDOWN).empty());
}

TEST_F(ToolkitTree, PressAndKeysPassToTheParentWithTheirFlags)
{
    TearDown();
    host.DestroyWindow();
    Build(Style(kWndBuffered), Style(kWndBuffered, kBehavePassButtonDown | kBehavePassKeyDown));
    control->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(4, 6));
    control->SendMessage(WM_KEYDOWN, VK_UP, MAKELPARAM(3, 0x48));
    tktest::Pump();
    const auto presses = panel->Take(WM_LBUTTONDOWN);
    ASSERT_EQ(1u, presses.size());
    EXPECT_EQ(static_cast<WPARAM>(MK_LBUTTON | MK_SHIFT), presses[0].wParam);
    // The press at (4, 6) in the control is shifted by the control's offset (10, 10), giving (14,
    // 16).
    EXPECT_EQ(MAKELPARAM(14, 16), presses[0].lParam); // in the panel's coordinates
    const auto keys = panel->Take(WM_KEYDOWN);
    ASSERT_EQ(1u, keys.size());
    EXPECT_EQ(static_cast<WPARAM>(VK_UP), keys[0].wParam);
    // A key has no position, so its parameter passes unchanged: repeat count 3 in the low word and
    // scan code 0x48 above it, together 0x480003.
    EXPECT_EQ((0x48 << 16) | 3, keys[0].lParam);
}

TEST_F(ToolkitTree, RightClicksAndFocusNotifyTheParent)
{
    host.ShowWindow(SW_SHOWNOACTIVATE);
    control->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, 0);
    control->SendMessage(WM_RBUTTONDBLCLK, MK_RBUTTON, 0);
    control->SetFocus();
    // Taking the focus away from the control is what makes it send NM_KILLFOCUS. The comparison
    // below also fixes the order of the four codes.
    panel->SetFocus();
    std::vector<UINT> codes;
    for (const auto& s : panel->Take(WM_NOTIFY))
        codes.push_back(s.nmCode);
    EXPECT_EQ((std::vector<UINT>{static_cast<UINT>(NM_RCLICK), static_cast<UINT>(NM_RDBLCLK),
                                 static_cast<UINT>(NM_SETFOCUS), static_cast<UINT>(NM_KILLFOCUS)}),
              codes);
}

TEST_F(ToolkitTree, WideningTheRootRendersOnlyTheNewStrip)
{
    root->RedrawAll();
    root->draws.clear();
    // MoveWindow sends the size message before it returns, so the draw is already recorded without
    // pumping. Only x 200 to 300 is new.
    root->MoveWindow(0, 0, 300, 100);
    ASSERT_EQ(1u, root->draws.size());
    EXPECT_TRUE(root->draws[0].clipped);
    EXPECT_EQ(CRect(200, 0, 300, 100), root->draws[0].clip);
    // The old picture is kept in the grown buffer.
    EXPECT_EQ(Rgb(kControlColour), Probe(*root, 35, 25));
    EXPECT_EQ(Rgb(kRootColour), Probe(*root, 250, 50));
    // The buffer may be wider than the window, but never narrower.
    EXPECT_GE(root->GetBackBuffer()->GetWidth(), 300);
}

TEST_F(ToolkitTree, WideningWithFullRedrawRendersTheWholeTreeAndInvalidates)
{
    TearDown();
    host.DestroyWindow();
    Build(Style(kWndBuffered, kBehaveFullRedrawOnWidth), Style(kWndBuffered));
    // The host must be visible, because Windows gathers no update region for a hidden window.
    host.ShowWindow(SW_SHOWNOACTIVATE);
    root->RedrawAll();
    // Empties the update region first, so whatever GetUpdateRect reports later was invalidated by
    // the resize.
    root->ValidateRect(nullptr);
    root->draws.clear();
    control->draws.clear();
    root->MoveWindow(0, 0, 300, 100);
    ASSERT_EQ(1u, root->draws.size());
    // Unclipped means the whole window was drawn, in contrast to the strip that is rendered
    // without the full-redraw flag.
    EXPECT_FALSE(root->draws[0].clipped);
    EXPECT_EQ(1u, control->draws.size());
    EXPECT_EQ(Rgb(kControlColour), Probe(*root, 35, 25));
    RECT update;
    EXPECT_TRUE(::GetUpdateRect(root->m_hWnd, &update, FALSE));
    EXPECT_EQ(CRect(0, 0, 300, 100), update);
}

TEST_F(ToolkitTree, AnimatedWindowRunsItsPacingThreadUntilDestroyed)
{
    const tXS3WndStyle animated = Style(kWndBuffered | kWndAnimated);
    CFillWnd wnd(&animated, 0xFF000000);
    ASSERT_TRUE(wnd.Create(CRect(0, 0, 10, 10), panel.get(), 11, panel.get()));
    // The thread exists as soon as the window is created, before ResumeAnimation is called.
    EXPECT_TRUE(wnd.IsAnimationRunning());
    wnd.ResumeAnimation();
    wnd.PauseAnimation();
    // The thread is blocked on the paused event; destroying the window still ends it.
    EXPECT_TRUE(wnd.DestroyWindow());
    EXPECT_FALSE(wnd.IsAnimationRunning());
}

// A stop that times out leaves the pacing thread to run out its tick, and the window may
// be deleted meanwhile. The window lives on pages of its own that are decommitted once it
// is deleted, so a thread that still read its counter, event or tick would fault and end
// the test program.
TEST_F(ToolkitTree, APacingThreadLeftByATimedOutStopReadsNothingOfItsDeletedWindow)
{
    tXS3WndStyle animated = Style(kWndBuffered | kWndAnimated);
    // A 400 ms tick is long against the 50 ms pause below, so the thread is most likely still
    // asleep when the window goes. The closing sleep of 3 * 400 = 1200 ms gives it time to wake
    // and end before the pages are released.
    animated.tick = 400;
    // Rounds up to whole 4096-byte pages, so that decommitting covers the entire object: 5000
    // bytes would give 9095, masked down to 8192.
    const SIZE_T bytes = (sizeof(CFillWnd) + 4095) & ~SIZE_T(4095);
    void* pages = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(nullptr, pages);
    // Built by placement new in memory from VirtualAlloc, so it must be ended by an explicit
    // destructor call and never by delete.
    auto* wnd = new (pages) CFillWnd(&animated, 0xFF000000);
    ASSERT_TRUE(wnd->Create(CRect(0, 0, 10, 10), panel.get(), 12, panel.get()));
    // Running: the thread passes its event and sleeps its tick, again and again.
    wnd->ResumeAnimation();
    ::Sleep(50);
    // A wait of 0 lets the stop give up at once instead of waiting out the tick. The setting is
    // static and outlives this window, so the earlier value is kept and put back after the
    // destroy.
    const DWORD wait = CXS3BaseWnd::SetAnimationStopWait(0);
    EXPECT_TRUE(wnd->DestroyWindow());
    CXS3BaseWnd::SetAnimationStopWait(wait);
    EXPECT_FALSE(wnd->IsAnimationRunning());
    wnd->~CFillWnd();
    // Decommitting keeps the addresses reserved, so no other allocation can take them over and a
    // late read by the thread faults instead of finding someone else's data.
    ASSERT_TRUE(::VirtualFree(pages, bytes, MEM_DECOMMIT));
    // The thread wakes within its tick, finds itself stopped and ends.
    ::Sleep(3 * animated.tick);
    ::VirtualFree(pages, 0, MEM_RELEASE);
}

} // namespace basewndtest
