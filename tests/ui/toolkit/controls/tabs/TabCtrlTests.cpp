// The tab control: selecting by click or call shows one page and hides the last, pages
// follow the control's size, tabs are removed, labels fall back to page texts, and
// commands, scroll messages, the active look and the hook reach the pages.
#include "tests/ui/toolkit/ControlHost.h"
#include "tests/ui/toolkit/ScreenshotSupport.h"
#include "ui/toolkit/controls/tabs/VexaTabCtrl.h"

#include <algorithm>
#include <string>
#include <utility>

using tktest::CFillWnd;
using tktest::CLooseImage;
using tktest::ControlHost;
using tktest::Probe;
using tktest::ProgramFolder;
using tktest::Style;

namespace {

// The control's size. The tab strip lies along the bottom, so tests reach it with y values counted
// up from kCy.
constexpr int kCx = 460;
constexpr int kCy = 200;
// The tab height in the grey look; the pages get the remaining kCy - 21 = 179 pixels.
constexpr int kGrey = 21;
constexpr UINT kCommand = 500;

// Colours of the four bands of a loose tab picture.
constexpr Gdiplus::ARGB kBands[4] = {0xFF304060, 0xFF5070A0, 0xFFA03030, 0xFF207020};

// A page that records what the control does to it.
class CTestPage : public CFillWnd
{
public:
    using CFillWnd::CFillWnd;

    void OnPageShow(bool shown) override { shows.push_back(shown); }
    void Hook1(int a, int b) override { hooks.emplace_back(a, b); }
    // Noted and then passed on, so the page still reacts as its base class does.
    void SetActive(bool active) override
    {
        actives.push_back(active);
        CFillWnd::SetActive(active);
    }
    // Keeps the two pointers for comparison and does not pass them on; the bars belong to the
    // control.
    void SetScrollBars(CScrollBar* horizontal, CScrollBar* vertical) override
    {
        bars = {horizontal, vertical};
    }
    // Whole messages are kept, so a test can check that wParam and lParam arrive unchanged. The
    // message then continues to the base class.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_VSCROLL || message == WM_HSCROLL)
            scrolls.push_back(MSG{m_hWnd, message, wParam, lParam, 0, {}});
        return CFillWnd::WindowProc(message, wParam, lParam);
    }

    std::vector<bool> shows;
    std::vector<std::pair<int, int>> hooks;
    std::vector<bool> actives;
    std::pair<CScrollBar*, CScrollBar*> bars{};
    std::vector<MSG> scrolls;
    // Counts how often the message map delivered kCommand to this page.
    int commands = 0;

protected:
    afx_msg void OnCommand500() { ++commands; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestPage, CFillWnd)
ON_COMMAND(kCommand, OnCommand500)
END_MESSAGE_MAP()

// A loose tab picture of four one-colour bands, for as long as it lives.
class CBandedTabImage
{
public:
    // The CLooseImage member first writes a 1 x 1 picture under the name; the real one, one tab of
    // 113 pixels wide and four tab heights high, is then saved over it. With a tab height of 21,
    // band 2 fills the rows 42 to 62.
    CBandedTabImage(const wchar_t* name, int tabHeight) : m_file(ProgramFolder(), name, 1, 1, 0xFF000000)
    {
        Gdiplus::Bitmap bitmap(113, 4 * tabHeight, PixelFormat32bppARGB);
        {
            // The inner block ends the Graphics object, and with it any pending drawing, before
            // the bitmap is saved.
            Gdiplus::Graphics graphics(&bitmap);
            for (int band = 0; band < 4; ++band) {
                Gdiplus::SolidBrush brush{Gdiplus::Color(kBands[band])};
                graphics.FillRectangle(&brush, 0, band * tabHeight, 113, tabHeight);
            }
        }
        // The second write is tried only if the first succeeded, and Written is true only when
        // both did.
        m_written = m_file.Written() &&
                    tktest::SavePng(&bitmap, ProgramFolder() + L"\\res\\pngs\\" + std::wstring(name));
    }
    bool Written() const { return m_written; }

private:
    CLooseImage m_file;
    bool m_written = false;
};

class TabCtrl : public ControlHost
{
protected:
    // Creates the control, then its pages, and adds one tab for each page. No tab is selected
    // afterwards, so a test that needs a shown page calls SelectTab itself. Texts and colours
    // repeat after four pages.
    void Build(uint32_t options, int pageCount = 4)
    {
        const tVexaTabOptions record{0, options, 0};
        const tXS3WndStyle style = Style(kWndBuffered);
        tabs = std::make_unique<CVexaTabCtrl>(&record, &style);
        ASSERT_TRUE(tabs->Create(TEXT("VexaTabCtrl"), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_TABSTOP,
                                 CRect(0, 0, kCx, kCy), &host, 1000));
        const wchar_t* const texts[] = {L"General", L"Amplitude/Pitch", L"Filter", L"Loop"};
        const Gdiplus::ARGB colours[] = {0xFFC0C0C0, 0xFFB0B0C0, 0xFFC0B0B0, 0xFFB0C0B0};
        for (int i = 0; i < pageCount; ++i) {
            const tXS3WndStyle pageStyle = Style(kWndBuffered);
            pages.push_back(std::make_unique<CTestPage>(&pageStyle, colours[i % 4]));
            // The pages start at 10 x 10, so a page found at the control's size must have been
            // laid out by the control.
            ASSERT_TRUE(pages.back()->Create(CRect(0, 0, 10, 10), tabs.get(), 100 + i, tabs.get()));
            // Hidden before it is added, so a page that is visible later was shown by the control.
            pages.back()->ShowWindow(SW_HIDE);
            // The texts are plain ASCII, so cutting each wide character to a char loses nothing.
            std::string label;
            for (const wchar_t* c = texts[i % 4]; *c != 0; ++c)
                label += static_cast<char>(*c);
            tabs->AddTab(pages.back().get(), label.c_str(), i, true);
        }
    }

