// The lamp and the level meter: which picture covers which rows and columns for a
// level, the hold lamp, the level's bounds, and the build's own pictures.
#include "tests/ui/toolkit/ControlHost.h"
#include "tests/ui/toolkit/ScreenshotSupport.h"
#include "ui/toolkit/controls/LedControl.h"
#include "ui/toolkit/controls/MeterControl.h"

#include <cmath>
#include <limits>

using tktest::CLooseImage;
using tktest::ControlHost;
using tktest::Probe;
using tktest::ProgramFolder;
using tktest::Style;

namespace {

// Opaque colours for the drawn pictures. The DWORD forms below drop the alpha byte, because the
// probed pixels are compared as plain 24-bit colours. Lit, unlit and host all differ, so one pixel
// tells which picture covers it, or that the parent shows through.
constexpr Gdiplus::ARGB kLitColour = 0xFF20C040;
constexpr Gdiplus::ARGB kUnlitColour = 0xFF403830;
constexpr DWORD kLit = kLitColour & 0xFFFFFF;
constexpr DWORD kUnlit = kUnlitColour & 0xFFFFFF;
constexpr DWORD kHost = tktest::kHostColour & 0xFFFFFF;

// Loose one-colour pictures of one meter style in place of the built-in ones, for as
// long as the object lives (made before the first meter loads its pictures).
class CSolidMeterImages
{
public:
    // Writes the pair as base plus "On.png" and "Off.png" in the program's folder. Both have the
    // same size, which has to match the real picture of that style, since the expected rows and
    // columns are worked out from it.
    CSolidMeterImages(const wchar_t* base, int width, int height)
        : m_on(ProgramFolder(), std::wstring(base) + L"On.png", width, height, kLitColour),
          m_off(ProgramFolder(), std::wstring(base) + L"Off.png", width, height, kUnlitColour)
    {}
    bool Written() const { return m_on.Written() && m_off.Written(); }

private:
    CLooseImage m_on;
    CLooseImage m_off;
};

class MeterControl : public ControlHost
{
protected:
    // The picture size is asked for before the window exists, so the window fits its picture
    // exactly. Any CSolidMeterImages must therefore already be alive when this is called. The
    // caller owns the meter, and as a local of the test it goes before the fixture's root, its
    // parent.
    std::unique_ptr<CMeterControl> Make(int meterStyle, int x, int y)
    {
        const tXS3WndStyle style = Style(kWndBuffered);
        auto meter = std::make_unique<CMeterControl>(&style, meterStyle);
        int w = 0;
        int h = 0;
        meter->GetImageSize(&w, &h);
        const CRect rect(x, y, x + w, y + h);
        EXPECT_TRUE(meter->Create(&rect, root.get(), 5, root.get(), false));
        return meter;
    }

    // The colour of each row of column x of a meter placed at (left, top).
    std::vector<DWORD> Column(int left, int top, int x, int height)
    {
        // Pixels are read from the root and not from the meter, so rows the meter leaves undrawn
        // come back as the host's colour.
        std::vector<DWORD> rows;
        for (int y = 0; y < height; ++y)
            rows.push_back(Probe(*root, left + x, top + y));
        return rows;
    }
    std::vector<DWORD> Row(int left, int top, int y, int width)
    {
        std::vector<DWORD> columns;
        for (int x = 0; x < width; ++x)
            columns.push_back(Probe(*root, left + x, top + y));
        return columns;
    }
};

// A run of colours: count times colour.
std::vector<DWORD> Runs(std::initializer_list<std::pair<int, DWORD>> runs)
{
    // A count of 0 adds nothing, which lets a case drop a run: a lit top of 8 leaves no unlit
    // rows. Counts must not be negative, as the cast would turn them into huge sizes.
    std::vector<DWORD> out;
    for (const auto& [count, colour] : runs)
        out.insert(out.end(), static_cast<size_t>(count), colour);
    return out;
}

} // namespace

TEST_F(MeterControl, VerticalMeterLightsFromItsLitTopDown)
{
    CSolidMeterImages images(L"MeterVM", 7, 140);
    ASSERT_TRUE(images.Written());
    auto meter = Make(0, 20, 20);
    struct Case
    {
        float level;
        bool hold;
        int litTop;
    };
    const Case cases[] = {
        {1.0F, false, 8},   // the whole scale lit
        {0.0F, false, 139}, // only the row below the scale
        {0.5F, false, 73},  // (int)(0.5 * 131 + 8)
        {0.25F, true, 106}, // (int)(0.75 * 131 + 8), hold lamp lit
    };
    // One meter serves all cases, so level and hold are both set each time; otherwise the lamp of
    // an earlier case would carry over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        meter->SetLevel(c.level);
        meter->SetHold(c.hold);
        EXPECT_EQ(c.litTop, meter->LitEdge());
        meter->Redraw(true);
        const DWORD lamp = c.hold ? kLit : kUnlit;
        // The three runs always add up to the 140 rows. For level 0.5 the lit top is 73: 8 lamp
        // rows, 65 unlit, 67 lit.
        EXPECT_EQ(Runs({{8, lamp}, {c.litTop - 8, kUnlit}, {140 - c.litTop, kLit}}), Column(20, 20, 3, 140));
    }
}

