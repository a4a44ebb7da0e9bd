// Adornments: fill rectangles and labels placed around their window, measured once,
// drawn with the window into its tree's back buffer, and redrawn over their old area
// when they shrink.
#include "tests/ui/toolkit/ToolkitTestSupport.h"

#include "ui/toolkit/Adornments.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Names of its own: the sources of this program are compiled in batches.
namespace adornmenttest {

using tktest::CFillWnd;
using tktest::Probe;
using tktest::Rgb;
using tktest::Style;

namespace {

constexpr Gdiplus::ARGB kRootColour = 0xFFE0E0E0;
constexpr Gdiplus::ARGB kControlColour = 0xFF4060C0;
constexpr Gdiplus::ARGB kInk = 0xFF000000;

// A buffer root 200 x 120 holding a 40 x 40 control at (80, 30).
class AdornedControl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = tktest::MakeRoot<CFillWnd>(host, kRootColour, 200, 120);
        ASSERT_NE(nullptr, root);
        const tXS3WndStyle style = Style(kWndBuffered);
        control = std::make_unique<CFillWnd>(&style, kControlColour);
        ASSERT_TRUE(control->Create(CRect(80, 30, 120, 70), root.get(), 2, root.get()));
        root->RedrawAll();
    }

    void TearDown() override
    {
        control.reset();
        root.reset();
    }

    // The box of the pixels darker than the root's colour in an area of the root.
    RECT InkBox(const RECT& area) const
    {
        return tktest::InkBox(*root, area,
                              [](DWORD c) { return c != Rgb(kControlColour) && (c & 0xFF) <= 0x80; });
    }

    // Added as panels add them, before the tree's first picture.
    CLabelAdornment* AddLabel(CLabelAdornment* label)
    {
        control->m_overAdornments.push_back(label);
        root->RedrawAll();
        return label;
    }

    CWnd host;
    std::unique_ptr<CFillWnd> root;
    std::unique_ptr<CFillWnd> control;
};

} // namespace

TEST(LabelAdornment, ConstructorsChoosePlacementAndAlignment)
{
    struct Case
    {
        uint32_t flags;
        uint32_t storedFlags;
        Gdiplus::StringAlignment alignment;
    };
    const Case cases[] = {
        {0x01 | 0x08, 0x19, Gdiplus::StringAlignmentNear},
        {0x02 | 0x04, 0x16, Gdiplus::StringAlignmentCenter},
        {0x01 | 0x04, 0x15, Gdiplus::StringAlignmentNear},
        {0x08, 0x18, Gdiplus::StringAlignmentFar},
        {0x00, 0x10, Gdiplus::StringAlignmentFar},
    };
    for (const Case& c : cases) {
        CLabelAdornment first(L"x", c.flags, Gdiplus::Color(kInk));
        EXPECT_EQ(c.storedFlags, first.GetFlags()) << c.flags;
        EXPECT_EQ(c.alignment, first.GetAlignment()) << c.flags;
        CLabelAdornment second(L"x", Gdiplus::PointF(1, 2), c.flags, Gdiplus::Color(kInk));
        EXPECT_EQ(c.storedFlags, second.GetFlags()) << c.flags;
        EXPECT_EQ(c.alignment, second.GetAlignment()) << c.flags;
    }
    CLabelAdornment third(L"x", Gdiplus::PointF(1, 2), 0x02, Gdiplus::StringAlignmentNear,
                          Gdiplus::Color(kInk));
    EXPECT_EQ(0x02u, third.GetFlags());
    EXPECT_EQ(Gdiplus::StringAlignmentNear, third.GetAlignment());
    EXPECT_TRUE(third.IsVisible());
}

