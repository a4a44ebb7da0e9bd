// The knob and the tapered knob: range and value rules, the drag, wheel and reset
// arithmetic with the messages they post, the keys, the taper both ways, the rotary
// drag's angles, and what the drawing puts where.
#include "tests/ui/toolkit/ControlHost.h"

#include "ui/toolkit/controls/KnobControl.h"

#include <cmath>
#include <memory>

using tktest::CKeyHeld;
using tktest::ControlHost;
using tktest::Move;
using tktest::Press;
using tktest::Probe;
using tktest::Release;
using tktest::Style;

namespace {

// Fixture of the knob tests. It owns one knob at a time, a child of root, whose record of messages
// Posted reads. Drag mode and cursor hiding are static in the knob class, so SetUp and TearDown
// set them around each test.
class KnobControl : public ControlHost
{
protected:
    void SetUp() override
    {
        ControlHost::SetUp();
        CKnobControl::s_hideCursor = false;
        CKnobControl::s_dragMode = CKnobControl::kDragDominant;
    }
    void TearDown() override
    {
        // The knob is a child window of root, so it goes before the host is taken down.
        knob.reset();
        CKnobControl::s_hideCursor = true;
        // Statics outlive the test: without this, the rotary test would leave its drag mode to
        // other suites in the same process.
        CKnobControl::s_dragMode = CKnobControl::kDragDominant;
        ControlHost::TearDown();
    }

    // Builds a knob of type T, sizes its window to its image and places it at (40, 40), which the
    // drawing test adds to its probe points. The fixture keeps ownership: the returned pointer is
    // good until the next Make or knob.reset().
    template <typename T = CKnobControl> T* Make(uint32_t options, int knobStyle = 0)
    {
        const tXS3WndStyle style = Style(kWndBuffered);
        T* made = nullptr;
        // The tapered knob is built with one argument fewer; if constexpr keeps the call meant for
        // the other type from being compiled.
        if constexpr (std::is_same_v<T, CTaperedKnobControl>)
            made = new T(&style, knobStyle, options);
        else
            made = new T(&style, knobStyle, options, false);
        knob.reset(made);
        int w = 0;
        int h = 0;
        made->GetImageSize(&w, &h);
        const CRect rect(40, 40, 40 + w, 40 + h);
        EXPECT_TRUE(made->Create(&rect, root.get(), 7, root.get(), false));
        return made;
    }

    // UWM_VALUE_EDIT_BEGIN and UWM_VALUE_CHANGED in the order they were posted, as
    // (message, lParam).
    std::vector<std::pair<UINT, int>> Posted()
    {
        tktest::Pump();
        std::vector<std::pair<UINT, int>> out;
        for (const auto& s : root->seen) {
            if (s.message == UWM_VALUE_EDIT_BEGIN || s.message == UWM_VALUE_CHANGED)
                out.emplace_back(s.message, static_cast<int>(s.lParam));
        }
        // Empties the whole record, other messages included, so each call reports only what came
        // since the last one.
        root->seen.clear();
        return out;
    }

    std::unique_ptr<CKnobControl> knob;
};

using Msgs = std::vector<std::pair<UINT, int>>;

} // namespace

TEST_F(KnobControl, RangeIsOrderedAndTheValueIsNotMovedIntoIt)
{
    CKnobControl* k = Make(0);
    k->SetValue(1.0);
    k->SetRange(1.0, 0.0, 0.01, 0.0);
    EXPECT_EQ(0.0, k->GetMinimum());
    EXPECT_EQ(1.0, k->GetMaximum());
    EXPECT_DOUBLE_EQ(1.0 / 256.0, k->GetTolerance());
    // The stored 1.0 now lies above the new maximum of 0.5 and stays there, so the value cannot be
    // relied on to be in range until SetValue has run again.
    k->SetRange(0.0, 0.5, 0.01, 0.0);
    EXPECT_EQ(1.0, k->GetValue()); // clamped only when next set
    k->SetValue(k->GetValue());
    EXPECT_EQ(0.5, k->GetValue());
}

