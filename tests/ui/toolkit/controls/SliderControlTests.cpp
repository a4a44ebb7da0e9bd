// The slider: the jump of a click, the catch value, the relative drag that posts only
// whole-number changes, window mode's upper limit, the wheel, the reset, and the
// grabber and fill drawn where the value is.
#include "tests/ui/toolkit/ControlHost.h"

#include "ui/toolkit/controls/SliderControl.h"

#include <memory>

// Names of its own: the sources of this program are compiled in batches.
namespace slidercontroltest {

using tktest::CKeyHeld;
using tktest::ControlHost;
using tktest::Move;
using tktest::Press;
using tktest::Release;
using tktest::Style;

namespace {

// The slider's place in the root. Mouse points are relative to the slider, Probe points to the
// root, so the drawing test adds these.
constexpr int kLeft = 30;
constexpr int kTop = 50;

class SliderControl : public ControlHost
{
protected:
    // s_hideCursor is static and shared by all sliders. It is switched off for these tests and put
    // back to true in TearDown, so later tests do not inherit the change.
    void SetUp() override
    {
        ControlHost::SetUp();
        CSliderControl::s_hideCursor = false;
    }
    void TearDown() override
    {
        // The slider's window is a child of root, so it has to go before the base class takes the
        // root down.
        slider.reset();
        CSliderControl::s_hideCursor = true;
        ControlHost::TearDown();
    }

    // The fixture keeps ownership of the returned slider, and a second call would destroy the
    // first one. The slider is 15 pixels high, so the y of 7 used by the tests is its middle row.
    CSliderControl* Make(int width, uint32_t options, double maximum, double step = 1.0)
    {
        const tXS3WndStyle style = Style(kWndBuffered);
        slider = std::make_unique<CSliderControl>(&style, 0, width, options, false);
        const CRect rect(kLeft, kTop, kLeft + width, kTop + 15);
        EXPECT_TRUE(slider->Create(&rect, root.get(), 9, root.get(), false));
        slider->SetRange(0.0, maximum, step);
        return slider.get();
    }

    void Click(int x)
    {
        Press(*slider, x, 7);
        Release(*slider, x, 7);
    }

    std::unique_ptr<CSliderControl> slider;
};

} // namespace

TEST_F(SliderControl, ClickJumpsToThePoint)
{
    CSliderControl* s = Make(133, 0, 127.0);
    // At width 133 the scale runs from x = 2 to x = 129, that is 127 pixels for a range of 127, so
    // the value is x - 2: a click at 65 gives 63. Points beyond either end are held at the limits.
    const struct
    {
        int x;
        double value;
    } cases[] = {{2, 0.0}, {129, 127.0}, {-20, 0.0}, {200, 127.0}, {65, 63.0}};
    for (const auto& c : cases) {
        Click(c.x);
        EXPECT_NEAR(c.value, s->GetValue(), 1e-9) << c.x;
    }
    // Each click posts at the press and again at the release.
    EXPECT_EQ(10U, PostedParams(UWM_VALUE_CHANGED).size());
}

TEST_F(SliderControl, ClicksNearTheCatchValueSetItExactly)
{
    CSliderControl* s = Make(133, 0, 127.0, 0.01);
    s->m_snap = true;
    s->m_snapValue = 64.0; // at x 66
    // The catch reaches 5 pixels to both sides of x = 66: 61 to 71 give exactly 64, while 60 and
    // 72, 6 pixels away, do not. The step of 0.01 keeps ordinary rounding from landing on 64 by
    // itself.
    for (int x = 61; x <= 71; ++x) {
        Click(x);
        EXPECT_EQ(64.0, s->GetValue()) << x;
    }
    Click(60);
    EXPECT_NE(64.0, s->GetValue());
    Click(72);
    EXPECT_NE(64.0, s->GetValue());
}

TEST_F(SliderControl, DragPostsOnlyWholeNumberChangesAndTheReleaseAlways)
{
    CSliderControl* s = Make(100, 0, 1.0, 0.01);
    Press(*s, 2, 7); // value 0
    // Reading the posted messages also uses them up, so each later check sees what was posted
    // since this one.
    EXPECT_EQ(std::vector<LPARAM>{0}, PostedParams(UWM_VALUE_CHANGED));
    Move(*s, 40, 7);
    // A drag is relative to the press and scaled by the full width: (40 - 2) / 100 = 0.38. This
    // differs from a click, which uses the shorter distance between the scale's ends.
    EXPECT_NEAR(0.38, s->GetValue(), 1e-9);
    Move(*s, 80, 7);
    // The values 0.38 and 0.78 have the same whole part as the start, 0, so neither is posted.
    EXPECT_TRUE(PostedParams(UWM_VALUE_CHANGED).empty());
    Move(*s, 150, 7); // reaches 1
    EXPECT_EQ(1.0, s->GetValue());
    EXPECT_EQ(std::vector<LPARAM>{1}, PostedParams(UWM_VALUE_CHANGED));
    // 58 pixels from the press give 0.58. The whole part falls from 1 back to 0, which is a change
    // and is posted; the release then posts 0 again although nothing changed.
    Move(*s, 60, 7);
    EXPECT_EQ(std::vector<LPARAM>{0}, PostedParams(UWM_VALUE_CHANGED));
    Release(*s, 60, 7);
    EXPECT_EQ(std::vector<LPARAM>{0}, PostedParams(UWM_VALUE_CHANGED));
}

TEST_F(SliderControl, ShiftDragIsFineAndDoesNotRestart)
{
    CSliderControl* s = Make(133, 0, 128.0);
    Press(*s, 2, 7);
    {
        // Shift counts as held until the closing brace, so the move after the block is an ordinary
        // one.
        CKeyHeld shift(VK_SHIFT);
        Move(*s, 66, 7); // 64 pixels x 128 / 512 x step 1 = 16
        EXPECT_NEAR(16.0, s->GetValue(), 1e-9);
    }
    Move(*s, 68, 7); // not restarted: 66 pixels x 128 / 133 from the press
    EXPECT_NEAR(66.0 * 128.0 / 133.0, s->GetValue(), 1e-9);
    Release(*s, 68, 7);
}

TEST_F(SliderControl, WindowModeKeepsTheWindowInsideTheRange)
{
    CSliderControl* s = Make(133, CSliderControl::kWindowMode, 127.0);
    s->m_windowWidth = 20.0;
    Click(129); // the far end
    // In window mode the value is the window's lower edge, so its upper limit is 127 - 20 = 107.
    // Click, drag and wheel must all stop there.
    EXPECT_EQ(107.0, s->GetValue());
    Press(*s, 2, 7);
    Move(*s, 300, 7);
    EXPECT_EQ(107.0, s->GetValue());
    Release(*s, 300, 7);
    for (int i = 0; i < 20; ++i)
        s->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(107.0, s->GetValue());
    EXPECT_TRUE(s->SetWindowValue(3.0));
    // The result tells whether the value changed: setting the same 3.0 again answers false.
    EXPECT_FALSE(s->SetWindowValue(3.0));
}

TEST_F(SliderControl, WheelCarriesItsRemainder)
{
    CSliderControl* s = Make(133, CSliderControl::kPostEditBegin, 127.0);
    EXPECT_EQ(1, s->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0));
    EXPECT_EQ(9.0, s->GetValue());
    // One notch is worth 9.921875: 9 goes into the value and 0.921875 is kept. With the second
    // notch the total is 19.84375, so the value becomes 19; dropping the remainder would give 18.
    EXPECT_DOUBLE_EQ(0.921875, s->GetWheelRemainder());
    s->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(19.0, s->GetValue());
    EXPECT_EQ(2U, PostedParams(UWM_VALUE_EDIT_BEGIN).size());
    EXPECT_EQ((std::vector<LPARAM>{9, 19}), Params(UWM_VALUE_CHANGED));
    s->m_disabled = true;
    // A disabled slider answers 0 instead of 1 and leaves the value alone.
    EXPECT_EQ(0, s->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0));
    EXPECT_EQ(19.0, s->GetValue());
}

