// Window placement and state helpers of CWnd: centring, the modal state, layered
// attributes and caption flashing.
#include "MfcTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(WindowPlacement, ChildIsCentredInItsParentAndPopupOverItsOwner)
{
    CWnd parent;
    ASSERT_TRUE(mfctest::CreateTopLevel(parent, 400, 300));
    parent.ShowWindow(SW_SHOWNA);
    CWnd child;
    ASSERT_TRUE(child.Create(nullptr, TEXT("child"), WS_VISIBLE, CRect(0, 0, 100, 60), &parent, 5));
    child.CenterWindow();
    CRect client;
    parent.GetClientRect(&client);
    CRect placed;
    child.GetWindowRect(&placed);
    parent.ScreenToClient(&placed);
    // The parent's whole window is the reference, so the child sits within a frame's
    // width of the client centre.
    EXPECT_LE(std::abs(client.Width() / 2 - (placed.left + 50)), 12);
    EXPECT_LE(std::abs(client.Height() / 2 - (placed.top + 30)), 24);
    EXPECT_EQ(100, placed.Width());

    CWnd popup;
    ASSERT_TRUE(popup.CreateEx(0, nullptr, TEXT("popup"), WS_POPUP, 0, 0, 80, 40, parent.m_hWnd, nullptr));
    popup.CenterWindow();
    CRect owner;
    parent.GetWindowRect(&owner);
    CRect at;
    popup.GetWindowRect(&at);
    EXPECT_EQ(owner.left + (owner.Width() - 80) / 2, at.left);
    EXPECT_EQ(owner.top + (owner.Height() - 40) / 2, at.top);
}

// A popup larger than its owner, which sits at the screen's corner, is kept on the work
// area: centring alone would put its caption above and left of the screen.
TEST(WindowPlacement, APopupCentredOverASmallOwnerAtTheCornerStaysOnTheWorkArea)
{
    CWnd owner;
    ASSERT_TRUE(
        owner.CreateEx(0, nullptr, TEXT("owner"), WS_POPUP | WS_VISIBLE, 0, 0, 120, 90, nullptr, nullptr));
    CWnd popup;
    ASSERT_TRUE(popup.CreateEx(0, nullptr, TEXT("popup"), WS_POPUP, 0, 0, 500, 400, owner.m_hWnd, nullptr));
    popup.CenterWindow();
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(::GetMonitorInfo(::MonitorFromWindow(owner.m_hWnd, MONITOR_DEFAULTTOPRIMARY), &info));
    CRect at;
    popup.GetWindowRect(&at);
    EXPECT_EQ(info.rcWork.left, at.left);
    EXPECT_EQ(info.rcWork.top, at.top);
    EXPECT_EQ(500, at.Width());
}

TEST(WindowPlacement, ModalStateDisablesAndEnablesTheWindow)
{
    CWnd wnd;
    ASSERT_TRUE(mfctest::CreateTopLevel(wnd));
    wnd.BeginModalState();
    EXPECT_FALSE(wnd.IsWindowEnabled());
    wnd.EndModalState();
    EXPECT_TRUE(wnd.IsWindowEnabled());
}

TEST(WindowPlacement, LayeredAttributesAreKeptAndFlashingAnswers)
{
    CWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(WS_EX_LAYERED | WS_EX_TOPMOST, nullptr, TEXT("layered"), WS_POPUP, 10, 10, 180,
                             40, nullptr, nullptr));
    ASSERT_TRUE(wnd.SetLayeredWindowAttributes(RGB(255, 255, 255), 196, LWA_ALPHA | LWA_COLORKEY));
    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(::GetLayeredWindowAttributes(wnd.m_hWnd, &key, &alpha, &flags));
    EXPECT_EQ(RGB(255, 255, 255), key);
    EXPECT_EQ(196, alpha);
    EXPECT_EQ(static_cast<DWORD>(LWA_ALPHA | LWA_COLORKEY), flags);
    // The answer is the caption's state before the call; any answer will do, the call
    // must only not fail on a window without a caption.
    wnd.FlashWindowEx(FLASHW_CAPTION, 2, 100);
}