    void TearDown() override
    {
        tabs.reset(); // before the pages it shows
        pages.clear();
        ControlHost::TearDown();
    }

    // Window rectangles are in screen coordinates; the result is in the control's client
    // coordinates and can be compared with its layout directly.
    CRect PageRect(int index) const
    {
        CRect rc;
        pages[static_cast<size_t>(index)]->GetWindowRect(&rc);
        tabs->ScreenToClient(&rc);
        return rc;
    }

    // Members are destroyed in reverse order, which would remove the pages before the control that
    // points to them. TearDown resets both by hand in the right order, and tests that build twice
    // do the same.
    std::unique_ptr<CVexaTabCtrl> tabs;
    std::vector<std::unique_ptr<CTestPage>> pages;
};

} // namespace

TEST_F(TabCtrl, ClickInTheGreyStripSelectsTheTabUnderIt)
{
    Build(kTabOptionGrey);
    EXPECT_EQ(kGrey, tabs->GetTabHeight());
    EXPECT_EQ(-1, tabs->GetCurSel());
    tabs->SelectTab(0);
    EXPECT_EQ(0, tabs->GetCurSel());
    EXPECT_EQ(pages[0].get(), tabs->GetCurrentPage());
    EXPECT_EQ(std::vector<bool>{true}, pages[0]->shows);

    // Tabs are 113 pixels wide, so x = 250 falls into tab 2, which covers 226 to 338; kCy - 10 is
    // inside the strip's 21 rows.
    tktest::Press(*tabs, 250, kCy - 10);
    EXPECT_EQ(tabs->m_hWnd, ::GetCapture());
    tktest::Release(*tabs, 250, kCy - 10);
    // The press took the capture, and the release has to give it back, or the control would go on
    // receiving the mouse input of other windows.
    EXPECT_EQ(nullptr, ::GetCapture());
    EXPECT_EQ(2, tabs->GetCurSel());
    EXPECT_EQ(pages[2].get(), tabs->GetCurrentPage());
    // The page that was showing is told that it is hidden; pages 1 and 3 are not selected here at
    // any point.
    EXPECT_EQ((std::vector<bool>{true, false}), pages[0]->shows);
    EXPECT_EQ(std::vector<bool>{true}, pages[2]->shows);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(i == 2, (pages[static_cast<size_t>(i)]->GetStyle() & WS_VISIBLE) != 0) << i;
    // Selecting by a click also gives the keyboard focus to the new page.
    EXPECT_EQ(pages[2]->m_hWnd, ::GetFocus());
    // Four tabs want 4 x 113 + 2 pixels; the control gives at most its width less four
    // scroll bars.
    EXPECT_EQ(std::min(4 * 113 + 2, kCx - 4 * ::GetSystemMetrics(SM_CXVSCROLL)), tabs->GetStripWidth());

    // Above the strip, or right of the tabs, a click selects nothing.
    tktest::Press(*tabs, 20, kCy - kGrey - 1);
    tktest::Release(*tabs, 20, kCy - kGrey - 1);
    tktest::Press(*tabs, 4 * 113 + 5, kCy - 5);
    tktest::Release(*tabs, 4 * 113 + 5, kCy - 5);
    // The first click was one row above the strip, at kCy - 22, and the second right of the last
    // tab, which ends at 4 x 113 = 452.
    EXPECT_EQ(2, tabs->GetCurSel());
}

