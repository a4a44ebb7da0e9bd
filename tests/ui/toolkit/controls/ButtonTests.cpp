// Buttons: the press protocol with the parent (sent state and hit reports, the posted
// click, refusals), the behaviours, the image styles, captions and drawing.
#include "tests/ui/toolkit/ToolkitTestSupport.h"

#include "ui/toolkit/controls/ButtonControl.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

// Names of its own: the sources of this program are compiled in batches.
namespace buttontest {

using tktest::CRecordingWnd;
using tktest::Probe;
using tktest::Pump;
using tktest::Rgb;
using tktest::Style;

namespace {

// The top byte is alpha, fully opaque here. Probe answers 0xRRGGBB without alpha, so the drawing
// tests pass this through Rgb before comparing.
constexpr Gdiplus::ARGB kRootColour = 0xFF787892;
constexpr UINT kButtonId = 7;

// A buffer root that answers the button's sent reports from a script and records them.
class CButtonParent : public CRecordingWnd
{
public:
    using CRecordingWnd::CRecordingWnd;

    // Both reports reach the parent by SendMessage, so the value returned here goes straight back
    // into the button's press code and can stop the press. Other messages fall through to
    // CRecordingWnd, which is how the posted UWM_CONTROL_CLICKED ends up in the same list.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == UWM_BUTTON_STATE || message == UWM_BUTTON_HIT) {
            // Recorded before the callback runs, so a report during which the callback deletes the
            // button still shows in the log.
            seen.push_back({message, wParam, lParam, 0});
            if (onReport)
                onReport(message);
            return message == UWM_BUTTON_STATE ? stateReply : hitReply;
        }
        return CRecordingWnd::WindowProc(message, wParam, lParam);
    }

    // In the reply tests 0 lets the press go on, 1 ends it with the pressed look kept, and 2 ends
    // it and puts the earlier look back. Either report can carry the refusal.
    LRESULT stateReply = 0;
    LRESULT hitReply = 0;
    // Runs inside the button's own SendMessage call, so the button's handler is still on the stack
    // when the callback acts. Empty means no action.
    std::function<void(UINT)> onReport;
};

// The reports of a press as text: "S<lParam>" and "H<lParam>" for the sent ones, "C<lParam>"
// for the posted click, in hex.
std::string Log(const std::vector<CRecordingWnd::Seen>& seen)
{
    // Keeps the order of arrival, which is what the tests compare. A press and release on the
    // middle of a push button reads "S0 H101 S1 H100 C1".
    std::string out;
    for (const CRecordingWnd::Seen& s : seen) {
        char item[32];
        // Everything that is neither report gets 'C' here; the test below then drops what is not a
        // click, so mouse or paint messages in the list never reach the text.
        const char kind = s.message == UWM_BUTTON_STATE ? 'S' : (s.message == UWM_BUTTON_HIT ? 'H' : 'C');
        if (s.message != UWM_BUTTON_STATE && s.message != UWM_BUTTON_HIT && s.message != UWM_CONTROL_CLICKED)
            continue;
        std::snprintf(item, sizeof(item), "%s%c%lx", out.empty() ? "" : " ", kind,
                      static_cast<long>(s.lParam));
        out += item;
    }
    return out;
}

// Holds one button in a buffered root in a hidden host. Tests drive the button with sent mouse
// messages and read its flags, the parent's log or the root's back buffer.
class ButtonFixture : public ::testing::Test
{
protected:
    // A fatal failure here makes the test framework skip the test body, so the tests can use root
    // without checking it.
    void SetUp() override
    {
        root = tktest::MakeRoot<CButtonParent>(host, kRootColour, 200, 100);
        ASSERT_NE(nullptr, root);
    }

    // The button's window is a child of the root's, so the button goes first, while its parent
    // still exists.
    void TearDown() override
    {
        button.reset();
        root.reset();
    }

