// The system's own pop-up menus under the real menu loop (no tracker), for the two
// things the rack and the toolbar rely on: item ids wider than 16 bits come back whole
// from TPM_RETURNCMD, and a second menu can be tracked while one is open (TPM_RECURSE),
// started from a right button released on an item of the open menu (WM_MENURBUTTONUP).
//
// The menus are driven as a user does: keys posted to the thread while the menu loop
// idles, and a right click through the input queue at an item's place.
#include "MfcTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs `step` each time the menu loop goes idle (WM_ENTERIDLE to the owner), the way a
// user acts on a menu that is up.
class CIdleDriver : public CWnd
{
public:
    std::function<void(HMENU open)> step;
    HMENU rbuttonMenu = nullptr;
    UINT rbuttonPos = 0;
    int rbuttonUps = 0;
    std::function<void(UINT pos, HMENU menu)> onRButtonUp;
    static constexpr UINT_PTR kWatchdog = 77;
    bool timedOut = false;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // A watchdog: a menu nobody closes ends here instead of hanging the test.
        if (message == WM_TIMER && wParam == kWatchdog) {
            KillTimer(kWatchdog);
            timedOut = true;
            ::EndMenu();
            return 0;
        }
        if (message == WM_ENTERIDLE && wParam == MSGF_MENU && step) {
            auto run = std::move(step);
            step = nullptr;
            run(nullptr);
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    afx_msg void OnMenuRButtonUp(UINT pos, CMenu* menu)
    {
        ++rbuttonUps;
        rbuttonPos = pos;
        rbuttonMenu = menu != nullptr ? menu->GetSafeHmenu() : nullptr;
        if (onRButtonUp)
            onRButtonUp(pos, rbuttonMenu);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CIdleDriver, CWnd)
ON_WM_MENURBUTTONUP()
END_MESSAGE_MAP()

void PostKey(HWND wnd, UINT key)
{
    ::PostMessage(wnd, WM_KEYDOWN, key, 1);
    ::PostMessage(wnd, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
}

// Presses and releases the right button at a screen point through the input queue.
void RightClickAt(POINT at)
{
    ::SetCursorPos(at.x, at.y);
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
    ::SendInput(2, inputs, sizeof(INPUT));
}

} // namespace

TEST(MenuTracking, IdsWiderThanSixteenBitsComeBackWholeWithReturnCommand)
{
    CIdleDriver owner;
    ASSERT_TRUE(mfctest::CreateTopLevel(owner));
    owner.ShowWindow(SW_SHOW);
    ::SetForegroundWindow(owner.m_hWnd);
    // The strip's effect menus pack (bank, preset) into the upper bytes of an item id.
    const UINT kIds[] = {0xFFFF0003u, 0x02FF0004u, 0x05070003u};
    for (UINT wanted : kIds) {
        CMenu menu;
        ASSERT_TRUE(menu.CreatePopupMenu());
        menu.AppendMenu(MF_STRING, 0x00010001u, TEXT("first"));
        menu.AppendMenu(MF_STRING, wanted, TEXT("wide"));
        EXPECT_EQ(wanted, menu.GetMenuItemID(1));
        // Down twice (the first selects the first item), then Enter.
        owner.step = [&](HMENU) {
            PostKey(owner.m_hWnd, VK_DOWN);
            PostKey(owner.m_hWnd, VK_DOWN);
            PostKey(owner.m_hWnd, VK_RETURN);
        };
        CPoint at(10, 10);
        owner.ClientToScreen(&at);
        const BOOL chosen = menu.TrackPopupMenu(TPM_RETURNCMD | TPM_LEFTALIGN, at.x, at.y, &owner);
        EXPECT_EQ(wanted, static_cast<UINT>(chosen)) << std::hex << wanted;
    }
}

// Without TPM_RIGHTBUTTON a right click on an item must not choose it: the toolbar's
// preset menu takes right clicks for its "Delete" menu. Whether the release is reported
// with WM_MENURBUTTONUP is recorded, not required: this Wine does not report it, so the
// toolbar's handler is tested with the message sent by hand.
TEST(MenuTracking, ARightClickDoesNotChooseWithoutTheRightButtonFlag)
{
    CIdleDriver owner;
    ASSERT_TRUE(mfctest::CreateTopLevel(owner, 400, 300));
    owner.ShowWindow(SW_SHOW);
    ::SetForegroundWindow(owner.m_hWnd);
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 16013, TEXT("user preset 0"));
    menu.AppendMenu(MF_STRING, 16014, TEXT("user preset 1"));
    CPoint at(20, 20);
    owner.ClientToScreen(&at);
    owner.step = [&](HMENU) {
        RECT item{};
        ASSERT_TRUE(::GetMenuItemRect(nullptr, menu.m_hMenu, 1, &item));
        RightClickAt({(item.left + item.right) / 2, (item.top + item.bottom) / 2});
    };
    owner.onRButtonUp = [&](UINT, HMENU) { ::EndMenu(); };
    owner.SetTimer(CIdleDriver::kWatchdog, 1500, nullptr);
    const BOOL outer = menu.TrackPopupMenu(TPM_RETURNCMD, at.x, at.y, &owner);
    EXPECT_EQ(0, outer);
    ::testing::Test::RecordProperty("menurbuttonup_reported", owner.rbuttonUps);
    if (owner.rbuttonUps != 0) {
        EXPECT_EQ(1u, owner.rbuttonPos);
        EXPECT_EQ(menu.m_hMenu, owner.rbuttonMenu);
    }
}

TEST(MenuTracking, ASecondMenuCanBeTrackedWhileOneIsOpen)
{
    CIdleDriver owner;
    ASSERT_TRUE(mfctest::CreateTopLevel(owner, 400, 300));
    owner.ShowWindow(SW_SHOW);
    ::SetForegroundWindow(owner.m_hWnd);
    owner.SetTimer(CIdleDriver::kWatchdog, 3000, nullptr);
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 16013, TEXT("user preset 0"));
    CPoint at(20, 20);
    owner.ClientToScreen(&at);
    UINT nested = 0;
    BOOL nestedTracked = FALSE;
    owner.step = [&](HMENU) {
        CMenu del;
        ASSERT_TRUE(del.CreatePopupMenu());
        del.AppendMenu(MF_STRING, 1, TEXT("Delete"));
        owner.step = [&](HMENU) {
            PostKey(owner.m_hWnd, VK_DOWN);
            PostKey(owner.m_hWnd, VK_RETURN);
        };
        nested =
            static_cast<UINT>(del.TrackPopupMenu(TPM_RETURNCMD | TPM_RECURSE, at.x + 30, at.y + 30, &owner));
        nestedTracked = TRUE;
        ::EndMenu();
    };
    const BOOL outer = menu.TrackPopupMenu(TPM_RETURNCMD, at.x, at.y, &owner);
    EXPECT_FALSE(owner.timedOut);
    EXPECT_TRUE(nestedTracked);
    EXPECT_EQ(1u, nested);
    EXPECT_EQ(0, outer);
}