TEST(LabelAdornment, SettingTheSameTextLeavesTheLabelClean)
{
    CLabelAdornment label(L"Cutoff", 0x02, Gdiplus::Color(kInk));
    RECT bounds;
    EXPECT_FALSE(label.GetBounds(&bounds));
    label.SetText(L"Cutoff");
    EXPECT_FALSE(label.IsDirty());
    label.SetText(L"Resonance");
    EXPECT_TRUE(label.IsDirty());
    EXPECT_EQ(L"Resonance", label.GetText());
}

TEST(LabelAdornment, TheLineHeightIsTheFontsLineSpacing)
{
    const Gdiplus::Font font(L"Arial", 8.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    ASSERT_EQ(Gdiplus::Ok, font.GetLastStatus());
    const float line = CLabelAdornment::LineHeight(font);
    // Line spacing of a text face: a little more than its size.
    EXPECT_GT(line, 8.0f);
    EXPECT_LT(line, 11.0f);
}

TEST_F(AdornedControl, ALabelBelowAndCentredSitsTwoPixelsUnderTheWindow)
{
    CLabelAdornment* label = AddLabel(new CLabelAdornment(L"Gain", 0x02 | 0x04, Gdiplus::Color(kInk)));
    RECT bounds;
    EXPECT_FLOAT_EQ(20.0f, label->GetOrigin().X);
    EXPECT_FLOAT_EQ(42.0f, label->GetOrigin().Y);
    ASSERT_TRUE(label->GetBounds(&bounds));
    EXPECT_GE(bounds.top, 42);
    // Drawn in the root below the control (which ends at y 70), centred on x 100.
    const RECT ink = InkBox({60, 70, 140, 100});
    ASSERT_LT(ink.left, ink.right) << "no text drawn";
    EXPECT_GE(ink.top, 72);
    EXPECT_NEAR(100.0, (ink.left + ink.right) / 2.0, 3.0);
}

TEST_F(AdornedControl, ALabelBesideOnTheRightIsCentredOnTheMiddleLine)
{
    CLabelAdornment* label = AddLabel(new CLabelAdornment(L"dB", 0x01 | 0x08, Gdiplus::Color(kInk)));
    const Gdiplus::Font font(L"Arial", 8.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    EXPECT_FLOAT_EQ(42.0f, label->GetOrigin().X);
    EXPECT_FLOAT_EQ(20.0f - 0.5f * CLabelAdornment::LineHeight(font), label->GetOrigin().Y);
    const RECT ink = InkBox({120, 30, 200, 70});
    ASSERT_LT(ink.left, ink.right) << "no text drawn";
    EXPECT_GE(ink.left, 122);
    EXPECT_NEAR(50.0, (ink.top + ink.bottom) / 2.0, 3.0);
}

TEST_F(AdornedControl, ALabelAboveEndsAtItsAnchorAndSitsALineAndTwoPixelsHigher)
{
    CLabelAdornment* label = AddLabel(new CLabelAdornment(L"Pan", 0, Gdiplus::Color(kInk)));
    const Gdiplus::Font font(L"Arial", 8.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    EXPECT_FLOAT_EQ(0.0f, label->GetOrigin().X);
    EXPECT_FLOAT_EQ(-(CLabelAdornment::LineHeight(font) + 2.0f), label->GetOrigin().Y);
    const RECT ink = InkBox({0, 0, 200, 30});
    ASSERT_LT(ink.left, ink.right) << "no text drawn";
    // Far alignment: the text ends at the control's left edge.
    EXPECT_LE(ink.right, 81);
    EXPECT_GE(ink.right, 76);
}

TEST_F(AdornedControl, TheThirdConstructorPlacesAtTheCornerPlusTheOffset)
{
    CLabelAdornment* label = AddLabel(new CLabelAdornment(
        L"A", Gdiplus::PointF(5, 6), 0, Gdiplus::StringAlignmentNear, Gdiplus::Color(kInk)));
    EXPECT_FLOAT_EQ(5.0f, label->GetOrigin().X);
    EXPECT_FLOAT_EQ(6.0f, label->GetOrigin().Y);
}

TEST_F(AdornedControl, AShorterTextRedrawsTheOldAreaOnce)
{
    CLabelAdornment* label = AddLabel(new CLabelAdornment(L"Frequency", 0x02 | 0x04, Gdiplus::Color(kInk)));
    RECT wide;
    ASSERT_TRUE(label->GetBounds(&wide));
    const RECT before = InkBox({40, 70, 160, 100});
    ASSERT_LT(before.left, before.right);

    label->SetText(L"F");
    control->Redraw(true);
    RECT bounds;
    // The redraw used the old, larger bounds once; now the label's own.
    ASSERT_TRUE(label->GetBounds(&bounds));
    EXPECT_LT(bounds.right - bounds.left, wide.right - wide.left);
    // The old text's ends were drawn over by the parent: only the short text is left.
    const RECT after = InkBox({40, 70, 160, 100});
    ASSERT_LT(after.left, after.right);
    EXPECT_GT(after.left, before.left + 5);
    EXPECT_LT(after.right, before.right - 5);
}

TEST_F(AdornedControl, ALongLabelInANarrowPlaceIsCutToAnEllipsisWithinItsWidth)
{
    // Left of the control (which starts at x 80), at most 30 pixels wide.
    const wchar_t* const text = L"A rather long name";
    auto* label = new CLabelAdornment(text, Gdiplus::PointF(0, 0),
                                      CLabelAdornment::kAnchorCentreY | CLabelAdornment::kOutside,
                                      Gdiplus::StringAlignmentFar, Gdiplus::Color(kInk));
    label->SetMaxWidth(30);
    AddLabel(label);
    EXPECT_EQ(text, label->GetText());
    const std::wstring shown = label->GetShownText();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(L'\x2026', shown.back());
    EXPECT_EQ(std::wstring(text).substr(0, shown.size() - 1), shown.substr(0, shown.size() - 1));
    RECT ink = InkBox({0, 30, 80, 70});
    ASSERT_LT(ink.left, ink.right) << "no text drawn";
    EXPECT_GE(ink.left, 80 - 2 - 30);
    EXPECT_LE(ink.right, 78);
    // A text that fits is drawn whole.
    label->SetText(L"Gain");
    root->RedrawAll();
    EXPECT_EQ(L"Gain", label->GetShownText());
    ink = InkBox({0, 30, 80, 70});
    EXPECT_GE(ink.left, 80 - 2 - 30);
}

TEST_F(AdornedControl, AFillRectangleOneRowHighSpansExactlyItsWidth)
{
    auto* line = new CAdornmentFillRect;
    line->x = -10;
    line->y = 45;
    line->width = 60;
    line->height = 1;
    line->colour = 0xFF10A010;
    control->m_overAdornments.push_back(line);
    RECT bounds;
    ASSERT_TRUE(line->GetBounds(&bounds));
    EXPECT_EQ(-10, bounds.left);
    EXPECT_EQ(50, bounds.right);
    EXPECT_EQ(46, bounds.bottom);
    control->Redraw(true);
    // In the root: row 75, x 70 to 129.
    EXPECT_EQ(Rgb(kRootColour), Probe(*root, 69, 75));
    EXPECT_EQ(0x10A010u, Probe(*root, 70, 75));
    EXPECT_EQ(0x10A010u, Probe(*root, 129, 75));
    EXPECT_EQ(Rgb(kRootColour), Probe(*root, 130, 75));
    EXPECT_EQ(Rgb(kRootColour), Probe(*root, 100, 74));
    EXPECT_EQ(Rgb(kRootColour), Probe(*root, 100, 76));

    // Hidden: its bounds are still answered, but the window leaves it out.
    line->SetVisible(false);
    EXPECT_TRUE(line->GetBounds(&bounds));
    root->RedrawAll();
    EXPECT_EQ(Rgb(kRootColour), Probe(*root, 75, 75));
}

} // namespace adornmenttest