TEST_F(KnobControl, BipolarKnobStartsOnMinusOneToOne)
{
    CKnobControl* k = Make(CKnobControl::kBipolar);
    EXPECT_EQ(-1.0, k->GetMinimum());
    EXPECT_EQ(1.0, k->GetMaximum());
}

TEST_F(KnobControl, IntegerModeTruncatesTowardsZeroThenClamps)
{
    CKnobControl* k = Make(CKnobControl::kIntegerValues);
    k->SetRange(-5.0, 5.0, 1.0, 0.0);
    const struct
    {
        double in;
        double stored;
    } cases[] = {{-2.7, -2.0}, {5.9, 5.0}, {2.2, 2.0}, {-9.0, -5.0}, {77.0, 5.0}};
    // -2.7 becomes -2.0, where rounding down would give -3.0. 5.9 is cut to 5.0, while -9.0 and
    // 77.0 are held at the ends.
    for (const auto& c : cases) {
        k->SetValue(c.in);
        EXPECT_EQ(c.stored, k->GetValue()) << c.in;
    }
    EXPECT_TRUE(Posted().empty()); // setting from code posts nothing
}

TEST_F(KnobControl, ArcsAreNarrowedOnceByHalfTheirWidth)
{
    Make(0);
    EXPECT_FLOAT_EQ(139.0F, CKnobControl::GetStyle(0).startAngle);
    EXPECT_FLOAT_EQ(401.0F, CKnobControl::GetStyle(0).endAngle);
    EXPECT_FLOAT_EQ(149.0F, CKnobControl::GetStyle(4).startAngle);
    EXPECT_FLOAT_EQ(391.0F, CKnobControl::GetStyle(4).endAngle);
    // The arcs are static, shared by the knobs, so they may be narrowed a single time; a second
    // narrowing for the next knob would move the start away from 139.
    knob.reset();
    Make(0); // a new first knob narrows nothing again
    EXPECT_FLOAT_EQ(139.0F, CKnobControl::GetStyle(0).startAngle);
    EXPECT_FLOAT_EQ(139.0F, knob->AngleOf(0.0));
    EXPECT_FLOAT_EQ(401.0F, knob->AngleOf(1.0));
    // Halfway along the arc: 139 + 262 * 0.5 = 270.
    EXPECT_FLOAT_EQ(270.0F, knob->AngleOf(0.5));
}