TEST_F(TabCtrl, StripShowsRestHoverSelectedAndFillerBandsWithLabels)
{
    // The picture is in place before the control is built, so the strip is drawn with known flat
    // colours instead of the normal artwork.
    CBandedTabImage image(L"HorzTabButtonsGray.png", kGrey);
    ASSERT_TRUE(image.Written());
    Build(kTabOptionGrey);
    tabs->SelectTab(2);
    // No button is held, so this is a hover and not a drag. x = 120 lies in tab 1, which covers
    // 113 to 225.
    tktest::Move(*tabs, 120, kCy - 3, 0);
    EXPECT_EQ(1, tabs->GetHoverIndex());
    tabs->RedrawAll();
    const int y = kCy - 2; // below the labels
    // The probes take both edges of the tabs, at 113 pixels each: tab 0 at rest shows band 0, tab
    // 1 under the mouse band 1, tab 2 selected band 2 from 226 to 338, and tab 3 at rest begins at
    // 339. From 452 on there are no tabs and the filler, band 3, reaches to the right edge.
    EXPECT_EQ(tktest::Rgb(kBands[0]), Probe(*tabs, 1, y));
    EXPECT_EQ(tktest::Rgb(kBands[1]), Probe(*tabs, 113, y));
    EXPECT_EQ(tktest::Rgb(kBands[2]), Probe(*tabs, 226, y));
    EXPECT_EQ(tktest::Rgb(kBands[2]), Probe(*tabs, 338, y));
    EXPECT_EQ(tktest::Rgb(kBands[0]), Probe(*tabs, 339, y));
    EXPECT_EQ(tktest::Rgb(kBands[3]), Probe(*tabs, 452, y));
    EXPECT_EQ(tktest::Rgb(kBands[3]), Probe(*tabs, kCx - 1, kCy - kGrey));
    // White label pixels in the middle of the first tab, from 4 pixels below its top.
    int white = 0;
    for (int x = 20; x < 93; ++x) {
        for (int yy = kCy - kGrey; yy < kCy; ++yy)
            white += tktest::Near(0xFFFFFF, Probe(*tabs, x, yy), 40) ? 1 : 0;
    }
    // A count above 10 rather than an exact figure, since the number of near-white pixels depends
    // on how the font is smoothed.
    EXPECT_GT(white, 10);
    for (int x = 0; x < 113; ++x) {
        for (int yy = kCy - kGrey; yy < kCy - kGrey + 4; ++yy)
            ASSERT_EQ(tktest::Rgb(kBands[0]), Probe(*tabs, x, yy)) << x << "," << yy;
    }

    // Leaving the control clears the hover.
    tabs->SendMessage(WM_MOUSELEAVE);
    EXPECT_EQ(-1, tabs->GetHoverIndex());
    // The strip is not redrawn by the test here, so losing the hover has to bring back the rest
    // colour by itself.
    EXPECT_EQ(tktest::Rgb(kBands[0]), Probe(*tabs, 113, y));
}

TEST_F(TabCtrl, SelectingTheCurrentTabOnlyRepaintsItsPage)
{
    Build(kTabOptionGrey);
    host.ShowWindow(SW_SHOWNOACTIVATE); // only a window on screen collects repaints
    tabs->SelectTab(1);
    // Forgets the notice of the first selection, so that a second one would stand out.
    pages[1]->shows.clear();
    // Empties the page's update region; the check after it makes sure that a repaint found later
    // comes from the second SelectTab.
    pages[1]->ValidateRect(nullptr);
    RECT update{};
    ASSERT_FALSE(::GetUpdateRect(*pages[1], &update, FALSE));
    tabs->SelectTab(1);
    EXPECT_TRUE(::GetUpdateRect(*pages[1], &update, FALSE));
    EXPECT_TRUE(pages[1]->shows.empty());
    EXPECT_EQ(1, tabs->GetCurSel());
}

