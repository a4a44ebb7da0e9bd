// One picture per control family, drawn as the panels draw them and written into the
// build tree (screenshots/ui_toolkit/*.png) for a person to look at. Nothing is
// compared pixel for pixel; besides checking that a picture was made, a test checks
// what would show as a fault (a seam inside a button).
#include "tests/ui/toolkit/ToolkitTestSupport.h"

#include "ui/toolkit/Adornments.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/VexaScrollBar.h"
#include "ui/toolkit/controls/FaderControl.h"
#include "ui/toolkit/controls/KnobControl.h"
#include "ui/toolkit/controls/SliderControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using tktest::CFillWnd;
using tktest::Style;

namespace {

constexpr Gdiplus::ARGB kPanel = 0xFF787892; // the strips' background of the colour scheme
// Labels stand where the product puts them: in its light label ink on the dark tone of the
// editor's texture.
constexpr Gdiplus::ARGB kTextureGround = 0xFF2A2E3A;
constexpr Gdiplus::ARGB kLabelInk = 0xFFE6E6E6;

// Shared frame of the picture tests: a test calls Open, makes its controls through Keep, sets
// their states and then calls Save. Pixel checks come after Save, because they read the back
// buffer that Save has just redrawn.
class Screenshot : public ::testing::Test
{
protected:
    void Open(int width, int height, Gdiplus::ARGB ground = kPanel)
    {
        root = tktest::MakeRoot<CFillWnd>(host, ground, width, height);
        ASSERT_NE(nullptr, root);
    }

    // Fails when the picture can't be written, when the file isn't there afterwards, or when
    // almost nothing but the ground colour was drawn.
    void Save(const wchar_t* name)
    {
        // The PNG and the pixel probes both read the back buffer, so it is redrawn first to take
        // in states set after the controls were created.
        root->RedrawAll();
        // An empty path stands for a missing back buffer, a failed write or text that is too hard
        // to read, so poor contrast fails the test here too.
        const std::wstring path = tktest::SaveScreenshot(*root, name);
        ASSERT_FALSE(path.empty());
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, attributes);
        // Something besides the background was drawn.
        int other = 0;
        // Sampling every second pixel both ways is enough to tell a drawn picture from a blank
        // one: a buffer of 120 by 40 gives 60 * 20 = 1200 samples, of which more than 100 must
        // differ from the ground.
        for (int y = 0; y < root->GetBackBuffer()->GetHeight(); y += 2) {
            for (int x = 0; x < root->GetBackBuffer()->GetWidth(); x += 2)
                other += tktest::Probe(*root, x, y) != tktest::Rgb(root->colour) ? 1 : 0;
        }
        EXPECT_GT(other, 100);
    }

    // Takes ownership before the caller creates the window, so a failed ASSERT in between leaks
    // nothing. The order of the calls fixes the indices into windows that the tests use later.
    template <typename T> T* Keep(T* wnd)
    {
        windows.emplace_back(wnd);
        return wnd;
    }

    // The controls go first, while the root that is their parent and owner still exists; the host,
    // a plain member, outlives both.
    void TearDown() override
    {
        windows.clear();
        root.reset();
    }

    CWnd host;
    std::unique_ptr<CFillWnd> root;
    std::vector<std::unique_ptr<CXS3BaseWnd>> windows;
};

// A button that says where the caps of the slices it draws now end.
class CCapsButton : public CButtonControl
{
public:
    using CButtonControl::CButtonControl;
    // Left and right cap widths and the slices' height; zeros without three slices.
    void Caps(int* left, int* right, int* height)
    {
        // Set and slices follow the button's present state, so Caps must be asked while the button
        // is in the same state as when it was drawn.
        const int set = ChooseSet();
        const int first =
            !m_up && m_behaviour != kPlain ? tButtonImageStyle::kDownLeft : tButtonImageStyle::kUpLeft;
        // Left, middle and right slices have consecutive indices from first on. If one of them is
        // missing all three results are zero, which the caller takes as nothing to check.
        Gdiplus::Bitmap* l = GetSlice(set, first);
        Gdiplus::Bitmap* m = GetSlice(set, first + 1);
        Gdiplus::Bitmap* r = GetSlice(set, first + 2);
        const bool three = l != nullptr && m != nullptr && r != nullptr;
        *left = three ? int(l->GetWidth()) : 0;
        *right = three ? int(r->GetWidth()) : 0;
        *height = three ? int(m->GetHeight()) : 0;
    }
};