TEST_F(KnobControl, DragTable)
{
    struct Case
    {
        const char* name;
        uint32_t options;
        int dx, dy; // pointer moves right and up
        bool shiftFromStart;
        double expected;
    };
    // 256 pixels cover the whole range, so 10 pixels on 0..127 give 10 * 127 / 256 = 4.96, cut to
    // 4 in integer mode and divided by 5 to 0.99 with Shift. Only the axis with the larger
    // movement counts: 20 left beats 10 up, and from 0 that stays at 0. In the tie, 8 up gives
    // 3.97 where 8 left would have given 0.
    const Case cases[] = {
        {"10 up, 3 right", 0, 3, 10, false, 10.0 * 127.0 / 256.0},
        {"integer mode truncates", CKnobControl::kIntegerValues, 3, 10, false, 4.0},
        {"shift from the start is a fifth", 0, 3, 10, true, 10.0 * 127.0 / 256.0 / 5.0},
        {"the larger axis wins", 0, -20, 10, false, 0.0},
        {"a tie goes vertical", 0, -8, 8, false, 8.0 * 127.0 / 256.0},
        {"right", 0, 30, 2, false, 30.0 * 127.0 / 256.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKnobControl* k = Make(c.options);
        k->SetRange(0.0, 127.0, 1.0, 0.0);
        k->SetValue(0.0);
        {
            // Held from before the press until after the release, so no stretch at normal speed
            // gets into the fine case.
            std::unique_ptr<CKeyHeld> shift;
            if (c.shiftFromStart)
                shift = std::make_unique<CKeyHeld>(VK_SHIFT);
            Press(*k, 15, 15);
            Move(*k, 15 + c.dx, 15 - c.dy);
            Release(*k, 15 + c.dx, 15 - c.dy);
        }
        EXPECT_NEAR(c.expected, k->GetValue(), 1e-9);
        const Msgs posted = Posted();
        ASSERT_FALSE(posted.empty());
        EXPECT_EQ(UWM_VALUE_EDIT_BEGIN, posted.front().first);
        if (c.expected > 0.0) {
            ASSERT_EQ(2U, posted.size());
            EXPECT_EQ(UWM_VALUE_CHANGED, posted[1].first);
            // The message carries the value cut to an int: 4 for 4.96, and 0 for the 0.99 of the
            // Shift case, though the value did change.
            EXPECT_EQ(static_cast<int>(c.expected), posted[1].second);
        } else {
            EXPECT_EQ(1U, posted.size());
        }
    }
}

TEST_F(KnobControl, RepeatedDeltaIsIgnoredAndTheDragEndsOnRelease)
{
    CKnobControl* k = Make(0);
    k->SetRange(0.0, 127.0, 1.0, 0.0);
    Press(*k, 15, 15);
    EXPECT_TRUE(k->IsTracking());
    EXPECT_EQ(k->m_hWnd, ::GetCapture());
    Move(*k, 15, 5);
    // The vertical 10 is still the larger movement, so one pixel sideways leaves the delta at 10
    // and posts no second change.
    Move(*k, 16, 5); // the same delta again
    Release(*k, 16, 5);
    EXPECT_FALSE(k->IsTracking());
    EXPECT_EQ(nullptr, ::GetCapture());
    const Msgs posted = Posted();
    EXPECT_EQ(2U, posted.size());
    // Moves without a press change nothing.
    Move(*k, 16, -40, 0);
    EXPECT_TRUE(Posted().empty());
}

TEST_F(KnobControl, ShiftPressedMidDragRestartsThereWithoutAChange)
{
    CKnobControl* k = Make(0);
    k->SetRange(0.0, 127.0, 1.0, 0.0);
    Press(*k, 15, 15);
    Move(*k, 15, 5); // +10 x 127/256
    const double before = k->GetValue();
    {
        CKeyHeld shift(VK_SHIFT);
        // The move in which Shift is first seen only sets a new starting point at y 0; its own 5
        // pixels are dropped. Without the restart the value would jump, as the whole distance from
        // the press would suddenly count a fifth.
        Move(*k, 15, 0); // restart here: no change
        EXPECT_EQ(before, k->GetValue());
        Move(*k, 15, -10); // 10 more, at a fifth
        EXPECT_NEAR(before + 10.0 * 127.0 / 256.0 / 5.0, k->GetValue(), 1e-9);
    }
    Release(*k, 15, -10);
}

TEST_F(KnobControl, CtrlClickResetsOnlyWithADefault)
{
    CKnobControl* k = Make(0);
    k->SetRange(0.0, 127.0, 1.0, 0.0);
    k->SetValue(90.0);
    {
        CKeyHeld ctrl(VK_CONTROL);
        Press(*k, 15, 15);
        Release(*k, 15, 15);
    }
    EXPECT_EQ(90.0, k->GetValue());
    // Without a default the press opens an ordinary gesture: a begin is posted, no change follows,
    // and 90 stays.
    EXPECT_EQ((Msgs{{UWM_VALUE_EDIT_BEGIN, 0}}), Posted());

    k->m_hasDefault = true;
    k->m_defaultValue = 64.0;
    {
        CKeyHeld ctrl(VK_CONTROL);
        Press(*k, 15, 15);
        Release(*k, 15, 15);
    }
    EXPECT_EQ(64.0, k->GetValue());
    EXPECT_EQ((Msgs{{UWM_VALUE_EDIT_BEGIN, 0}, {UWM_VALUE_CHANGED, 64}}), Posted());
}

TEST_F(KnobControl, AltPressStartsNoGesture)
{
    CKnobControl* k = Make(0);
    k->SetRange(0.0, 127.0, 1.0, 0.0);
    CKeyHeld alt(VK_MENU);
    Press(*k, 15, 15);
    EXPECT_FALSE(k->IsTracking());
    // 45 pixels up would move the value by about 22 if the press had started a drag.
    Move(*k, 15, -30);
    EXPECT_EQ(0.0, k->GetValue());
    EXPECT_TRUE(Posted().empty());
}

TEST_F(KnobControl, DisabledOrInvisibleKnobIgnoresMouseAndWheel)
{
    CKnobControl* k = Make(0);
    k->SetRange(0.0, 127.0, 1.0, 0.0);
    for (int i = 0; i < 2; ++i) {
        // The first round disables a visible knob, the second hides an enabled one, so each flag
        // is tested by itself.
        k->m_disabled = i == 0;
        k->m_visible = i == 0;
        Press(*k, 15, 15);
        EXPECT_FALSE(k->IsTracking());
        // A knob that takes the wheel answers 1, as the next test shows; 0 means it left the
        // message alone.
        EXPECT_EQ(0, k->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(50, 50)));
        EXPECT_EQ(0.0, k->GetValue());
    }
    EXPECT_TRUE(Posted().empty());
}