TEST_F(TabCtrl, IndexesThatNameNoTabAreIgnored)
{
    Build(kTabOptionGrey);
    tabs->SelectTab(1);
    // With four tabs the valid indexes are 0 to 3, so 4 is the first one past the end. The value
    // -1, which GetCurSel reports for no selection, is not tried here.
    for (int index : {4, 5, -2, -100}) {
        tabs->SelectTab(index);
        EXPECT_EQ(1, tabs->GetCurSel()) << index;
        EXPECT_EQ(pages[1].get(), tabs->GetCurrentPage()) << index;
    }
}

TEST_F(TabCtrl, RemovingTabs)
{
    Build(kTabOptionGrey, 3);
    tabs->SelectTab(2);
    // Removing a tab before the shown one keeps the shown page and its index right.
    CVexaTabItem* first = tabs->GetTab(0);
    ASSERT_TRUE(tabs->RemoveTab(first));
    delete first; // the caller owns what it took out
    EXPECT_EQ(2, tabs->GetTabCount());
    EXPECT_EQ(pages[2].get(), tabs->GetCurrentPage());
    // The shown page is the same, but its tab moved up by one place when tab 0 went, so its index
    // changes from 2 to 1.
    EXPECT_EQ(1, tabs->GetCurSel());

    // Removing the shown tab shows tab 0.
    CVexaTabItem* shown = tabs->GetTab(1);
    ASSERT_TRUE(tabs->RemoveTab(shown));
    delete shown;
    EXPECT_EQ(0, tabs->GetCurSel());
    // After the first removal the list held pages 1 and 2, so with the shown page 2 gone, tab 0 is
    // page 1.
    EXPECT_EQ(pages[1].get(), tabs->GetCurrentPage());
    EXPECT_NE(0u, pages[1]->GetStyle() & WS_VISIBLE);

    // The last tab stays, and an item that is not in the list is not removed.
    EXPECT_FALSE(tabs->RemoveTab(tabs->GetTab(0)));
    CVexaTabItem stranger;
    // An item that was never added is refused. It lives on the stack, so the list must not take it
    // over.
    EXPECT_FALSE(tabs->RemoveTab(&stranger));
    EXPECT_EQ(1, tabs->GetTabCount());
}

TEST_F(TabCtrl, PagesWithoutLabelsShowTheirWindowTexts)
{
    // Starts with no tabs; the loop adds its own, so the tab just added is the last one, at
    // GetTabCount() - 1.
    Build(kTabOptionGrey, 0);
    const tXS3WndStyle style = Style(kWndBuffered);
    struct Case
    {
        std::string text;
        const char* label;
        std::string shown;
    };
    // A given label wins over the window text, and a null label takes the text. The limit is 258
    // characters: a text of 258 is used whole, while one of 259 leaves the label empty instead of
    // being shortened.
    const Case cases[] = {
        {"EditGeneralTab", nullptr, "EditGeneralTab"},
        {"EditGeneralTab", "General", "General"},
        {"", nullptr, ""},
        {std::string(258, 'x'), nullptr, std::string(258, 'x')},
        {std::string(259, 'y'), nullptr, ""},
    };
    for (const Case& c : cases) {
        pages.push_back(std::make_unique<CTestPage>(&style, 0xFF808080));
        ASSERT_TRUE(pages.back()->Create(CRect(0, 0, 10, 10), tabs.get(), 100, tabs.get()));
        pages.back()->SetWindowText(c.text.c_str());
        tabs->AddTab(pages.back().get(), c.label, 7, false);
        EXPECT_EQ(c.shown, tabs->GetTab(tabs->GetTabCount() - 1)->label) << c.text.size();
        EXPECT_EQ(7, tabs->GetTab(tabs->GetTabCount() - 1)->value);
    }
    tabs->AddTab(nullptr, "none", 0, true);
    // The tab without a page was not added, so the count is still the five from the table.
    EXPECT_EQ(5, tabs->GetTabCount());
}

