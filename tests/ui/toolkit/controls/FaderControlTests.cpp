// The fader: cap position and value of a point, the jump of a click on the track, the
// grab that keeps the cap under the mouse, fine mode with the cursor put back on the
// cap, the wheel and the reset, and the pieces drawn.
#include "tests/ui/toolkit/ControlHost.h"

#include "ui/toolkit/controls/FaderControl.h"

#include <memory>

// Names of its own: the sources of this program are compiled in batches.
namespace fadercontroltest {

using tktest::CKeyHeld;
using tktest::ControlHost;
using tktest::Move;
using tktest::Press;
using tktest::Release;
using tktest::Style;

namespace {

constexpr int kLeft = 40;
constexpr int kTop = 30;

class FaderControl : public ControlHost
{
protected:
    void SetUp() override
    {
        ControlHost::SetUp();
        CFaderControl::s_hideCursor = false;
    }
    void TearDown() override
    {
        fader.reset();
        CFaderControl::s_hideCursor = true;
        ControlHost::TearDown();
    }

    CFaderControl* Make(int faderStyle, int travel, double maximum)
    {
        const tXS3WndStyle style = Style(kWndBuffered);
        fader = std::make_unique<CFaderControl>(&style, faderStyle, travel, false);
        int w = 0;
        int h = 0;
        fader->GetImageSize(&w, &h);
        const CRect rect(kLeft, kTop, kLeft + w, kTop + h);
        EXPECT_TRUE(fader->Create(&rect, root.get(), 8, root.get(), false));
        fader->SetRange(0.0, maximum, 1.0);
        return fader.get();
    }

    std::vector<UINT> PostedMessages()
    {
        tktest::Pump();
        std::vector<UINT> out;
        for (const auto& s : root->seen) {
            if (s.message >= UWM_VALUE_EDIT_BEGIN && s.message <= UWM_VALUE_CHANGED)
                out.push_back(s.message);
        }
        return out;
    }