TEST_F(KnobControl, WheelCarriesItsRemainder)
{
    CKnobControl* k = Make(0);
    k->SetRange(0.0, 127.0, 1.0, 0.0);
    EXPECT_EQ(1, k->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(50, 50)));
    EXPECT_EQ(3.0, k->GetValue());
    // A notch is worth 127 / 32 = 3.96875: the value moves by the whole 3 and 0.96875 is carried.
    // The second notch makes that 4.9375, so 4 more, to 7.
    EXPECT_DOUBLE_EQ(0.96875, k->GetWheelRemainder());
    k->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(50, 50));
    EXPECT_EQ(7.0, k->GetValue());
    EXPECT_EQ((Msgs{{UWM_VALUE_EDIT_BEGIN, 0},
                    {UWM_VALUE_CHANGED, 3},
                    {UWM_VALUE_EDIT_BEGIN, 0},
                    {UWM_VALUE_CHANGED, 7}}),
              Posted());
    // Shift: a tenth of the unit, at least 1: one step a notch here.
    k->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, 120), MAKELPARAM(50, 50));
    EXPECT_EQ(8.0, k->GetValue());
    // At the end of the range the messages still come.
    k->SetValue(127.0);
    // Drops what the Shift notch posted, so only the notch at the maximum is compared next.
    Posted();
    k->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(50, 50));
    EXPECT_EQ((Msgs{{UWM_VALUE_EDIT_BEGIN, 0}, {UWM_VALUE_CHANGED, 127}}), Posted());
    // Ctrl with a default resets.
    k->m_hasDefault = true;
    k->m_defaultValue = 10.0;
    // The wheel distance is a signed 16-bit number in the high word, hence the cast of -120. With
    // Ctrl the direction does not matter: the value goes to the default, not one notch down from
    // 127.
    k->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, static_cast<WORD>(-120)), MAKELPARAM(50, 50));
    EXPECT_EQ(10.0, k->GetValue());
}

TEST_F(KnobControl, ValueKeysAreSwallowedAndOthersReachTheParent)
{
    CKnobControl* k = Make(0);
    for (UINT key : {0x2BU, 0x2DU, 0x5BU, 0x5DU, static_cast<UINT>(VK_ADD), static_cast<UINT>(VK_SUBTRACT)})
        k->SendMessage(WM_KEYDOWN, key, 1);
    k->SendMessage(WM_KEYDOWN, VK_LEFT, MAKELPARAM(1, 0x4B));
    k->SendMessage(WM_KEYDOWN, VK_UP, 1);
    tktest::Pump();
    const auto keys = root->Take(WM_KEYDOWN);
    // Of the eight keys sent only the two arrows arrive, with lParam unchanged: MAKELPARAM(1,
    // 0x4B) is 0x4B0001.
    ASSERT_EQ(2U, keys.size());
    EXPECT_EQ(static_cast<WPARAM>(VK_LEFT), keys[0].wParam);
    EXPECT_EQ(0x4B0001, keys[0].lParam);
    EXPECT_EQ(static_cast<WPARAM>(VK_UP), keys[1].wParam);
    EXPECT_EQ(0.0, k->GetValue());
}