    // Replaces the current button, so a test can call it repeatedly. The button sits at 10,10 in
    // the root and is 18 high: button x 30 is root x 40 for Probe. The arguments after the width
    // go to the constructor, where tests normally repeat the width.
    template <typename T = CButtonControl, typename... Args> T* Make(int width, Args... args)
    {
        const tXS3WndStyle style = Style(kWndBuffered);
        auto* made = new T(&style, args...);
        // Ownership is taken before the window is created, so a failed Create leaks nothing. The
        // previous button is destroyed at this point, before the new one takes its place in the
        // root.
        button.reset(made);
        const RECT rect{10, 10, 10 + width, 28};
        EXPECT_TRUE(made->Create(&rect, root.get(), kButtonId, root.get(), true));
        // Brings the new button into the root's back buffer, so that Probe can see it without a
        // further redraw.
        root->RedrawAll();
        return made;
    }

    // Coordinates are relative to the button, and y 9 is halfway down its 18 pixels. The message
    // is handled before this returns, so flags and sent reports can be checked at once.
    void Send(UINT message, int x, int y = 9, WPARAM keys = 0)
    {
        button->SendMessage(message, keys, MAKELPARAM(x, y));
    }

    void Click(int x = 20)
    {
        Send(WM_LBUTTONDOWN, x, 9, MK_LBUTTON);
        Send(WM_LBUTTONUP, x);
    }

    // What the parent saw, the posted messages after a pump.
    std::string Reports()
    {
        // The click is posted and arrives only when the queue is read. Clearing afterwards makes
        // each call give just what happened since the previous one.
        Pump();
        std::string log = Log(root->seen);
        root->seen.clear();
        return log;
    }

    // Declared from the outside in: members are destroyed in reverse order, so the button would go
    // before the root and the root before the host even without TearDown.
    CWnd host;
    std::unique_ptr<CButtonParent> root;
    std::unique_ptr<CButtonControl> button;
};

} // namespace