    std::unique_ptr<CFaderControl> fader;
};

} // namespace

TEST_F(FaderControl, SizeIsTravelPlusCap)
{
    int w = 0;
    int h = 0;
    Make(0, 100, 127)->GetImageSize(&w, &h);
    EXPECT_EQ(13, w);
    EXPECT_EQ(131, h);
    Make(1, 80, 127)->GetImageSize(&w, &h);
    EXPECT_EQ(106, w);
    EXPECT_EQ(11, h);
    Make(2, 48, 127)->GetImageSize(&w, &h);
    EXPECT_EQ(12, w);
    EXPECT_EQ(79, h);
}

TEST_F(FaderControl, CapPositionFollowsTheValue)
{
    CFaderControl* f = Make(0, 100, 127);
    EXPECT_EQ(0, f->CapPosition(127.0).y);
    EXPECT_EQ(100, f->CapPosition(0.0).y);
    EXPECT_EQ(50, f->CapPosition(63.5).y);
    Make(1, 80, 127);
    EXPECT_EQ(80, fader->CapPosition(127.0).x);
    EXPECT_EQ(0, fader->CapPosition(0.0).x);
    EXPECT_EQ(40, fader->CapPosition(63.5).x);
}

TEST_F(FaderControl, ClickOnTheTrackBringsTheCapCentreUnderTheMouse)
{
    CFaderControl* f = Make(0, 100, 127);
    f->SetValue(0.0); // cap at y 100
    Press(*f, 6, 60); // 40 pixels above the cap
    // Held at ((13 - 2) / 2, (31 - 5) / 2) = (5, 13).
    EXPECT_EQ(5, f->GetGrabOffset().x);
    EXPECT_EQ(13, f->GetGrabOffset().y);
    EXPECT_NEAR((13.0 + 100.0 - 60.0) / 100.0 * 127.0, f->GetValue(), 1e-9);
    EXPECT_EQ(60, f->CapPosition(f->GetValue()).y + 13);
    Release(*f, 6, 60);
    EXPECT_EQ(std::vector<LPARAM>{67}, PostedParams(UWM_VALUE_CHANGED));
}

TEST_F(FaderControl, GrabbedCapDoesNotJumpAndFollowsTheMouse)
{
    CFaderControl* f = Make(0, 100, 100);
    f->SetValue(50.0); // cap at y 50
    Press(*f, 6, 52);
    EXPECT_EQ(50.0, f->GetValue());
    EXPECT_EQ(2, f->GetGrabOffset().y);
    Move(*f, 6, 42); // ten pixels up: +10
    EXPECT_EQ(60.0, f->GetValue());
    Move(*f, 6, -400); // far above: held at the maximum
    EXPECT_EQ(100.0, f->GetValue());
    Release(*f, 6, -400);
    EXPECT_EQ((std::vector<LPARAM>{60, 100}), PostedParams(UWM_VALUE_CHANGED));
    EXPECT_EQ(nullptr, ::GetCapture());
}

TEST_F(FaderControl, ClickBeyondTheFarEdgeOnlyTracks)
{
    CFaderControl* f = Make(0, 100, 127);
    f->SetValue(127.0); // cap at the top
    Press(*f, 6, 127);  // client bottom 131 less the margin 5
    EXPECT_TRUE(f->IsTracking());
    EXPECT_EQ(127.0, f->GetValue());
    Release(*f, 6, 127);
    EXPECT_TRUE(PostedMessages().empty());
}

TEST_F(FaderControl, ShiftDragMovesAtAFifthAndReleasePutsTheCursorOnTheCap)
{
    CFaderControl* f = Make(0, 100, 100);
    f->SetValue(50.0);
    Press(*f, 6, 63); // grab at (6, 13)
    {
        CKeyHeld shift(VK_SHIFT);
        Move(*f, 6, 63); // Shift seen: anchor here, nothing moves
        EXPECT_EQ(50.0, f->GetValue());
        Move(*f, 6, 13); // 50 up at a fifth: +10
        EXPECT_NEAR(60.0, f->GetValue(), 1e-9);
        EXPECT_TRUE(f->IsFine());
    }
    ::SetCursorPos(700, 700);
    Move(*f, 6, 13); // Shift let go: the cursor goes back onto the cap, no change
    EXPECT_NEAR(60.0, f->GetValue(), 1e-9);
    POINT cursor;
    ::GetCursorPos(&cursor);
    POINT expected{6, 40 + 13};
    ::ClientToScreen(f->m_hWnd, &expected);
    EXPECT_EQ(expected.x, cursor.x);
    EXPECT_EQ(expected.y, cursor.y);
    Release(*f, 6, 13);
}

TEST_F(FaderControl, CtrlResetNeedsADefault)
{
    CFaderControl* f = Make(0, 100, 127);
    f->SetValue(127.0);
    {
        CKeyHeld ctrl(VK_CONTROL);
        Press(*f, 6, 10); // on the cap: a plain grab
        Release(*f, 6, 10);
    }
    EXPECT_EQ(127.0, f->GetValue());
    f->m_hasDefault = true;
    f->m_defaultValue = 100.0;
    {
        CKeyHeld ctrl(VK_CONTROL);
        Press(*f, 6, 10);
        Release(*f, 6, 10);
    }
    EXPECT_EQ(100.0, f->GetValue());
    // Only value changes: a fader never posts UWM_VALUE_EDIT_BEGIN.
    EXPECT_EQ(std::vector<UINT>{UWM_VALUE_CHANGED}, PostedMessages());
}

TEST_F(FaderControl, WheelCarriesItsRemainder)
{
    CFaderControl* f = Make(0, 100, 127);
    EXPECT_EQ(1, f->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0));
    EXPECT_EQ(2.0, f->GetValue());
    EXPECT_NEAR(127.0 / 42.666 - 2.0, f->GetWheelRemainder(), 1e-5);
    f->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(5.0, f->GetValue()); // 2.976 + 0.976 = 3.95: 3 more
    f->m_hasDefault = true;
    f->m_defaultValue = 64.0;
    f->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120), 0);
    EXPECT_EQ(64.0, f->GetValue());
    EXPECT_EQ((std::vector<LPARAM>{2, 5, 64}), PostedParams(UWM_VALUE_CHANGED));
}

TEST_F(FaderControl, DrawsTrackAndCap)
{
    CFaderControl* f = Make(0, 100, 127);
    f->SetValue(127.0);
    f->Redraw(false);
    const DWORD hostColour = tktest::Rgb(tktest::kHostColour);
    // The cap covers the top; the track runs down the middle below it.
    EXPECT_NE(hostColour, tktest::Probe(*root, kLeft + 6, kTop + 15));
    EXPECT_NE(hostColour, tktest::Probe(*root, kLeft + 6, kTop + 80));
    EXPECT_EQ(hostColour, tktest::Probe(*root, kLeft + 1, kTop + 80));
    f->SetValue(0.0);
    f->Redraw(false);
    EXPECT_NE(hostColour, tktest::Probe(*root, kLeft + 1, kTop + 115)); // the cap at the bottom
}

} // namespace fadercontroltest