TEST_F(TabCtrl, PagesFollowTheControlsSize)
{
    Build(kTabOptionGrey);
    tabs->SelectTab(0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(CRect(0, 0, kCx, kCy - kGrey), PageRect(i)) << i;
    tabs->MoveWindow(0, 0, 300, 150);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(CRect(0, 0, 300, 150 - kGrey), PageRect(i)) << i;
    // Narrower than four scroll bars: no strip, the pages take the whole height.
    tabs->MoveWindow(0, 0, 40, 150);
    // With scroll bars 17 pixels wide the strip would get 40 - 4 x 17 = -28 pixels. A negative
    // width stands for no strip, so its height goes to the pages.
    EXPECT_LT(tabs->GetStripWidth(), 0);
    EXPECT_EQ(CRect(0, 0, 40, 150), PageRect(2));

    // The relayout message lays out again at the client size and answers 0.
    tabs->MoveWindow(0, 0, 300, 150);
    // Puts one page in the wrong place without changing the control's size, so that only the
    // relayout message can set it right again.
    pages[1]->MoveWindow(5, 5, 20, 20);
    EXPECT_EQ(0, tabs->SendMessage(UWM_TAB_RELAYOUT));
    EXPECT_EQ(CRect(0, 0, 300, 150 - kGrey), PageRect(1));
}

TEST_F(TabCtrl, NormalLookHasTallerTabs)
{
    Build(0);
    // Without the grey option a tab is 25 pixels high instead of 21, and the pages are shorter by
    // those 4 pixels.
    EXPECT_EQ(25, tabs->GetTabHeight());
    tabs->SelectTab(0);
    EXPECT_EQ(CRect(0, 0, kCx, kCy - 25), PageRect(3));
    // The bars are made only when their option is set.
    EXPECT_EQ(nullptr, tabs->GetHorzBar());
}

TEST_F(TabCtrl, SystemScrollBarsAreMadeAndHandedToThePages)
{
    host.ShowWindow(SW_SHOWNOACTIVATE); // the pages make room for a bar on screen
    Build(kTabOptionGrey | kTabOptionScrollBars);
    ASSERT_NE(nullptr, tabs->GetHorzBar());
    ASSERT_NE(nullptr, tabs->GetVertBar());
    EXPECT_EQ(static_cast<int>(CVexaTabCtrl::kHorzBarId), tabs->GetHorzBar()->GetDlgCtrlID());
    EXPECT_EQ(static_cast<int>(CVexaTabCtrl::kVertBarId), tabs->GetVertBar()->GetDlgCtrlID());
    // The pages are given the control's own two bars, not bars of their own; the first and the
    // last page stand for all.
    EXPECT_EQ(tabs->GetHorzBar(), pages[0]->bars.first);
    EXPECT_EQ(tabs->GetVertBar(), pages[3]->bars.second);
    tabs->SelectTab(0);
    const int bar = ::GetSystemMetrics(SM_CXVSCROLL);
    // Every page leaves room for the vertical bar at the right.
    EXPECT_EQ(CRect(0, 0, kCx - bar, kCy - kGrey), PageRect(1));
    CRect vertical;
    tabs->GetVertBar()->GetWindowRect(&vertical);
    tabs->ScreenToClient(&vertical);
    // The vertical bar takes the right edge and ends at the top of the strip, so it meets the page
    // without overlapping it.
    EXPECT_EQ(CRect(kCx - bar, 0, kCx, kCy - kGrey), vertical);
    CRect horizontal;
    tabs->GetHorzBar()->GetWindowRect(&horizontal);
    tabs->ScreenToClient(&horizontal);
    // The horizontal bar shares the bottom row with the tabs and starts where the strip ends.
    EXPECT_EQ(tabs->GetStripWidth(), horizontal.left);
    EXPECT_GE(horizontal.top, kCy - kGrey);
}

TEST_F(TabCtrl, CommandsScrollsActiveLookAndHookReachThePages)
{
    Build(kTabOptionGrey);
    tabs->SelectTab(1);
    // The control has to pass the command on to the shown page, where the message map finds the
    // handler. A hidden page must not get it.
    tabs->SendMessage(WM_COMMAND, kCommand, 0);
    EXPECT_EQ(1, pages[1]->commands);
    EXPECT_EQ(0, pages[0]->commands);

    // Any window handle will do here: it just has to arrive in lParam as it was sent.
    const auto barHandle = reinterpret_cast<LPARAM>(host.m_hWnd);
    tabs->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 40), barHandle);
    tabs->SendMessage(WM_HSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), barHandle);
    ASSERT_EQ(2u, pages[1]->scrolls.size());
    EXPECT_EQ(static_cast<UINT>(WM_VSCROLL), pages[1]->scrolls[0].message);
    EXPECT_EQ(MAKEWPARAM(SB_THUMBTRACK, 40), pages[1]->scrolls[0].wParam);
    EXPECT_EQ(barHandle, pages[1]->scrolls[0].lParam);
    EXPECT_EQ(static_cast<UINT>(WM_HSCROLL), pages[1]->scrolls[1].message);
    EXPECT_TRUE(pages[0]->scrolls.empty());

    tabs->SetActive(true);
    tabs->SetActive(true); // no change, nothing passed on
    tabs->SetActive(false);
    // Two calls of SetActive(true) reach the page once, because the control compares with its
    // present state. Only the shown page is told.
    EXPECT_EQ((std::vector<bool>{true, false}), pages[1]->actives);
    EXPECT_TRUE(pages[0]->actives.empty());

    // Unlike commands, scrolls and the active look, this call goes to every page, shown or hidden.
    tabs->Hook1(3, 9);
    for (const auto& page : pages)
        EXPECT_EQ((std::vector<std::pair<int, int>>{{3, 9}}), page->hooks);
}