// In a state report the low word is 1 for up and the high word 1 for lit, so S10001 is up and lit.
// In a hit report the last digit is the look (0 up, 1 down, 2 up and lit, 3 down and lit) and the
// digit in the hundreds is the part: 0 left, 1 middle, 2 right. The click repeats the value of the
// release's state report.
TEST_F(ButtonFixture, PressAndReleaseFollowTheBehaviour)
{
    // Image style 3 has no lit set, style 4 has one; a press at x 20 of 60 is on the middle.
    struct Step
    {
        bool upAfterPress;
        bool litAfterPress;
        std::string pressReports;
        bool upAfterRelease;
        bool litAfterRelease;
        std::string releaseReports;
    };
    struct Case
    {
        const char* what;
        int imageStyle;
        int behaviour;
        Step clicks[2];
    };
    // The two clicks show the full cycle of a toggle. With a lit set it comes up lit, then unlit;
    // without one it stays down after the first click (C0), and the second press already shows it
    // up (S1).
    const Case cases[] = {
        {"push",
         3,
         CButtonControl::kPush,
         {{false, false, "S0 H101", true, false, "S1 H100 C1"},
          {false, false, "S0 H101", true, false, "S1 H100 C1"}}},
        {"toggle with a lit set",
         4,
         CButtonControl::kToggle,
         {{false, false, "S0 H101", true, true, "S10001 H102 C10001"},
          {false, true, "S10000 H103", true, false, "S1 H100 C1"}}},
        {"toggle without a lit set",
         3,
         CButtonControl::kToggle,
         {{false, false, "S0 H101", false, false, "S0 H101 C0"},
          {true, false, "S1 H100", true, false, "S1 H100 C1"}}},
        {"plain",
         0,
         CButtonControl::kPlain,
         {{false, false, "S0 H101", false, false, "S0 H101 C0"},
          {true, false, "S1 H100", true, false, "S1 H100 C1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(60, c.imageStyle, 60, c.behaviour, L"Go", nullptr);
        // The second click starts from the state the first one left, so the button is made once
        // per case and not once per step.
        for (const Step& step : c.clicks) {
            Send(WM_LBUTTONDOWN, 20, 9, MK_LBUTTON);
            EXPECT_EQ(step.upAfterPress, button->m_up);
            EXPECT_EQ(step.litAfterPress, button->m_lit);
            EXPECT_TRUE(button->IsTracking());
            EXPECT_EQ(button->GetSafeHwnd(), ::GetCapture());
            EXPECT_EQ(step.pressReports, Reports());
            Send(WM_LBUTTONUP, 20);
            EXPECT_EQ(step.upAfterRelease, button->m_up);
            EXPECT_EQ(step.litAfterRelease, button->m_lit);
            EXPECT_FALSE(button->IsTracking());
            EXPECT_EQ(nullptr, ::GetCapture());
            EXPECT_EQ(step.releaseReports, Reports());
        }
    }
}

TEST_F(ButtonFixture, TheHitReportNamesThePartUnderThePress)
{
    // Style 3: caps 5 pixels wide on a 60-pixel button.
    struct Case
    {
        int x;
        std::string reports;
    };
    // The edges of each part: 4 is the last pixel of the left cap and 5 the first of the middle;
    // the right cap begins at 60 - 5 = 55, so 54 is still middle.
    const Case cases[] = {{0, "S0 H1"},    {4, "S0 H1"},    {5, "S0 H101"},
                          {54, "S0 H101"}, {55, "S0 H201"}, {59, "S0 H201"}};
    Make(60, 3, 60, CButtonControl::kPush, L"", nullptr);
    for (const Case& c : cases) {
        Send(WM_LBUTTONDOWN, c.x, 9, MK_LBUTTON);
        EXPECT_EQ(c.reports, Reports()) << c.x;
        // Ends the held press without a report, so the next position starts from an idle, raised
        // button and its log holds one press only.
        button->CommitClick();
    }
    // Without a middle image every press is on the left cap.
    Make(13, 26, 13, CButtonControl::kPush, L"", nullptr);
    Send(WM_LBUTTONDOWN, 11, 5, MK_LBUTTON);
    EXPECT_EQ("S0 H1", Reports());
}

TEST_F(ButtonFixture, RepliesRefuseOrUndoAPress)
{
    struct Case
    {
        LRESULT stateReply;
        LRESULT hitReply;
        bool upAfter;
        std::string reports;
    };
    // The hit report is sent even when the state report was already refused, so the log is the
    // same in each case. Putting the look back after a 2 is not reported: no S1 follows.
    const Case cases[] = {
        {2, 0, true, "S0 H101"},  // undone: back to the state before the press
        {0, 2, true, "S0 H101"},  //
        {1, 0, false, "S0 H101"}, // ended, the look stays
        {0, 1, false, "S0 H101"},
    };
    for (const Case& c : cases) {
        Make(60, 3, 60, CButtonControl::kPush, L"", nullptr);
        root->stateReply = c.stateReply;
        root->hitReply = c.hitReply;
        Send(WM_LBUTTONDOWN, 20, 9, MK_LBUTTON);
        EXPECT_FALSE(button->IsTracking());
        EXPECT_EQ(nullptr, ::GetCapture());
        EXPECT_EQ(c.upAfter, button->m_up);
        Send(WM_LBUTTONUP, 20);
        // A refused press posts no click.
        EXPECT_EQ(c.reports, Reports()) << c.stateReply << " " << c.hitReply;
    }
}

// While the button is held, crossing its edge switches between the pressed look and the look saved
// at the press. Each switch sends both reports, but no click is posted unless the release is
// inside.
TEST_F(ButtonFixture, LeavingTheButtonShowsTheSavedLookAndReleasingOutsideClicksNothing)
{
    Make(60, 4, 60, CButtonControl::kToggle, L"", nullptr);
    Send(WM_LBUTTONDOWN, 20, 9, MK_LBUTTON);
    EXPECT_EQ("S0 H101", Reports());
    Send(WM_MOUSEMOVE, 30, 9, MK_LBUTTON); // still inside: no change, nothing sent
    EXPECT_EQ("", Reports());
    Send(WM_MOUSEMOVE, 80, 9, MK_LBUTTON);
    EXPECT_TRUE(button->m_up);
    // A point beyond the right edge still counts as the right part (x 80 of 60 gives H200).
    // Further down, x 30 at y 40 lies below the button but in the middle's columns, hence H100.
    EXPECT_EQ("S1 H200", Reports());
    Send(WM_MOUSEMOVE, 30, 9, MK_LBUTTON);
    EXPECT_FALSE(button->m_up);
    EXPECT_EQ("S0 H101", Reports());
    Send(WM_MOUSEMOVE, 30, 40, MK_LBUTTON);
    EXPECT_EQ("S1 H100", Reports());
    // Released outside with the saved look already shown: nothing more.
    Send(WM_LBUTTONUP, 30, 40);
    EXPECT_EQ("", Reports());
    EXPECT_TRUE(button->m_up);
    EXPECT_FALSE(button->m_lit);

    // Released outside while showing the pressed look (no move seen): put back and reported.
    Send(WM_LBUTTONDOWN, 20, 9, MK_LBUTTON);
    Send(WM_LBUTTONUP, 90, 9);
    EXPECT_TRUE(button->m_up);
    EXPECT_EQ("S0 H101 S1 H200", Reports());
}

TEST_F(ButtonFixture, PressesThatDoNotCount)
{
    // A popup with arrow only set: only the right cap (the last 12 pixels of 80) counts.
    Make(80, 15, 80, CButtonControl::kPush, L"", nullptr);
    // The right cap starts at 80 - 12 = 68, so 67 is the last pixel that is ignored and 68 the
    // first that presses.
    button->m_arrowOnly = true;
    Send(WM_LBUTTONDOWN, 67, 9, MK_LBUTTON);
    EXPECT_FALSE(button->IsTracking());
    EXPECT_EQ("", Reports());
    Send(WM_LBUTTONDOWN, 68, 9, MK_LBUTTON);
    EXPECT_TRUE(button->IsTracking());
    EXPECT_EQ("S0 H201", Reports());
    Send(WM_LBUTTONUP, 68);
    // Throws away the reports of the release, so that the next check starts from an empty log.
    Reports();
    // Arrow only has no effect on other styles.
    Make(80, 16, 80, CButtonControl::kPush, L"", nullptr);
    button->m_arrowOnly = true;
    Send(WM_LBUTTONDOWN, 20, 9, MK_LBUTTON);
    EXPECT_TRUE(button->IsTracking());
    Send(WM_LBUTTONUP, 20);
    Reports();

    Make(60, 3, 60, CButtonControl::kPush, L"", nullptr);
    button->m_disabled = true;
    Send(WM_LBUTTONDOWN, 20, 9, MK_LBUTTON);
    EXPECT_FALSE(button->IsTracking());
    EXPECT_TRUE(button->IsDisabled());
    button->m_disabled = false;
    button->m_visible = false;
    Send(WM_LBUTTONDOWN, 20, 9, MK_LBUTTON);
    EXPECT_FALSE(button->IsTracking());
    button->m_visible = true;

    BYTE keys[256] = {};
    ASSERT_TRUE(::GetKeyboardState(keys));
    // The high bit marks a key as held in this thread's key state, so Alt counts as down for the
    // press that follows. It is cleared again before the checks, as later tests in this process
    // share that state.
    keys[VK_MENU] = 0x80;
    ::SetKeyboardState(keys);
    Send(WM_LBUTTONDOWN, 20, 9, MK_LBUTTON);
    keys[VK_MENU] = 0;
    ::SetKeyboardState(keys);
    EXPECT_FALSE(button->IsTracking());
    EXPECT_TRUE(button->m_up);
    EXPECT_EQ("", Reports());
}

TEST_F(ButtonFixture, AParentThatDeletesTheButtonDuringAReportEndsThePressSafely)
{
    Make(60, 3, 60, CButtonControl::kPush, L"", nullptr);
    // Deletes the button once during each of the two reports of a press, since the press code has
    // to notice after either one that its object is gone.
    for (UINT when : {UWM_BUTTON_STATE, UWM_BUTTON_HIT}) {
        if (!button)
            Make(60, 3, 60, CButtonControl::kPush, L"", nullptr);
        // The handle is kept because button becomes null in the middle of the message; the
        // fixture's Send goes through that pointer, so the messages here are sent by handle.
        const HWND hwnd = button->GetSafeHwnd();
        root->onReport = [this, when](UINT message) {
            if (message == when)
                button.reset();
        };
        ::SendMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 9));
        // Cleared before the next button is made, or the next press would delete that one too.
        root->onReport = nullptr;
        EXPECT_EQ(nullptr, button.get());
        EXPECT_FALSE(::IsWindow(hwnd));
        Reports();
    }
    // The same on release.
    Make(60, 3, 60, CButtonControl::kPush, L"", nullptr);
    const HWND hwnd = button->GetSafeHwnd();
    ::SendMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 9));
    // No filter by message: the first report of the release deletes the button. The log therefore
    // ends at S1, with neither the hit report nor the click after it.
    root->onReport = [this](UINT) { button.reset(); };
    ::SendMessage(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(20, 9));
    root->onReport = nullptr;
    EXPECT_EQ(nullptr, button.get());
    EXPECT_EQ("S0 H101 S1", Reports());
}

