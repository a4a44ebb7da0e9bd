// The keyboard panel: its height per key size and the message to its parent, the
// layout at a given width, the size and scroll buttons, the velocity fader and the
// "Auto" button, the arrow keys, the close request, and the picture.
#include "tests/ui/toolkit/ControlHost.h"

#include "ui/toolkit/keyboard/KeyboardWnd.h"

#include <memory>

using tktest::CKeyHeld;
using tktest::ControlHost;
using tktest::Style;

namespace {

// Tests build one panel with root as its parent and id 77, drive it with the messages its child
// controls or the user would send, and read the outcome from the keyboard inside it or from the
// messages root has recorded. The panel lives in the fixture so that TearDown can release it ahead
// of the host.
class KeyboardWnd : public ControlHost
{
protected:
    void TearDown() override
    {
        panel.reset();
        ControlHost::TearDown();
    }

    // A second call destroys the panel of the first one, so a pointer returned earlier must not be
    // used after it.
    CKeyboardWnd* Make(int width, int sizeStyle = 9, uint32_t options = 0)
    {
        const tXS3WndStyle style = Style(kWndBuffered);
        panel = std::make_unique<CKeyboardWnd>(&style, options);
        // Only the width counts here: the panel sets its own height from the key size, so 50
        // becomes 143 at size 9.
        const RECT rect{0, 0, width, 50};
        // EXPECT and not ASSERT, because a fatal assertion cannot stand in a function that returns
        // a value.
        EXPECT_TRUE(panel->Create(false, sizeStyle, &rect, root.get(), 77, root.get(), false));
        return panel.get();
    }

    int Height() const
    {
        RECT rc;
        ::GetClientRect(panel->m_hWnd, &rc);
        return rc.bottom;
    }

    void Click(UINT id, LPARAM state = 1) { panel->SendMessage(UWM_CONTROL_CLICKED, id, state); }

    std::unique_ptr<CKeyboardWnd> panel;
};

} // namespace

TEST_F(KeyboardWnd, HeightFollowsTheKeySizeAndTheParentHearsOfIt)
{
    EXPECT_EQ(143, CKeyboardWnd::GetKeyboardHeight(9));
    EXPECT_EQ(82, CKeyboardWnd::GetKeyboardHeight(0));
    CKeyboardWnd* p = Make(500);
    EXPECT_EQ(143, Height());
    // Drops what creation sent, so that the count below covers the one size change.
    root->seen.clear();
    p->SetSizeStyle(0, true);
    EXPECT_EQ(82, Height());
    const auto sizes = root->Take(UWM_KEYBOARD_SIZE_CHANGED);
    ASSERT_EQ(1U, sizes.size());
    EXPECT_EQ(77U, sizes[0].wParam);
    // The size travels shifted left by eight bits: size 0 gives 0, size 4 gives 1024.
    EXPECT_EQ(0, sizes[0].lParam);
    p->SetSizeStyle(4, true);
    EXPECT_EQ(4 << 8, root->Take(UWM_KEYBOARD_SIZE_CHANGED).back().lParam);
    EXPECT_EQ(4, p->GetKeyboard()->GetSizeStyle());
}

TEST_F(KeyboardWnd, LayoutAtWidth500)
{
    CKeyboardWnd* p = Make(500);
    const RECT& kb = p->GetKeyboardRect();
    EXPECT_EQ(83, kb.left);
    // 23 keys of 17 pixels and one pixel more: 23 * 17 + 1 = 392.
    EXPECT_EQ(392, kb.right - kb.left);
    EXPECT_EQ(20, kb.top);
    EXPECT_EQ(9, p->GetBarHeight());
    // GetWindowRect answers in screen coordinates; mapping both corners into the panel makes them
    // comparable with GetKeyboardRect.
    RECT window;
    ::GetWindowRect(p->GetKeyboard()->m_hWnd, &window);
    ::MapWindowPoints(nullptr, p->m_hWnd, reinterpret_cast<POINT*>(&window), 2);
    EXPECT_EQ(83, window.left);
    EXPECT_EQ(392, window.right - window.left);
    EXPECT_EQ(117, window.bottom - window.top);
    EXPECT_EQ(23, p->GetKeyboard()->GetLastVisibleKey() - p->GetKeyboard()->GetFirstVisibleKey() + 1);
    // The fader stands 5 pixels left of the keyboard; the right column 5 from the edge.
    ::GetWindowRect(p->GetVelocityFader()->m_hWnd, &window);
    ::MapWindowPoints(nullptr, p->m_hWnd, reinterpret_cast<POINT*>(&window), 2);
    EXPECT_EQ(83 - 5, window.right);
    EXPECT_EQ(20, window.top);
    ::GetWindowRect(p->GetButton(CKeyboardWnd::kLargerId, true)->m_hWnd, &window);
    ::MapWindowPoints(nullptr, p->m_hWnd, reinterpret_cast<POINT*>(&window), 2);
    EXPECT_EQ(500 - 5, window.right);
    EXPECT_EQ(18, window.top);
    // Narrow: at least eight keys.
    p->MoveWindow(0, 0, 100, 143);
    // That is 137 pixels, wider than the panel's 100: the least number of keys wins over the
    // width.
    EXPECT_EQ(8 * 17 + 1, p->GetKeyboardRect().right - p->GetKeyboardRect().left);
}