TEST_F(TabCtrl, ScreenshotOfBothLooks)
{
    Build(0);
    tabs->SelectTab(1);
    tktest::Move(*tabs, 250, kCy - 5, 0);
    tabs->SetActive(true);
    tabs->RedrawAll();
    EXPECT_TRUE(tktest::SaveScreenshot("tabs_normal", *tabs));
    // Build adds to the page list, so the old control and pages are removed first, the control
    // before the pages.
    tabs.reset();
    pages.clear();
    Build(kTabOptionGrey);
    tabs->SelectTab(0);
    tktest::Move(*tabs, 360, kCy - 5, 0);
    tabs->RedrawAll();
    EXPECT_TRUE(tktest::SaveScreenshot("tabs_grey", *tabs));
}

namespace {

// One mouse message to the control, in client coordinates.
struct tMouseStep
{
    UINT message;
    int x;
    int y;
};

// A drag of tab 1 (pressed at 130, kCy - 10) and what it leaves behind.
struct tTearOffCase
{
    // Printed with each failure through SCOPED_TRACE, since all cases run in one test.
    const char* name;
    uint32_t options;
    std::vector<tMouseStep> steps; // after the press; a release ends every case
    bool tornOff;
    POINT moved; // the floating window's offset from where it was made
};

// The press lands in tab 1, which covers x from 113 to 225, while tab 0 is the one shown. So these
// cases tear off a tab whose page is hidden.
constexpr int kPressX = 130;
constexpr int kPressY = kCy - 10;

// A tab comes off when the mouse is more than 30 pixels from the press sideways or more than 20 up
// or down; one direction is enough, and the exact limits 30 and 20 still hold it. The window then
// follows from the point where it came off, not from the press: torn at (0, -25) and released at
// (70, -90), it has moved by 70 and -90 + 25 = -65.
const tTearOffCase kTearOffCases[] = {
    {"30 px sideways stays",
     kTabOptionGrey | kTabOptionTearOff,
     {{WM_MOUSEMOVE, kPressX + 30, kPressY}},
     false,
     {}},
    {"30 px left stays",
     kTabOptionGrey | kTabOptionTearOff,
     {{WM_MOUSEMOVE, kPressX - 30, kPressY}},
     false,
     {}},
    {"20 px up stays",
     kTabOptionGrey | kTabOptionTearOff,
     {{WM_MOUSEMOVE, kPressX, kPressY - 20}},
     false,
     {}},
    {"20 px down stays",
     kTabOptionGrey | kTabOptionTearOff,
     {{WM_MOUSEMOVE, kPressX, kPressY + 20}},
     false,
     {}},
    {"31 px right tears",
     kTabOptionGrey | kTabOptionTearOff,
     {{WM_MOUSEMOVE, kPressX + 31, kPressY}},
     true,
     {}},
    {"31 px left tears",
     kTabOptionGrey | kTabOptionTearOff,
     {{WM_MOUSEMOVE, kPressX - 31, kPressY}},
     true,
     {}},
    {"21 px up tears", kTabOptionGrey | kTabOptionTearOff, {{WM_MOUSEMOVE, kPressX, kPressY - 21}}, true, {}},
    {"21 px down tears",
     kTabOptionGrey | kTabOptionTearOff,
     {{WM_MOUSEMOVE, kPressX, kPressY + 21}},
     true,
     {}},
    {"torn window follows the mouse",
     kTabOptionGrey | kTabOptionTearOff,
     {{WM_MOUSEMOVE, kPressX, kPressY - 25},
      {WM_MOUSEMOVE, kPressX + 40, kPressY - 100},
      {WM_MOUSEMOVE, kPressX + 70, kPressY - 90}},
     true,
     {70, -65}},
    {"without the option nothing tears", kTabOptionGrey, {{WM_MOUSEMOVE, kPressX, kPressY - 100}}, false, {}},
};

} // namespace