TEST_F(ButtonFixture, CommitClickFinishesAHeldPressWithoutMessages)
{
    Make(60, 4, 60, CButtonControl::kToggle, L"", nullptr);
    button->CommitClick(); // nothing held: nothing happens
    EXPECT_TRUE(button->m_up);
    EXPECT_FALSE(button->m_lit);
    Send(WM_LBUTTONDOWN, 20, 9, MK_LBUTTON);
    Reports();
    // Leaves the toggle as a release inside would, up and lit, but the parent hears nothing: no
    // state, hit or click.
    button->CommitClick();
    EXPECT_FALSE(button->IsTracking());
    EXPECT_TRUE(button->m_up);
    EXPECT_TRUE(button->m_lit);
    EXPECT_EQ("", Reports());
    // The capture is left as it is.
    EXPECT_EQ(button->GetSafeHwnd(), ::GetCapture());
    ::ReleaseCapture();
}

TEST_F(ButtonFixture, KeysOtherThanSpaceGoToTheParent)
{
    Make(60, 3, 60, CButtonControl::kPush, L"", nullptr);
    // Drops whatever was recorded while the button was made, so the counts below concern the two
    // keys alone.
    root->seen.clear();
    button->SendMessage(WM_KEYDOWN, 'A', 0x001E0001);
    button->SendMessage(WM_KEYDOWN, VK_SPACE, 0x00390001);
    EXPECT_TRUE(root->Take(WM_KEYDOWN).empty()); // posted, not sent
    Pump();
    const auto keys = root->Take(WM_KEYDOWN);
    // One message for two keys: space is kept from the parent, and 'A' arrives with its wParam and
    // lParam unchanged.
    ASSERT_EQ(1u, keys.size());
    EXPECT_EQ(static_cast<WPARAM>('A'), keys[0].wParam);
    EXPECT_EQ(0x001E0001, keys[0].lParam);
}

