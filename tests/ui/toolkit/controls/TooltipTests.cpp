// The tooltip: a hidden layered tool window that keeps one short line of text, sizes
// itself around it, turns white transparent and shows without taking the focus.
#include "tests/ui/toolkit/ScreenshotSupport.h"
#include "tests/ui/toolkit/ToolkitTestSupport.h"
#include "ui/toolkit/controls/VexaTooltip.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A system without the layered-window call.
class CTooltipWithoutLayering : public CVexaTooltip
{
protected:
    // A null pointer stands for a system that has no such function; the tooltip must then manage
    // without transparency.
    SetLayeredFn FindSetLayered() override { return nullptr; }
};

// Paints the tip into a bitmap of its own size.
class CPaintableTooltip : public CVexaTooltip
{
public:
    // The size comes from the text rectangle, so SetText has to be called first. The caller owns
    // the returned bitmap and must delete it.
    HBITMAP Paint()
    {
        HDC screen = ::GetDC(nullptr);
        HDC memory = ::CreateCompatibleDC(screen);
        const RECT& rc = GetTextRect();
        // Made to match the screen DC: a fresh memory DC holds a monochrome bitmap, and one made
        // to match it would lose the colours.
        HBITMAP bitmap = ::CreateCompatibleBitmap(screen, rc.right, rc.bottom);
        HGDIOBJ previous = ::SelectObject(memory, bitmap);
        RECT all{0, 0, rc.right, rc.bottom};
        ::FillRect(memory, &all, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        // The bitmap was filled with black beforehand, so a pixel that the painting skips would
        // fail the background checks.
        PaintTo(memory);
        ::SelectObject(memory, previous);
        ::DeleteDC(memory);
        ::ReleaseDC(nullptr, screen);
        return bitmap;
    }
};

// The bitmap is taken out of the DC again before returning, since GDI allows a bitmap in one DC at
// a time and cannot delete one that is still selected.
COLORREF PixelOf(HBITMAP bitmap, int x, int y)
{
    HDC memory = ::CreateCompatibleDC(nullptr);
    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    const COLORREF colour = ::GetPixel(memory, x, y);
    ::SelectObject(memory, previous);
    ::DeleteDC(memory);
    return colour;
}

struct Layering
{
    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD flags = 0; // 0 when the window has no layering attributes
};

// The query fails for a window whose layering attributes were never set. All fields are then put
// back to zero, so a test can read flags == 0 as no layering.
Layering LayeringOf(const CWnd& wnd)
{
    Layering l;
    if (!::GetLayeredWindowAttributes(wnd, &l.key, &l.alpha, &l.flags))
        l = Layering{};
    return l;
}

} // namespace

TEST(Tooltip, IsAHiddenLayeredToolPopupWithoutParent)
{
    CVexaTooltip tip;
    ASSERT_TRUE(tip.CreateTip());
    // Of the four bits in the mask only the popup bit may be set, so this one comparison also
    // shows that the tip is not visible, not a child and has no caption.
    EXPECT_EQ(static_cast<DWORD>(WS_POPUP), tip.GetStyle() & (WS_POPUP | WS_CHILD | WS_VISIBLE | WS_CAPTION));
    const DWORD ex = tip.GetExStyle();
    EXPECT_NE(0u, ex & WS_EX_LAYERED);
    EXPECT_NE(0u, ex & WS_EX_TOOLWINDOW);
    EXPECT_EQ(nullptr, ::GetParent(tip));
    EXPECT_EQ(0, tip.GetWindowTextLength());
    EXPECT_STREQ("", tip.GetText());
    const RECT empty{};
    EXPECT_TRUE(::EqualRect(&empty, &tip.GetTextRect()));
}

TEST(Tooltip, KeepsAtMostSixtyFourCharactersAndSizesAroundThem)
{
    CVexaTooltip tip;
    ASSERT_TRUE(tip.CreateTip());
    struct Case
    {
        std::string text;
        size_t kept;
    };
    // The lengths surround the limit: 63 and 64 are kept whole, and of 70 characters the first 64
    // stay. The added digits differ from the letters, so keeping the wrong end would show.
    const Case cases[] = {
        {"", 0},
        {"Cutoff", 6},
        {std::string(63, 'a'), 63},
        {std::string(64, 'b'), 64},
        {std::string(64, 'c') + "123456", 64}, // 70 characters
    };
    for (const Case& c : cases) {
        tip.SetText(c.text.c_str());
        EXPECT_EQ(c.text.substr(0, c.kept), std::string(tip.GetText())) << c.text.size();
    }
    // Null empties the text.
    tip.SetText(nullptr);
    EXPECT_STREQ("", tip.GetText());

    // The rectangle is the measured text plus 6 pixels across, with the text's height.
    tip.SetText("Cutoff");
    CClientDC dc(&tip);
    CFont font;
    // The tip's size is checked by measuring the same text in 9 point Arial; the argument counts
    // tenths of a point. A change of the tip's font has to be made here as well.
    font.CreatePointFont(90, TEXT("Arial"));
    HGDIOBJ previous = dc.SelectObject(&font);
    RECT measured{};
    ::DrawTextA(dc, "Cutoff", -1, &measured, DT_SINGLELINE | DT_CALCRECT);
    dc.SelectObject(previous);
    // Copied rather than held by reference, because GetTextRect returns the tip's own rectangle
    // and the longer text set below changes it.
    const RECT rc = tip.GetTextRect();
    EXPECT_EQ(0, rc.left);
    EXPECT_EQ(0, rc.top);
    EXPECT_EQ(measured.right - measured.left + 6, rc.right);
    EXPECT_EQ(measured.bottom - measured.top, rc.bottom);
    EXPECT_GT(rc.bottom, 8);
    // A longer text makes a wider tip.
    tip.SetText("Cutoff frequency");
    EXPECT_GT(tip.GetTextRect().right, rc.right + 20);
}