TEST_F(MeterControl, HoldLampOfTheShorterMeterCoversItsTopEightRows)
{
    CSolidMeterImages images(L"MeterVM110", 7, 112);
    auto meter = Make(1, 20, 20);
    meter->SetLevel(0.0F);
    meter->SetHold(true);
    meter->Redraw(true);
    // The lamp is lit although the level is 0, so hold does not depend on the level. The last row
    // stays lit even then: 8 + 103 + 1 = 112.
    EXPECT_EQ(Runs({{8, kLit}, {103, kUnlit}, {1, kLit}}), Column(20, 20, 0, 112));
}

TEST_F(MeterControl, HorizontalMeterLightsFromTheLeft)
{
    CSolidMeterImages images(L"Meter_H_049_", 49, 12);
    auto meter = Make(3, 20, 20);
    meter->SetLevel(0.5F);
    EXPECT_EQ(24, meter->LitEdge()); // (int)(0.5 * 47 + 1)
    // Edge 24 gives lit columns 1 to 23, the host at 24 and unlit columns 25 to 48.
    meter->Redraw(true);
    // The first column is left to the parent, and so is the lit end's column: the unlit
    // part is drawn one column further right.
    EXPECT_EQ(Runs({{1, kHost}, {23, kLit}, {1, kHost}, {24, kUnlit}}), Row(20, 20, 5, 49));

    meter->SetLevel(1.0F);
    meter->Redraw(true);
    // The edge is now 1 * 47 + 1 = 48, the last column, so no unlit column is left to its right.
    EXPECT_EQ(Runs({{1, kHost}, {47, kLit}, {1, kHost}}), Row(20, 20, 5, 49));
}

TEST_F(MeterControl, RedMeterLightsFromTheTopAsTheLevelFalls)
{
    CSolidMeterImages images(L"MeterRed", 7, 92);
    auto meter = Make(2, 20, 20);
    meter->SetLevel(0.25F);
    EXPECT_EQ(68, meter->LitEdge()); // (int)(0.75 * 90 + 1)
    meter->Redraw(true);
    // Lit rows 0..67; the unlit picture's rows from 1 + 68 to its end; row 68 is the
    // parent's.
    EXPECT_EQ(Runs({{68, kLit}, {1, kHost}, {23, kUnlit}}), Column(20, 20, 2, 92));
}

TEST_F(MeterControl, LevelStaysWithinZeroAndTheMaximum)
{
    // No solid pictures are needed here, because only the stored level is checked and nothing is
    // drawn.
    auto meter = Make(0, 20, 20);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float maximum, level, stored;
    };
    const Case cases[] = {
        {1.0F, 2.0F, 1.0F}, {1.0F, -0.5F, 0.0F}, {1.0F, 0.3F, 0.3F},
        {4.0F, 3.0F, 3.0F}, {1.0F, nan, 0.0F},   {0.0F, 0.5F, 0.0F},
    };
    for (const Case& c : cases) {
        // The maximum goes first, since SetLevel limits the level against the maximum in force at
        // that moment. With 4 a level of 3 is kept; with 1 it would be cut.
        meter->m_maximum = c.maximum;
        meter->SetLevel(c.level);
        EXPECT_EQ(c.stored, meter->GetLevel()) << c.maximum << " " << c.level;
    }
}

TEST_F(MeterControl, MaximumOfZeroShowsAnEmptyMeterAndALevelAboveALoweredMaximumAFullOne)
{
    CSolidMeterImages images(L"MeterVM", 7, 140);
    auto meter = Make(0, 20, 20);
    meter->SetLevel(0.8F);
    // The maximum is changed behind the stored level of 0.8, so LitEdge has to cope with the pair
    // itself: a maximum of 0 counts as empty instead of being divided by.
    meter->m_maximum = 0.0F;
    EXPECT_EQ(139, meter->LitEdge());
    meter->Redraw(true);
    EXPECT_EQ(Runs({{8, kUnlit}, {131, kUnlit}, {1, kLit}}), Column(20, 20, 3, 140));
    // 0.8 of 0.4 would be twice the scale; the edge stops at the top of the scale, row 8.
    meter->m_maximum = 0.4F;
    EXPECT_EQ(8, meter->LitEdge());
}