TEST(ButtonText, DecimalsHaveExactlyTheirPlacesRoundedHalfUp)
{
    const tXS3WndStyle style = Style(kWndBuffered);
    // No window is created: setting and reading the caption works on the object alone.
    CButtonControl button(&style, 3, 60, CButtonControl::kPush, nullptr, nullptr);
    struct Case
    {
        double value;
        int digits;
        const wchar_t* text;
    };
    // Halves move away from zero, so 2.5 gives 3 and -1.25 gives -1.3. A carry can add a digit
    // (9.999 becomes 10.00), missing places are filled with zeros, and a value that rounds to zero
    // loses its minus sign.
    const Case cases[] = {
        {0.5, 3, L"0.500"}, {1.96, 1, L"2.0"},       {0.96, 1, L"1.0"},
        {1.05, 2, L"1.05"}, {2.5, 0, L"3"},          {-1.25, 1, L"-1.3"},
        {-0.04, 1, L"0.0"}, {123.456, 2, L"123.46"}, {9.999, 2, L"10.00"},
    };
    for (const Case& c : cases) {
        button.SetDecimal(c.value, c.digits);
        EXPECT_EQ(c.text, button.GetCaption()) << c.value << " " << c.digits;
    }
    button.SetNumber(-42);
    EXPECT_EQ(L"-42", button.GetCaption());
    const std::string longText(300, 'x');
    button.SetText(longText.c_str());
    // A text of 300 characters is cut to 259, and a null text below counts as an empty one.
    EXPECT_EQ(259u, button.GetCaption().size());
    button.SetText(nullptr);
    EXPECT_TRUE(button.GetCaption().empty());
    // An image replaces the caption, and a caption drops the image.
    button.SetTextW(L"abc");
    button.SetImage(new Gdiplus::Bitmap(4, 4, PixelFormat32bppARGB), true);
    EXPECT_TRUE(button.GetCaption().empty());
    button.SetTextW(L"abc");
    EXPECT_EQ(L"abc", button.GetCaption());
}