TEST_F(KeyboardWnd, SizeButtonsStopAtTheSecondSizeAndTheArrowKeysGoFurther)
{
    CKeyboardWnd* p = Make(500, 1);
    Click(CKeyboardWnd::kSmallerId);
    EXPECT_EQ(1, p->GetKeyboard()->GetSizeStyle());
    // The arrow key reaches size 0, where the button refused to go below 1.
    p->SendMessage(WM_KEYDOWN, VK_DOWN, 1);
    EXPECT_EQ(0, p->GetKeyboard()->GetSizeStyle());
    Click(CKeyboardWnd::kLargerId);
    EXPECT_EQ(1, p->GetKeyboard()->GetSizeStyle());
    {
        // With Ctrl the arrow jumps to the largest size, from 1 to 9. The block ends the hold
        // before the next click.
        CKeyHeld ctrl(VK_CONTROL);
        p->SendMessage(WM_KEYDOWN, VK_UP, 1);
    }
    EXPECT_EQ(9, p->GetKeyboard()->GetSizeStyle());
    Click(CKeyboardWnd::kLargerId);
    EXPECT_EQ(9, p->GetKeyboard()->GetSizeStyle());
    // A fixed size ignores the buttons.
    Make(500, 5, CKeyboardWnd::kFixedKeySize);
    // Goes through the fixture's panel, since the one p points to is gone.
    Click(CKeyboardWnd::kLargerId);
    EXPECT_EQ(5, panel->GetKeyboard()->GetSizeStyle());
}

TEST_F(KeyboardWnd, ScrollButtonsMoveByAKeyOrAnOctave)
{
    CKeyboardWnd* p = Make(500);
    CKeyboardControl* k = p->GetKeyboard();
    // Later positions are checked relative to this one, so the test does not depend on where the
    // keyboard starts.
    const int first = k->GetFirstVisibleKey();
    Click(CKeyboardWnd::kScrollRightId);
    EXPECT_EQ(first + 1, k->GetFirstVisibleKey());
    {
        CKeyHeld ctrl(VK_CONTROL);
        Click(CKeyboardWnd::kScrollLeftId);
    }
    // Visible keys are counted in white keys, so an octave is seven: first + 1 - 7.
    EXPECT_EQ(first - 6, k->GetFirstVisibleKey());
    p->SendMessage(WM_KEYDOWN, VK_RIGHT, 1);
    EXPECT_EQ(first - 5, k->GetFirstVisibleKey());
}

TEST_F(KeyboardWnd, RealPlusButtonEnlargesTheKeys)
{
    CKeyboardWnd* p = Make(500, 3);
    CButtonControl* plus = p->GetButton(CKeyboardWnd::kLargerId);
    // Goes through the button's own mouse handling, where the other tests send the panel the
    // finished click message.
    tktest::Press(*plus, 4, 4);
    tktest::Release(*plus, 4, 4);
    tktest::Pump();
    EXPECT_EQ(4, p->GetKeyboard()->GetSizeStyle());
}