TEST_F(MeterControl, HiddenMeterLeavesTheParentsPicture)
{
    CSolidMeterImages images(L"MeterVM", 7, 140);
    auto meter = Make(0, 20, 20);
    meter->SetLevel(1.0F);
    meter->m_hidden = true;
    // The whole root is redrawn so that the host paints the place. At level 1 a drawn meter would
    // show lit rows, so a column of pure host colour proves that it drew nothing.
    root->RedrawAll();
    EXPECT_EQ(Runs({{140, kHost}}), Column(20, 20, 3, 140));
}

TEST_F(MeterControl, BuiltInPicturesHaveTheScalesSizes)
{
    // Width and height indexed by meter style. No loose pictures are made here, so the built-in
    // ones are measured.
    const int sizes[CMeterControl::kMeterStyleCount][2] = {{7, 140}, {7, 112}, {7, 92}, {49, 12}};
    for (int s = 0; s < CMeterControl::kMeterStyleCount; ++s) {
        auto meter = Make(s, 10, 10);
        int w = 0;
        int h = 0;
        meter->GetImageSize(&w, &h);
        EXPECT_EQ(sizes[s][0], w) << s;
        EXPECT_EQ(sizes[s][1], h) << s;
        EXPECT_EQ(kBehaveRenderThroughParent, meter->GetStyleRecord().behaviourFlags);
    }
}

TEST_F(MeterControl, LampShowsItsOnOrOffPicture)
{
    // The loose pictures come before the lamp, which reports its size before its window is
    // created.
    CLooseImage on(ProgramFolder(), L"LedYellowOn.png", 13, 13, kLitColour);
    CLooseImage off(ProgramFolder(), L"LedYellowOff.png", 13, 13, kUnlitColour);
    const tXS3WndStyle style = Style(kWndBuffered);
    CLedControl led(&style, 0);
    EXPECT_EQ(13, led.GetLedWidth());
    EXPECT_EQ(13, led.GetLedHeight());
    // Right and bottom are exclusive: pixel 42 is the lamp's last, and 43 already belongs to the
    // host.
    const CRect rect(30, 30, 43, 43);
    ASSERT_TRUE(led.Create(&rect, root.get(), 6, root.get(), true));
    EXPECT_EQ(kBehaveRenderThroughParent, led.GetStyleRecord().behaviourFlags);
    root->RedrawAll();
    EXPECT_EQ(kUnlit, Probe(*root, 30, 30));
    EXPECT_EQ(kUnlit, Probe(*root, 42, 42));
    EXPECT_EQ(kHost, Probe(*root, 43, 43));
    led.m_lit = true;
    led.Redraw(true);
    EXPECT_EQ(kLit, Probe(*root, 36, 36));
    led.m_visible = false;
    root->RedrawAll();
    EXPECT_EQ(kHost, Probe(*root, 36, 36));
}

TEST_F(MeterControl, ScreenshotOfLampsAndMeters)
{
    const tXS3WndStyle style = Style(kWndBuffered);
    std::vector<std::unique_ptr<CLedControl>> leds;
    for (int i = 0; i < 2; ++i) {
        leds.push_back(std::make_unique<CLedControl>(&style, 0));
        leds.back()->m_lit = i == 1;
        const CRect rect(10 + 20 * i, 10, 23 + 20 * i, 23);
        ASSERT_TRUE(leds.back()->Create(&rect, root.get(), 10 + i, root.get(), false));
    }
    std::vector<std::unique_ptr<CMeterControl>> meters;
    const float levels[] = {0.0F, 0.3F, 0.7F, 1.0F};
    for (int s = 0; s < 3; ++s) {
        for (int i = 0; i < 4; ++i) {
            // Meters 7 wide stand 9 apart, and each style starts a new group 40 further right. The
            // vectors keep every control alive until the picture is saved.
            meters.push_back(Make(s, 60 + 40 * s + 9 * i, 10));
            meters.back()->SetLevel(levels[i]);
            meters.back()->SetHold(i == 3);
        }
    }
    for (int i = 0; i < 4; ++i) {
        // The horizontal meters start at 170, below the tallest vertical one, which ends at 10 +
        // 140 = 150.
        meters.push_back(Make(3, 10, 170 + 16 * i));
        meters.back()->SetLevel(levels[i]);
    }
    root->RedrawAll();
    EXPECT_TRUE(tktest::SaveScreenshot("meters", *root));
}