TEST(ButtonKinds, ThinClassesChooseTheirStylesAndBehaviours)
{
    const tXS3WndStyle style = Style(kWndBuffered);
    struct StaticCase
    {
        int type;
        int imageStyle;
    };
    // The type is not the image style: types 1 and 2 map crosswise to styles 2 and 1.
    for (const StaticCase& c : {StaticCase{0, 0}, StaticCase{1, 2}, StaticCase{2, 1}}) {
        CStaticTextControl text(&style, 50, L"1.0", nullptr, c.type);
        EXPECT_EQ(c.imageStyle, text.GetImageStyle());
        EXPECT_EQ(CButtonControl::kPlain, text.m_behaviour);
        // Every button renders through its parent.
        EXPECT_NE(0u, text.GetStyleRecord().behaviourFlags & kBehaveRenderThroughParent);
    }
    struct PopupCase
    {
        int type;
        int imageStyle;
        int idleStyle;
    };
    // Types 2 and 3 are crossed here too (18 and 17). The static look changes image style and
    // behaviour together, and switching it off must bring back both for the type the popup was
    // made with.
    for (const PopupCase& c :
         {PopupCase{0, 15, 0}, PopupCase{1, 16, 0}, PopupCase{2, 18, 2}, PopupCase{3, 17, 1}}) {
        CPopupMenuButtonControl popup(&style, c.type, 80, L"Menu", nullptr);
        EXPECT_EQ(c.imageStyle, popup.GetImageStyle()) << c.type;
        EXPECT_EQ(CButtonControl::kPush, popup.m_behaviour);
        popup.SetStaticLook(true);
        EXPECT_EQ(c.idleStyle, popup.GetImageStyle()) << c.type;
        EXPECT_EQ(CButtonControl::kPlain, popup.m_behaviour);
        popup.SetStaticLook(false);
        EXPECT_EQ(c.imageStyle, popup.GetImageStyle()) << c.type;
        EXPECT_EQ(CButtonControl::kPush, popup.m_behaviour);
    }
    // The constructor without a type gives the same style as type 0.
    CPopupMenuButtonControl plain(&style, 80, L"Menu", nullptr);
    EXPECT_EQ(15, plain.GetImageStyle());
}