TEST_F(KeyboardWnd, VelocityFaderAndAuto)
{
    CKeyboardWnd* p = Make(500);
    CKeyboardControl* k = p->GetKeyboard();
    EXPECT_EQ(100, k->m_fixedVelocity);
    EXPECT_EQ(L"100", p->GetButton(CKeyboardWnd::kVelocityDisplayId)->GetCaption());
    p->SendMessage(UWM_VALUE_CHANGED, CKeyboardWnd::kVelocityFaderId, 64);
    EXPECT_EQ(64, k->m_fixedVelocity);
    EXPECT_EQ(L"64", p->GetButton(CKeyboardWnd::kVelocityDisplayId)->GetCaption());
    // Bit 16 of the state tells that the button is lit; the unlit click further down carries 1
    // alone.
    Click(CKeyboardWnd::kAutoId, 0x10001); // lit
    EXPECT_TRUE(p->IsAutoVelocity());
    // -1 means no fixed velocity: the keyboard then derives it from the height of the click.
    EXPECT_EQ(-1, k->m_fixedVelocity);
    EXPECT_EQ(0xFF6E6E6E, p->GetButton(CKeyboardWnd::kVelocityDisplayId)->m_textColour);
    p->SendMessage(UWM_VALUE_CHANGED, CKeyboardWnd::kVelocityFaderId, 30);
    // While "Auto" is lit the panel remembers the fader's 30 but keeps it from the keyboard, which
    // gets it once the button goes out.
    EXPECT_EQ(-1, k->m_fixedVelocity);
    EXPECT_EQ(30, p->GetVelocity());
    Click(CKeyboardWnd::kAutoId, 0x1); // unlit: the fader's velocity again
    EXPECT_EQ(30, k->m_fixedVelocity);
    EXPECT_EQ(0xFF000000, p->GetButton(CKeyboardWnd::kVelocityDisplayId)->m_textColour);
    p->SendMessage(UWM_VALUE_CHANGED, 999, 5); // another id: ignored
    EXPECT_EQ(30, p->GetVelocity());
}

TEST_F(KeyboardWnd, AutoVelocityPlaysSoftlyNearTheTopOfAKey)
{
    CKeyboardWnd* p = Make(500);
    CKeyboardControl* k = p->GetKeyboard();
    Click(CKeyboardWnd::kAutoId, 0x10001);
    root->seen.clear();
    // The panel answers the notes itself (accepting them) and passes nothing up.
    tktest::Press(*k, k->KeyToX(60) + 2, 3);
    EXPECT_EQ(1, k->GetPressCount(60));
    tktest::Release(*k, k->KeyToX(60) + 2, 3);
    EXPECT_TRUE(root->Take(UWM_NOTE_ON).empty());
    // The click's y is scaled from the key height of 117 to 127: 3 * 127 / 117 is 3 in whole
    // numbers.
    EXPECT_EQ(3 * 127 / 117, k->ClickVelocity(60, 3));
}

TEST_F(KeyboardWnd, CloseRequestOnlyTellsTheOwner)
{
    const tXS3WndStyle style = Style(kWndBuffered);
    panel = std::make_unique<CKeyboardWnd>(&style, 0);
    const RECT rect{0, 0, 500, 100};
    ASSERT_TRUE(panel->Create(true, 5, &rect, root.get(), 78, nullptr, false));
    EXPECT_TRUE(panel->IsTopLevel());
    RECT window;
    ::GetWindowRect(panel->m_hWnd, &window);
    RECT client;
    ::GetClientRect(panel->m_hWnd, &client);
    // The client area is measured because a top-level window may add a frame; its height follows
    // key size 5, not the 100 asked for.
    EXPECT_EQ(CKeyboardWnd::GetKeyboardHeight(5), client.bottom);
    panel->SendMessage(WM_CLOSE, 0, 0);
    // The default handling of WM_CLOSE would destroy the window. Here it survives, and the owner
    // gets its handle and decides.
    EXPECT_TRUE(::IsWindow(panel->m_hWnd));
    const auto closing = root->Take(UWM_POPUP_CLOSING);
    ASSERT_EQ(1U, closing.size());
    EXPECT_EQ(reinterpret_cast<LPARAM>(panel->m_hWnd), closing[0].lParam);
}

TEST_F(KeyboardWnd, Picture)
{
    CKeyboardWnd* p = Make(400);
    p->GetKeyboard()->PressKey(60);
    p->RedrawAll();
    root->RedrawAll();
    EXPECT_FALSE(tktest::SaveScreenshot(*root, L"keyboard_panel").empty());
    // The bar under the keyboard.
    const RECT& kb = p->GetKeyboardRect();
    // The panel sits at root's origin, so its coordinates serve for root too. Four pixels down is
    // inside the 9 pixel bar, which must have covered the host's colour.
    EXPECT_NE(tktest::Rgb(tktest::kHostColour), tktest::Probe(*root, kb.left + 5, kb.bottom + 4));
}