// Brightness of a 0xRRGGBB colour on a scale of 0 to 255. The weights add up to 1, so a grey keeps
// its own level; the panel colour 0x787892 gives 35.9 + 70.4 + 16.6, about 123.
double Luma(DWORD rgb)
{
    return 0.299 * double((rgb >> 16) & 0xFF) + 0.587 * double((rgb >> 8) & 0xFF) +
           0.114 * double(rgb & 0xFF);
}

} // namespace

// Draws a grid with one row per image style and one column per look, saves it, then measures the
// saved buffer for dark columns where the stretched middle meets the caps.
TEST_F(Screenshot, Buttons)
{
    Open(560, 640);
    const tXS3WndStyle style = Style(kWndBuffered);
    // Every image style in a row of looks: up, down, lit, lit and down, alternate, disabled.
    struct Look
    {
        // The first three fields go to SetStateTriple in this order; normal set to false gives the
        // alternate look.
        bool up;
        bool lit;
        bool normal;
        bool disabled;
        const wchar_t* caption;
    };
    const Look looks[] = {
        {true, false, true, false, L"Up"},   {false, false, true, false, L"Down"},
        {true, true, true, false, L"Lit"},   {false, true, true, false, L"Lit down"},
        {true, false, false, false, L"Alt"}, {true, false, true, true, L"Disabled"},
    };
    for (int imageStyle = 0; imageStyle < CButtonControl::kImageStyleCount; ++imageStyle) {
        for (int look = 0; look < 6; ++look) {
            // Style 26 gets 13 pixels and no caption; the others get 84 pixels in a column pitch
            // of 92, which leaves a gap of 8.
            const bool mini = imageStyle == 26;
            auto* button = Keep(new CCapsButton(&style, imageStyle, mini ? 13 : 84, CButtonControl::kToggle,
                                                mini ? L"" : looks[look].caption, nullptr));
            const int x = 8 + look * 92;
            const int y = 6 + imageStyle * 23;
            const RECT rect{x, y, x + (mini ? 13 : 84), y + 22};
            // Ten ids are set aside per style, so the six looks never collide: style 3 with look 4
            // gets 134.
            ASSERT_TRUE(button->Create(&rect, root.get(), 100 + imageStyle * 10 + look, root.get(), false));
            button->SetStateTriple(looks[look].up, looks[look].lit, looks[look].normal);
            button->m_disabled = looks[look].disabled;
        }
    }
    Save(L"buttons");

    // The stretched middle joins both caps without a seam: beside each cap (where no
    // caption reaches) no column of the middle is darker than the caps' columns next to it.
    int seams = 0;
    for (size_t i = 0; i < windows.size(); ++i) {
        // The cast holds because this test puts nothing but CCapsButton objects into windows.
        auto* button = static_cast<CCapsButton*>(windows[i].get());
        int left = 0, right = 0, height = 0;
        button->Caps(&left, &right, &height);
        if (left == 0)
            continue;
        CRect at;
        button->GetWindowRect(&at);
        // Probe wants coordinates in the root's back buffer, so the button's screen rectangle is
        // moved into the root's client area.
        root->ScreenToClient(&at);
        // Mean brightness of one pixel column, x counted from the button's left edge. Averaging
        // over the slices' height evens out shading that runs from top to bottom.
        const auto column = [&](int x) {
            double sum = 0;
            for (int y = 0; y < height; ++y)
                sum += Luma(tktest::Probe(*root, at.left + x, at.top + y));
            return sum / height;
        };
        const int width = at.Width();
        // The darker of the two cap columns that touch the middle is the yardstick. With a width
        // of 84 and caps of 6, these are columns 5 and 78.
        const double caps = std::min(column(left - 1), column(width - right));
        // Three middle columns at either end are compared; in the same example 6, 7, 8 and 75, 76,
        // 77. Staying this close to the caps keeps the caption out of the measurement.
        for (int x : {left, left + 1, left + 2, width - right - 3, width - right - 2, width - right - 1}) {
            const double inside = column(x);
            // A difference of up to 4 levels is tolerated. The count goes up for each darker
            // column, but just the first ten are reported one by one, so a broken style doesn't
            // flood the log.
            if (inside < caps - 4.0 && ++seams <= 10) {
                ADD_FAILURE() << "button " << i << " (style " << button->GetImageStyle() << "): column " << x
                              << " has luma " << inside << ", the caps beside it " << caps;
            }
        }
    }
    EXPECT_EQ(0, seams) << "columns darker than the caps beside them";
}

