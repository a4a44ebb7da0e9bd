// The keyboard range bar: key from x at and beyond its ends, handle places, drags of
// both handles that keep low <= high with the messages they send, a release without a
// drag, the focused look, and the picture.
#include "tests/ui/toolkit/ControlHost.h"

#include "ui/toolkit/keyboard/KeyboardRangeControl.h"

#include <memory>

using tktest::ControlHost;
using tktest::Move;
using tktest::Press;
using tktest::Release;
using tktest::Style;

namespace {

class RangeBar : public ControlHost
{
protected:
    void SetUp() override
    {
        ControlHost::SetUp();
        const tXS3WndStyle style = Style(kWndBuffered);
        Gdiplus::Font font(L"Arial", 9.0F, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
        bar = std::make_unique<CKeyboardRangeControl>(&style, 384, &font);
        const CRect rect(8, 60, 8 + 384, 80);
        ASSERT_TRUE(bar->Create(&rect, root.get(), 12, root.get(), false));
        int32_t positions[128];
        for (int i = 0; i < 128; ++i)
            positions[i] = i * 3; // key k from x 3k
        bar->SetKeyPositions(128, positions);
        bar->SetText(L"Keys");
    }
    void TearDown() override
    {
        bar.reset();
        ControlHost::TearDown();
    }

    // Presses the low handle (or the high one) and drags it to key.
    void Drag(bool high, const std::vector<int>& keys)
    {
        const int y = bar->GetHandleLine() + 5;
        const int x = high ? bar->HandleX(bar->m_highKey + 1) - 2 : bar->HandleX(bar->m_lowKey) + 2;
        Press(*bar, x, y);
        int last = x;
        for (int key : keys) {
            last = key * 3 + 1;
            Move(*bar, last, y);
        }
        Release(*bar, last, y);
    }

    std::unique_ptr<CKeyboardRangeControl> bar;
};

} // namespace

TEST_F(RangeBar, KeyFromXAndHandlePlaces)
{
    EXPECT_EQ(0, bar->KeyFromX(-5));
    EXPECT_EQ(0, bar->KeyFromX(0));
    EXPECT_EQ(127, bar->KeyFromX(384));
    EXPECT_EQ(127, bar->KeyFromX(900));
    EXPECT_EQ(40, bar->KeyFromX(121));
    EXPECT_EQ(-1, bar->HandleX(-1));
    EXPECT_EQ(383, bar->HandleX(128));
    EXPECT_EQ(1, bar->HandleX(0)); // a handle at 0 stands at 1
    EXPECT_EQ(30, bar->HandleX(10));
    EXPECT_EQ(9, bar->GetHandleLine());
}

TEST_F(RangeBar, DragsKeepLowAtOrBelowHigh)
{
    struct Case
    {
        const char* name;
        int low, high;
        bool dragHigh;
        std::vector<int> keys;
        int lowAfter, highAfter;
    };
    const Case cases[] = {
        {"low up", 0, 127, false, {30, 40}, 40, 127},
        {"low past high carries high", 10, 50, false, {60, 80}, 80, 80},
        {"high down", 0, 127, true, {100, 90}, 0, 90},
        {"high below low carries low", 40, 60, true, {30, 20}, 20, 20},
        {"high beyond the right end", 10, 20, true, {200}, 10, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar->m_lowKey = c.low;
        bar->m_highKey = c.high;
        root->seen.clear();
        Drag(c.dragHigh, c.keys);
        EXPECT_EQ(c.lowAfter, bar->m_lowKey);
        EXPECT_EQ(c.highAfter, bar->m_highKey);
        const std::vector<LPARAM> changes = Params(UWM_VALUE_CHANGED);
        ASSERT_FALSE(changes.empty());
        EXPECT_EQ(c.highAfter << 16 | c.lowAfter, changes.back());
        for (LPARAM change : changes)
            EXPECT_LE(change & 0xFFFF, change >> 16);
        EXPECT_EQ(1U, PostedParams(UWM_VALUE_EDIT_END).size());
    }
}

TEST_F(RangeBar, OneKeyRangeShowsBothHandlesOnTheKey)
{
    bar->m_lowKey = 50;
    bar->m_highKey = 50;
    EXPECT_EQ(150, bar->HandleX(50));
    EXPECT_EQ(153, bar->HandleX(51));
    // The high handle's box comes first: a press at its left edge grabs it.
    Press(*bar, 152, 14);
    EXPECT_EQ(CKeyboardRangeControl::kHighHandle, bar->GetDrag());
    Release(*bar, 152, 14);
    Press(*bar, 154, 14); // right of the high handle: the low handle
    EXPECT_EQ(CKeyboardRangeControl::kLowHandle, bar->GetDrag());
    Release(*bar, 154, 14);
}

TEST_F(RangeBar, ReleaseWithoutAHandlePostsNothing)
{
    Press(*bar, 200, 2); // above the handles
    Move(*bar, 250, 2);
    Release(*bar, 250, 2);
    EXPECT_TRUE(PostedParams(UWM_VALUE_EDIT_END).empty());
    EXPECT_TRUE(Params(UWM_VALUE_CHANGED).empty());
}

TEST_F(RangeBar, PositionsNotGivenFindNoKeyAndChangeNothing)
{
    const tXS3WndStyle style = Style(kWndBuffered);
    CKeyboardRangeControl fresh(&style, 200, nullptr);
    const CRect rect(8, 100, 208, 120);
    ASSERT_TRUE(fresh.Create(&rect, root.get(), 13, root.get(), false));
    EXPECT_EQ(-1, fresh.KeyFromX(100));
    Press(fresh, 3, 5); // the low handle at key 0
    Move(fresh, 100, 5);
    Release(fresh, 100, 5);
    EXPECT_EQ(0, fresh.m_lowKey);
    EXPECT_EQ(127, fresh.m_highKey);
}

TEST_F(RangeBar, FocusLookFollowsTheFocusWhenAsked)
{
    bar->m_showFocus = true;
    bar->SetFocus();
    bar->Redraw(false);
    EXPECT_TRUE(tktest::Near(0x7F7F7F, tktest::Probe(*root, 8, 60), 2));
    root->SetFocus();
    bar->Redraw(false);
    EXPECT_FALSE(tktest::Near(0x7F7F7F, tktest::Probe(*root, 8, 60), 2));
    bar->m_lowKey = 30;
    bar->m_highKey = 90;
    bar->Redraw(false);
    EXPECT_FALSE(tktest::SaveScreenshot(*root, L"range_bar").empty());
}