TEST_F(KnobControl, RotaryDragFollowsThePointerAngle)
{
    CKnobControl::s_dragMode = CKnobControl::kDragRotary;
    CKnobControl* k = Make(0, 1);      // 35 x 35: centre (17.5, 17.5)
    k->SetRange(0.0, 262.0, 1.0, 0.0); // one unit a degree over 139..401
    struct Case
    {
        int x, y;
        double angle; // knob angle
    };
    const Case cases[] = {
        {17, 30, 90.0 + 360.0 - 360.0}, // below the centre is 270 ccw: 720 - 270 = 450
        {30, 17, 360.0},                // right of the centre: a = 0 -> 360
        {17, 5, 270.0},                 // above: a = 90 -> 270
        {5, 17, 180.0},                 // left: a = 180 -> 180
    };
    Press(*k, 17, 17);
    for (const Case& c : cases) {
        Move(*k, c.x, c.y);
        const double dx = c.x - 17.5;
        // Window y grows downwards, while atan2 wants it upwards.
        const double dy = 17.5 - c.y;
        double a = std::atan2(dy, dx) * 180.0 / 3.14159265358979323846;
        if (a < 0)
            a += 360.0;
        // atan2 counts counter-clockwise from the right, the knob clockwise. Angles from 270 on
        // get a further turn, so the only break lies straight down, in the gap between the arc's
        // ends at 139 and 401. For (5, 17), a is 177.7 and the knob angle 182.3, which gives the
        // value 43.3.
        const double knobAngle = a < 270.0 ? 360.0 - a : 720.0 - a;
        EXPECT_NEAR(std::min(std::max(knobAngle - 139.0, 0.0), 262.0), k->GetValue(), 1e-6)
            << c.x << "," << c.y;
    }
    Release(*k, 5, 17);
}

TEST_F(KnobControl, TaperRoundTrips)
{
    auto* k = Make<CTaperedKnobControl>(0);
    k->SetRange(0.0, 100.0, 1.0, 0.0);
    k->m_taperType = CTaperedKnobControl::kSlowerStart;
    // The tapered value is the parameter, the plain value the knob's position: on this taper a
    // parameter of 12.5 puts the knob at 50.
    k->SetTaperedValue(12.5);
    EXPECT_NEAR(50.0, k->GetValue(), 1e-9);
    for (int type = 0; type <= 3; ++type) {
        k->m_taperType = type;
        for (double p : {0.0, 3.0, 12.5, 50.0, 77.7, 100.0}) {
            k->SetTaperedValue(p);
            EXPECT_NEAR(p, k->GetTaperedValue(), 1e-9) << "type " << type << " at " << p;
        }
    }
    const struct
    {
        int type;
        double position, parameter;
    } table[] = {{1, 25.0, 12.5}, {2, 50.0, 12.5}, {3, 75.0, 87.5}, {0, 30.0, 30.0}};
    // The numbers fit powers of the position taken as a fraction: 0.25^1.5 = 0.125, 0.5^3 = 0.125
    // and 1 - 0.25^1.5 = 0.875. Type 0 is a straight line.
    for (const auto& t : table) {
        k->m_taperType = t.type;
        EXPECT_NEAR(t.parameter, k->ParameterAt(t.position), 1e-9) << t.type;
    }
    k->m_taperType = 9; // unknown: both ways give 0
    EXPECT_EQ(0.0, k->ParameterAt(50.0));
    EXPECT_EQ(0.0, k->PositionOf(50.0));
    // A parameter outside the range shows the knob at its end, never a value that is no
    // number.
    k->m_taperType = CTaperedKnobControl::kSlowStart;
    k->SetTaperedValue(-20.0);
    EXPECT_EQ(0.0, k->GetValue());
    k->SetTaperedValue(250.0);
    EXPECT_EQ(100.0, k->GetValue());
    // The default is given as a parameter but stored as a position, because a reset sets the plain
    // value: 12.5 lies at 25 on this taper.
    k->SetTaperedDefault(12.5);
    EXPECT_TRUE(k->m_hasDefault);
    EXPECT_NEAR(25.0, k->m_defaultValue, 1e-9);
}