// The lamp toggles are made 10 pixels wide by the panels that use them (the edit page's
// switches beside their labels, the delay's taps): at that width the lit lamp shows whole,
// in the middle of the button, not a cut edge of it.
TEST_F(Screenshot, LampTogglesShowTheirWholeLampAtThePanelsWidth)
{
    Open(120, 40);
    const tXS3WndStyle style = Style(kWndBuffered);
    struct Toggle
    {
        int imageStyle;
        bool lit;
    };
    const Toggle toggles[] = {{24, false}, {24, true}, {25, false}, {25, true}};
    constexpr int kWidth = 10;
    for (int i = 0; i < 4; ++i) {
        auto* button = Keep(
            new CButtonControl(&style, toggles[i].imageStyle, kWidth, CButtonControl::kToggle, L"", nullptr));
        // The buttons start at 10, 35, 60 and 85, so the last one ends at 95, inside the root's
        // 120 pixels.
        const int x = 10 + i * 25;
        const RECT rect{x, 8, x + kWidth, 8 + 22};
        ASSERT_TRUE(button->Create(&rect, root.get(), 100 + i, root.get(), false));
        button->SetStateTriple(true, toggles[i].lit, true);
    }
    Save(L"lamp_toggles");

    // Tells lamp pixels from the button's face by colour. A green lamp needs green well above red
    // and blue; the other kind needs strong red and green with blue more than 50 below red. A grey
    // pixel has equal channels and passes neither test.
    const auto lampColoured = [](DWORD rgb, bool green) {
        const int r = int((rgb >> 16) & 0xFF);
        const int g = int((rgb >> 8) & 0xFF);
        const int b = int(rgb & 0xFF);
        return green ? g > r + 40 && g > b + 30 : r > 180 && g > 150 && b < r - 50;
    };
    // Unlit toggles are there for the picture; without a lit lamp there is nothing to measure.
    for (int i = 0; i < 4; ++i) {
        if (!toggles[i].lit)
            continue;
        CRect at;
        windows[size_t(i)]->GetWindowRect(&at);
        root->ScreenToClient(&at);
        // Start values for an empty span: if no lamp pixel is found, the width comes out as -1 -
        // 10 + 1 = -10 and the check for at least 4 columns fails.
        int first = kWidth;
        int last = -1;
        for (int x = 0; x < kWidth; ++x) {
            for (int y = 0; y < at.Height(); ++y) {
                if (lampColoured(tktest::Probe(*root, at.left + x, at.top + y),
                                 toggles[i].imageStyle == 24)) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
            }
        }
        SCOPED_TRACE(testing::Message()
                     << "style " << toggles[i].imageStyle << ": lamp in columns " << first << " to " << last);
        EXPECT_GE(last - first + 1, 4) << "the lamp is cut";
        // The outermost columns, 0 and 9, must be free of lamp colour, since a lamp that reaches
        // the edge may go on beyond it.
        EXPECT_GE(first, 1);
        EXPECT_LE(last, kWidth - 2);
        // The middle of ten columns is 4.5. A lamp in columns 3 to 6 is exactly centred, 3 to 8
        // (5.5) is just accepted, and 4 to 8 (6.0) fails.
        EXPECT_NEAR((first + last) / 2.0, (kWidth - 1) / 2.0, 1.0) << "the lamp is off the button's middle";
    }
}