TEST_F(TabCtrl, DraggingATabOffTheStripFloatsItsPage)
{
    for (const tTearOffCase& c : kTearOffCases) {
        SCOPED_TRACE(c.name);
        Build(c.options);
        tabs->SelectTab(0);
        // Where the window is expected to appear: the control's client area in screen coordinates,
        // 30 pixels lower. It is worked out before the drag begins.
        CRect made;
        tabs->GetClientRect(&made);
        tabs->ClientToScreen(&made);
        made.OffsetRect(0, 30);

        tktest::Press(*tabs, kPressX, kPressY);
        for (const tMouseStep& step : c.steps)
            tabs->SendMessage(step.message, MK_LBUTTON, MAKELPARAM(step.x, step.y));
        // The window exists from the move that tears the tab off, not from the release, so it is
        // checked while the button is still down.
        CVexaTabPopupWnd* floating = tabs->GetFloatingWnd();
        ASSERT_EQ(c.tornOff, floating != nullptr);
        if (floating != nullptr) {
            EXPECT_TRUE(floating->IsMoving());
            EXPECT_EQ(3, tabs->GetTabCount()); // out of the list while it is dragged
        }
        // The release happens at the last mouse point, so it adds no movement of its own.
        const tMouseStep last = c.steps.back();
        tktest::Release(*tabs, last.x, last.y);
        // The release ends the drag, and GetFloatingWnd answers null from then on; a dropped
        // window is found through GetLastFloatingWnd.
        EXPECT_EQ(nullptr, tabs->GetFloatingWnd());
        EXPECT_EQ(nullptr, ::GetCapture());

        if (!c.tornOff) {
            EXPECT_EQ(4, tabs->GetTabCount());
            EXPECT_EQ(nullptr, tabs->GetLastFloatingWnd());
            EXPECT_EQ(tabs.get(), pages[1]->GetParent());
        } else {
            CVexaTabPopupWnd* dropped = tabs->GetLastFloatingWnd();
            // Dropping keeps the same window that was dragged.
            ASSERT_EQ(floating, dropped);
            EXPECT_FALSE(dropped->IsMoving());
            EXPECT_EQ(3, tabs->GetTabCount());
            for (int i = 0; i < tabs->GetTabCount(); ++i)
                EXPECT_NE(pages[1].get(), tabs->GetTab(i)->page) << i;
            // The shown tab stays shown; the strip was not clicked.
            EXPECT_EQ(0, tabs->GetCurSel());
            EXPECT_EQ(pages[0].get(), tabs->GetCurrentPage());

            char title[64] = {};
            ::GetWindowTextA(*dropped, title, sizeof(title));
            EXPECT_STREQ("VexaStudio 3.0", title);
            CRect at;
            dropped->GetWindowRect(&at);
            CRect expected = made;
            expected.OffsetRect(c.moved.x, c.moved.y);
            EXPECT_EQ(expected, at);

            // The page has become a child of the floating window, so the control no longer lays it
            // out.
            EXPECT_EQ(dropped, pages[1]->GetParent());
            EXPECT_NE(0u, pages[1]->GetStyle() & WS_VISIBLE);
            CRect client;
            dropped->GetClientRect(&client);
            CRect page;
            pages[1]->GetClientRect(&page);
            EXPECT_EQ(client, page);
            // The page was hidden in the strip and is told once that it is shown, at no point that
            // it is hidden.
            EXPECT_EQ(std::vector<bool>{true}, pages[1]->shows);
        }
        // Every case starts with a new control and new pages, so a window left floating by one
        // case cannot affect the next.
        tabs.reset();
        pages.clear();
    }
}