TEST_F(SliderControl, EditBeginOnlyWithItsOption)
{
    CSliderControl* s = Make(133, 0, 127.0);
    Click(40);
    s->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_TRUE(PostedParams(UWM_VALUE_EDIT_BEGIN).empty());
    // The option is changed on the living slider and applies from the next press. A whole click
    // posts the message once, at one of its two ends.
    s->m_optionBits = CSliderControl::kPostEditBegin;
    Click(40);
    EXPECT_EQ(1U, PostedParams(UWM_VALUE_EDIT_BEGIN).size());
}

TEST_F(SliderControl, CtrlResetsToTheDefault)
{
    CSliderControl* s = Make(133, 0, 127.0);
    s->m_hasDefault = true;
    s->m_defaultValue = 64.0;
    Click(10);
    {
        CKeyHeld ctrl(VK_CONTROL);
        // Without the key this click would give 118, so 64 can come only from the reset.
        Click(120);
    }
    EXPECT_EQ(64.0, s->GetValue());
    s->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    // No key is held down here; the control state comes from the flags in the message itself. The
    // plain notch before it moves the value off 64, so the reset has something to undo.
    s->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120), 0);
    EXPECT_EQ(64.0, s->GetValue());
}

TEST_F(SliderControl, IntegerModeAndAltPress)
{
    CSliderControl* s = Make(133, CSliderControl::kIntegerValues, 127.0);
    s->SetValue(12.9);
    EXPECT_EQ(12.0, s->GetValue());
    CKeyHeld alt(VK_MENU);
    Click(100);
    EXPECT_EQ(12.0, s->GetValue());
    // A press with Alt down neither moves the value nor starts a drag.
    EXPECT_FALSE(s->IsTracking());
}

TEST_F(SliderControl, GrabberAndFillFollowTheValue)
{
    CSliderControl* s = Make(133, CSliderControl::kFillReference, 127.0);
    s->SetReferenceValue(0.0);
    s->SetValue(127.0);
    EXPECT_EQ(129, s->PositionOf(127.0)); // (133 - 5 + 1) + 0.5
    EXPECT_EQ(0, s->PositionOf(0.0));
    s->Redraw(false);
    const DWORD grabberMiddle = tktest::Probe(*root, kLeft + 129 - 2 + 2 + 2, kTop + 6);
    // The bar is filled from the reference value 0 to the current value, so at 127 x = 60 lies
    // inside it. At value 0 the bar has no length and the grabber is at the other end, so both
    // probed pixels must change.
    const DWORD fill = tktest::Probe(*root, kLeft + 60, kTop + 7);
    s->SetValue(0.0);
    s->Redraw(false);
    EXPECT_NE(fill, tktest::Probe(*root, kLeft + 60, kTop + 7)); // no bar now
    EXPECT_NE(grabberMiddle, tktest::Probe(*root, kLeft + 129 - 2 + 2 + 2, kTop + 6));
}

} // namespace slidercontroltest