// Three upright bars, then three lying ones, show the thumb at the start, partway and at the end.
// They land in windows as 0 to 2 and 3 to 5, which the mouse messages below rely on.
TEST_F(Screenshot, ScrollBars)
{
    Open(320, 240);
    const tXS3WndStyle style = Style(kWndBuffered);
    const int positions[] = {0, 30, 100};
    for (int i = 0; i < 3; ++i) {
        auto* bar = Keep(new CVexaScrollBar(&style));
        const RECT rect{10 + i * 30, 10, 29 + i * 30, 210};
        ASSERT_TRUE(bar->Create(&rect, root.get(), 10 + i, root.get(), true));
        // The middle bar has a page of 40 instead of 10, so the picture shows two page sizes.
        SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 100, i == 1 ? 40u : 10u, positions[i], 0};
        bar->SetScrollInfo(&info);
    }
    for (int i = 0; i < 3; ++i) {
        auto* bar = Keep(new CVexaScrollBar(&style));
        const RECT rect{110, 10 + i * 30, 310, 29 + i * 30};
        ASSERT_TRUE(bar->Create(&rect, root.get(), 20 + i, root.get(), false));
        SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 100, i == 1 ? 40u : 10u, positions[i], 0};
        bar->SetScrollInfo(&info);
    }
    // One with the thumb under the mouse, one with an arrow held.
    auto* hovered = static_cast<CVexaScrollBar*>(windows[3].get());
    // The thumb's place depends on range, page and position, so it is asked for after
    // SetScrollInfo. The 9 is the middle of the bar's 19 pixels of height.
    const RECT& thumb = hovered->GetPartRect(CVexaScrollBar::kThumb);
    hovered->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM((thumb.left + thumb.right) / 2, 9));
    auto* held = static_cast<CVexaScrollBar*>(windows[0].get());
    held->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(9, 195));
    Save(L"scroll_bars");
    // The button is released after the picture is taken, so that the arrow is drawn while held.
    held->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(9, 195));
}

TEST_F(Screenshot, Adornments)
{
    // Save also checks that text can be read, so the labels need the dark ground their light ink
    // is meant for.
    Open(360, 220, kTextureGround);
    const tXS3WndStyle style = Style(kWndBuffered);
    struct Placement
    {
        uint32_t flags;
        const wchar_t* text;
    };
    // The flags combine: 0x04 centres a label above, and adding 0x02 puts it below; 0x08 alone
    // puts it left, and with 0x01 right.
    const Placement placements[] = {
        {0x00, L"above"},        {0x04, L"above centre"}, {0x01, L"above right"},
        {0x02 | 0x04, L"below"}, {0x01 | 0x08, L"right"}, {0x08, L"left"},
    };
    for (int i = 0; i < 6; ++i) {
        auto* wnd = Keep(new CFillWnd(&style, 0xFFB4B4C2));
        const int x = 110 + (i % 2) * 150;
        const int y = 30 + (i / 2) * 60;
        ASSERT_TRUE(wnd->Create(CRect(x, y, x + 40, y + 30), root.get(), 30 + i, root.get()));
        wnd->m_overAdornments.push_back(
            new CLabelAdornment(placements[i].text, placements[i].flags, Gdiplus::Color(kLabelInk)));
        // A line one pixel high that lies outside the 40 by 30 window: it starts 4 pixels left of
        // it, ends 4 pixels right of it (-4 + 48 = 44) and runs 3 pixels below its bottom edge.
        auto* line = new CAdornmentFillRect;
        line->x = -4;
        line->y = 33;
        line->width = 48;
        line->height = 1;
        line->colour = 0xFFE1E1F0;
        wnd->m_underAdornments.push_back(line);
    }
    Save(L"adornments");
}