TEST_F(KnobControl, TaperedKnobTellsItsParentOfThePressFirst)
{
    auto* k = Make<CTaperedKnobControl>(0);
    k->SetRange(0.0, 100.0, 1.0, 0.0);
    Press(*k, 12, 9, MK_LBUTTON | MK_SHIFT);
    const auto presses = root->Take(WM_LBUTTONDOWN);
    ASSERT_EQ(1U, presses.size());
    EXPECT_EQ(static_cast<WPARAM>(MK_LBUTTON | MK_SHIFT), presses[0].wParam);
    // The point arrives in the knob's own coordinates, not converted to root's.
    EXPECT_EQ(MAKELPARAM(12, 9), presses[0].lParam);
    EXPECT_TRUE(k->IsTracking());
    Release(*k, 12, 9);
}

TEST_F(KnobControl, CaptureTakenAwayEndsTheDrag)
{
    CKnobControl::s_hideCursor = true;
    CKnobControl* k = Make(0);
    Press(*k, 15, 15);
    ASSERT_TRUE(k->IsTracking());
    // Windows tells the knob of the lost capture with WM_CAPTURECHANGED before SetCapture returns,
    // so the drag can be checked at once.
    root->SetCapture();
    EXPECT_FALSE(k->IsTracking());
    ::ReleaseCapture();
    // GetCursorInfo needs the size filled in. The press may hide the cursor here, and a drag that
    // ends without a release must still leave it showing.
    CURSORINFO info{sizeof(CURSORINFO)};
    ASSERT_TRUE(::GetCursorInfo(&info));
    EXPECT_NE(0U, info.flags & CURSOR_SHOWING);
}

TEST_F(KnobControl, DrawsDialArcAndVeil)
{
    CKnobControl* k = Make(CKnobControl::kArcReference, 3); // 41 x 41, centre (20, 20), arc 19
    k->SetRange(0.0, 1.0, 0.01, 0.0);
    k->SetValue(1.0);
    k->Redraw(false);
    // The arc runs from the reference at 0 (lower left) to the value at 1 (lower right),
    // over the top: green above the knob face's top edge.
    const DWORD top = Probe(*root, 40 + 20, 40 + 2);
    // The probe lies 18 pixels above the centre, just within the arc's radius of 19.
    EXPECT_TRUE(tktest::Near(0x00C000, top, 40)) << std::hex << top;
    // Straight below the centre the arc leaves a gap: the dial's dark disc.
    const DWORD bottom = Probe(*root, 40 + 20, 40 + 38);
    EXPECT_TRUE(tktest::Near(0x2B291F, bottom, 40)) << std::hex << bottom;
    // Value and reference change ends: the arc covers the same stretch, now in the colour for a
    // value below the reference.
    k->SetValue(0.0);
    k->SetReferenceValue(1.0);
    k->Redraw(false);
    EXPECT_TRUE(tktest::Near(0x7860A8, Probe(*root, 40 + 20, 40 + 2), 40)); // below the reference
    k->m_disabled = true;
    k->Redraw(false);
    // Disabling must visibly change the arc's colour; no particular shade is asked for.
    EXPECT_FALSE(tktest::Near(0x7860A8, Probe(*root, 40 + 20, 40 + 2), 10));
}