TEST(Tooltip, AlphaMakesWhiteTransparentAndTheRestTranslucent)
{
    CVexaTooltip tip;
    ASSERT_TRUE(tip.CreateTip());
    tip.SetAlpha(224);
    const Layering first = LayeringOf(tip);
    // White is the colour key, so white pixels vanish completely while all others take the common
    // alpha.
    EXPECT_EQ(RGB(255, 255, 255), first.key);
    EXPECT_EQ(224, first.alpha);
    EXPECT_EQ(static_cast<DWORD>(LWA_COLORKEY | LWA_ALPHA), first.flags);
    EXPECT_NE(0u, tip.GetExStyle() & WS_EX_LAYERED);

    // The same operation serves other windows' owners with their own alpha.
    tip.SetAlpha(208);
    EXPECT_EQ(208, LayeringOf(tip).alpha);
}

TEST(Tooltip, ShowsOpaqueWhereTheSystemHasNoLayering)
{
    CTooltipWithoutLayering tip;
    ASSERT_TRUE(tip.CreateTip());
    tip.SetAlpha(224);
    // Without the layering call SetAlpha has no effect on the window, and the tip must still show.
    EXPECT_EQ(0u, LayeringOf(tip).flags & LWA_ALPHA);
    tip.SetText("Level");
    tip.MoveTo(POINT{40, 30});
    tip.ShowNoActivate();
    EXPECT_TRUE(tip.IsWindowVisible());
}

TEST(Tooltip, MovesToThePointWithItsTextSize)
{
    CVexaTooltip tip;
    ASSERT_TRUE(tip.CreateTip());
    tip.SetText("Resonance");
    tip.MoveTo(POINT{120, 75});
    RECT rc;
    tip.GetWindowRect(&rc);
    EXPECT_EQ(120, rc.left);
    EXPECT_EQ(75, rc.top);
    // MoveTo also sets the window's size, taking it from the text rectangle, so the text has to be
    // set before the move.
    EXPECT_EQ(tip.GetTextRect().right, rc.right - rc.left);
    EXPECT_EQ(tip.GetTextRect().bottom, rc.bottom - rc.top);
}

TEST(Tooltip, ShowingNeverTakesTheFocus)
{
    CWnd editor;
    ASSERT_TRUE(editor.CreateEx(0, nullptr, TEXT("editor"), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300,
                                200, nullptr, nullptr));
    ::SetForegroundWindow(editor);
    editor.SetFocus();
    // Lets the messages of the activation run before the focus is read as the starting state.
    tktest::Pump();
    // Without the focus in the editor to begin with, the checks below would prove nothing, so the
    // test stops here.
    ASSERT_EQ(editor.m_hWnd, ::GetFocus());
    const HWND active = ::GetActiveWindow();

    CVexaTooltip tip;
    ASSERT_TRUE(tip.CreateTip());
    tip.SetAlpha(224);
    tip.SetText("Attack");
    tip.MoveTo(POINT{50, 50});
    tip.ShowNoActivate();
    tktest::Pump();
    EXPECT_TRUE(tip.IsWindowVisible());
    EXPECT_EQ(editor.m_hWnd, ::GetFocus());
    EXPECT_EQ(active, ::GetActiveWindow());
    EXPECT_NE(0u, tip.GetExStyle() & WS_EX_TOPMOST);
}

TEST(Tooltip, PaintsDarkTextCentredOnPaleYellow)
{
    CPaintableTooltip tip;
    ASSERT_TRUE(tip.CreateTip());
    tip.SetText("Release time");
    HBITMAP bitmap = tip.Paint();
    const RECT& rc = tip.GetTextRect();
    // The background is slightly off pure white on purpose of the colour key: pure white would be
    // transparent once SetAlpha is applied.
    EXPECT_EQ(RGB(255, 255, 245), PixelOf(bitmap, 0, 0));
    EXPECT_EQ(RGB(255, 255, 245), PixelOf(bitmap, rc.right - 1, rc.bottom - 1));
    // Text pixels fill the middle, from a little after the left edge to a little before
    // the right one; the padding columns stay background.
    int darkest = 255 * 3;
    // The first and last columns that hold a dark pixel, -1 while none has been found. The left
    // gap is then first and the right gap is width - 1 - last; equal gaps mean centred text.
    int first = -1;
    int last = -1;
    for (int x = 0; x < rc.right; ++x) {
        for (int y = 0; y < rc.bottom; ++y) {
            const COLORREF c = PixelOf(bitmap, x, y);
            const int sum = GetRValue(c) + GetGValue(c) + GetBValue(c);
            darkest = std::min(darkest, sum);
            // The sum of the three channels runs to 765, and the background has 755. The limit of
            // 300 leaves out the pale pixels of smoothed letter edges.
            if (sum < 300) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
    }
    EXPECT_LT(darkest, 150);
    // This also fails when no text was painted, as first is then still -1.
    EXPECT_GE(first, 2);
    EXPECT_LE(last, rc.right - 3);
    // Centred: the gaps either side differ by at most a pixel or two.
    EXPECT_LE(std::abs(first - (rc.right - 1 - last)), 2);
    EXPECT_TRUE(tktest::SaveScreenshot("tooltip", bitmap));
    ::DeleteObject(bitmap);
}