TEST_F(Screenshot, ValueControls)
{
    Open(420, 200);
    const tXS3WndStyle style = Style(kWndBuffered);
    // Every knob style in each arc mode.
    const uint32_t modes[4] = {CKnobControl::kArcPointer,
                               CKnobControl::kArcReference | CKnobControl::kReferenceMarker,
                               CKnobControl::kArcMirrored, CKnobControl::kArcSpread};
    for (int knobStyle = 0; knobStyle < CKnobControl::kStyleCount; ++knobStyle) {
        for (int mode = 0; mode < 4; ++mode) {
            auto* knob = Keep(new CKnobControl(&style, knobStyle, modes[mode], false));
            int w = 0;
            int h = 0;
            // The control's images decide its size, so it is asked for before the window is
            // created and the rectangle fits exactly.
            knob->GetImageSize(&w, &h);
            const int x = 6 + knobStyle * 48;
            const int y = 4 + mode * 46;
            const RECT rect{x, y, x + w, y + h};
            ASSERT_TRUE(knob->Create(&rect, root.get(), 200 + knobStyle * 4 + mode, root.get(), false));
            knob->SetRange(0.0, 1.0, 0.01, 0.0);
            knob->SetReferenceValue(0.5);
            knob->m_spread = 0.15;
            // The modes get 0.2, 0.35, 0.5 and 0.65, so the values lie below, on and above the
            // reference of 0.5.
            knob->SetValue(0.2 + 0.15 * mode);
            knob->m_disabled = knobStyle == 4 && mode == 3;
        }
    }
    for (int faderStyle = 0; faderStyle < CFaderControl::kStyleCount; ++faderStyle) {
        auto* fader = Keep(new CFaderControl(&style, faderStyle, faderStyle == 1 ? 120 : 100, false));
        int w = 0;
        int h = 0;
        fader->GetImageSize(&w, &h);
        // Style 1 is placed by itself near the bottom, with a length of 120; the others stand side
        // by side at the top, 20 pixels apart.
        const int x = faderStyle == 1 ? 250 : 250 + faderStyle * 20;
        const int y = faderStyle == 1 ? 180 : 20;
        const RECT rect{x, y, x + w, y + h};
        ASSERT_TRUE(fader->Create(&rect, root.get(), 300 + faderStyle, root.get(), false));
        fader->SetRange(0.0, 127.0, 1.0);
        fader->SetValue(30.0 * (faderStyle + 1));
    }
    const uint32_t fills[3] = {CSliderControl::kFillMarker, CSliderControl::kFillReference,
                               CSliderControl::kFillNone};
    for (int i = 0; i < 6; ++i) {
        // i / 3 picks the style and i % 3 the fill, so i = 4 is style 1 with kFillReference.
        auto* slider = Keep(new CSliderControl(&style, i / 3, 100, fills[i % 3], false));
        int w = 0;
        int h = 0;
        slider->GetImageSize(&w, &h);
        const RECT rect{320, 20 + i * 24, 320 + w, 20 + i * 24 + h};
        ASSERT_TRUE(slider->Create(&rect, root.get(), 400 + i, root.get(), false));
        slider->SetRange(-1.0, 1.0, 0.01);
        slider->SetReferenceValue(0.0);
        // Runs from -0.6 to 0.9 in steps of 0.3. The slider filled from the reference is thus seen
        // on both sides of 0.0: at -0.3 in style 0 and at 0.6 in style 1.
        slider->SetValue(-0.6 + 0.3 * i);
    }
    Save(L"value_controls");
}