TEST_F(TabCtrl, FloatingWindowIsAToolWindowThatCannotBeClosed)
{
    Build(kTabOptionGrey | kTabOptionTearOff);
    tabs->SelectTab(1);
    // The shown tab torn off: tab 0 is shown in the strip, the page stays visible outside.
    tktest::Press(*tabs, kPressX, kPressY);
    // One move of 50 pixels passes the limit of 20, so the tab comes off at once.
    tktest::Move(*tabs, kPressX, kPressY - 50);
    tktest::Release(*tabs, kPressX, kPressY - 50);
    CVexaTabPopupWnd* floating = tabs->GetLastFloatingWnd();
    ASSERT_NE(nullptr, floating);
    // The shown tab has left the strip, so the control falls back to tab 0, as it does in
    // RemoveTab.
    EXPECT_EQ(0, tabs->GetCurSel());
    EXPECT_EQ(pages[0].get(), tabs->GetCurrentPage());
    EXPECT_NE(0u, pages[0]->GetStyle() & WS_VISIBLE);
    EXPECT_NE(0u, pages[1]->GetStyle() & WS_VISIBLE);
    EXPECT_EQ(floating, pages[1]->GetParent());
    // The page draws into a buffer of its own, the floating window's client size.
    EXPECT_EQ(nullptr, pages[1]->GetOwnerWnd());
    EXPECT_EQ(pages[1].get(), pages[1]->FindBufferRoot());
    CRect floatClient;
    floating->GetClientRect(&floatClient);
    EXPECT_EQ(tktest::Rgb(pages[1]->colour), Probe(*pages[1], 1, 1));
    // The far corner of the floating window's client area has the page's colour, so the page's
    // buffer has grown to the new size.
    EXPECT_EQ(tktest::Rgb(pages[1]->colour), Probe(*pages[1], floatClient.right - 1, floatClient.bottom - 1));

    const DWORD style = floating->GetStyle();
    for (DWORD bit : {static_cast<DWORD>(WS_POPUP), static_cast<DWORD>(WS_CAPTION),
                      static_cast<DWORD>(WS_SYSMENU), static_cast<DWORD>(WS_VISIBLE)})
        EXPECT_EQ(bit, style & bit) << std::hex << bit;
    EXPECT_NE(0, ::GetWindowLongPtr(*floating, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    const ULONG_PTR classStyle = ::GetClassLongPtr(*floating, GCL_STYLE);
    EXPECT_EQ(static_cast<ULONG_PTR>(CS_OWNDC | CS_HREDRAW | CS_VREDRAW),
              classStyle & (CS_OWNDC | CS_HREDRAW | CS_VREDRAW));
    // Win32 lets a class name a system colour in place of a brush, as the colour's number plus
    // one.
    EXPECT_EQ(static_cast<ULONG_PTR>(COLOR_BTNFACE + 1), ::GetClassLongPtr(*floating, GCLP_HBRBACKGROUND));

    floating->SendMessage(WM_CLOSE);
    // Closing is ignored because the page inside would be lost with the window.
    EXPECT_TRUE(::IsWindow(*floating));
    HDC dc = ::GetDC(*floating);
    EXPECT_NE(0, floating->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc)));
    ::ReleaseDC(*floating, dc);
    // These are the messages Windows sends around a move or resize by the title bar or frame, so
    // IsMoving covers that as well as the drag out of the strip.
    floating->SendMessage(WM_ENTERSIZEMOVE);
    EXPECT_TRUE(floating->IsMoving());
    floating->SendMessage(WM_EXITSIZEMOVE);
    EXPECT_FALSE(floating->IsMoving());

    // The page follows the window's size.
    floating->SetWindowPos(nullptr, 0, 0, 300, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CRect client;
    floating->GetClientRect(&client);
    CRect page;
    pages[1]->GetClientRect(&page);
    EXPECT_EQ(client, page);

    // The window and the page go with the control.
    const HWND floatingHandle = floating->m_hWnd;
    // Both handles are read while the windows exist. After the reset the floating object is gone,
    // and the page object, still held by the fixture, has lost its window.
    const HWND pageHandle = pages[1]->m_hWnd;
    tabs.reset();
    EXPECT_FALSE(::IsWindow(floatingHandle));
    EXPECT_FALSE(::IsWindow(pageHandle));
}

TEST_F(TabCtrl, TheLastTabDoesNotTearOff)
{
    Build(kTabOptionGrey | kTabOptionTearOff, 1);
    tabs->SelectTab(0);
    // This press is inside the single tab, and the move of 60 pixels is well beyond the limit of
    // 20. The tab stays, in line with RemoveTab, which refuses to take the last one out.
    tktest::Press(*tabs, 20, kPressY);
    tktest::Move(*tabs, 20, kPressY - 60);
    EXPECT_EQ(nullptr, tabs->GetFloatingWnd());
    tktest::Release(*tabs, 20, kPressY - 60);
    EXPECT_EQ(1, tabs->GetTabCount());
    EXPECT_EQ(nullptr, tabs->GetLastFloatingWnd());
    EXPECT_EQ(tabs.get(), pages[0]->GetParent());
}