TEST_F(ButtonFixture, ImageSizeComesFromTheStylesSlices)
{
    struct Case
    {
        int imageStyle;
        int width;
        int expectedWidth;
        int expectedHeight;
    };
    // The height comes from the slices. The width is the button's where a middle can stretch, but
    // style 26 has no middle and stays 13 wide on a 40-pixel button.
    const Case cases[] = {{3, 60, 60, 18}, {0, 50, 50, 16}, {16, 90, 90, 22}, {26, 40, 13, 13}};
    for (const Case& c : cases) {
        Make(c.width, c.imageStyle, c.width, CButtonControl::kPush, L"", nullptr);
        int w = 0;
        int h = 0;
        button->GetImageSize(&w, &h);
        EXPECT_EQ(c.expectedWidth, w) << c.imageStyle;
        EXPECT_EQ(c.expectedHeight, h) << c.imageStyle;
    }
    // Resizing the window gives the button its new width.
    button->SetImageStyle(3);
    // Style 3 was set first because the loop ends on style 26, whose width does not follow the
    // window.
    button->MoveWindow(10, 10, 75, 18);
    int w = 0;
    int h = 0;
    button->GetImageSize(&w, &h);
    EXPECT_EQ(75, w);
}

TEST_F(ButtonFixture, SlicesCaptionAndVeilsAreDrawnIntoTheTree)
{
    Make(60, 3, 60, CButtonControl::kPush, L"", nullptr);
    // The face is light against the panel colour; the caps' outline is dark.
    const DWORD face = Probe(*root, 40, 15);
    EXPECT_NE(Rgb(kRootColour), face);
    EXPECT_GT(face & 0xFF, 0xB0u);
    // The button ends at root x 70, so this pixel shows that nothing is painted beyond its right
    // edge.
    EXPECT_EQ(Rgb(kRootColour), Probe(*root, 75, 15));

    button->SetTextW(L"OK");
    button->Redraw(true);
    // Counts dark pixels in a box around the middle of the face. It keeps away from the caps and
    // the top and bottom rows, so the outline is not taken for text, and the low limit leaves room
    // for differences in font rendering.
    int dark = 0;
    for (int y = 12; y < 26; ++y) {
        for (int x = 30; x < 50; ++x)
            dark += (Probe(*root, x, y) & 0xFF) < 0x60 ? 1 : 0;
    }
    EXPECT_GT(dark, 5) << "caption drawn";

    // Disabled: a grey veil over the face.
    button->SetTextW(L"");
    button->m_disabled = true;
    // Setting the flag directly paints nothing; the redraw brings it into the back buffer before
    // the same pixel is probed again.
    button->Redraw(true);
    EXPECT_LT(Probe(*root, 40, 15) & 0xFF, face & 0xFF);
    button->m_disabled = false;

    // The alternate set of a style that has one, not lit: dimmed, veiled as well.
    Make(60, 7, 60, CButtonControl::kToggle, L"", nullptr);
    button->SetStateTriple(true, false, false);
    button->Redraw(true);
    EXPECT_TRUE(button->m_dimmed);
}

TEST_F(ButtonFixture, OwnImageFilesMakeTheButtonsOwnStyle)
{
    Make(60, 3, 60, CButtonControl::kToggle, L"", nullptr);
    // The names carry neither part suffix nor extension. The first set is the unlit look and the
    // second the lit one.
    button->SetImageFiles(L"res\\pngs\\ButtonMRed", L"res\\pngs\\ButtonMGreen", L"PNG");
    EXPECT_EQ(CButtonControl::kOwnImageStyle, button->GetImageStyle());
    button->Redraw(true);
    const DWORD red = Probe(*root, 40, 20);
    // Compares the red and green channels with each other instead of testing an exact colour, so
    // shading in the image does not matter.
    EXPECT_GT((red >> 16) & 0xFF, (red >> 8) & 0xFF) << std::hex << red;
    // It has a lit set, so a click lights it: green.
    Click();
    Reports();
    // Style 3 has no lit set, so this toggle would have stayed down after one click; with the two
    // file sets it comes up lit.
    EXPECT_TRUE(button->m_lit);
    root->RedrawAll();
    const DWORD green = Probe(*root, 40, 20);
    EXPECT_GT((green >> 8) & 0xFF, (green >> 16) & 0xFF) << std::hex << green;
    int w = 0;
    int h = 0;
    button->GetImageSize(&w, &h);
    EXPECT_EQ(18, h);
}

} // namespace buttontest
