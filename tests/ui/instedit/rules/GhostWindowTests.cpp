// The drag window of the key map editor: a layered, topmost pop-up that follows the
// cursor with its bottom-right corner and shows at most 63 characters.
#include <gtest/gtest.h>

#include "tests/ui/instedit/rules/RuleDialogSupport.h"
#include "ui/instedit/rules/GhostWindow.h"
#include "ui/instedit/rules/KeymapEdit.h"

#include <string>

TEST(GhostWindowTest, FollowsTheCursorOnTopAndShowsTheDragText)
{
    // A dark window beneath, as the editor's panel is.
    CWnd below;
    ASSERT_TRUE(
        below.CreateEx(0, AfxRegisterWndClass(0, nullptr, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH))),
                       "below", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr));
    below.UpdateWindow();
    CGhostWindow ghost;
    ASSERT_TRUE(ghost.CreateGhost());
    EXPECT_NE(ghost.GetExStyle() & WS_EX_LAYERED, 0u);
    EXPECT_NE(ghost.GetExStyle() & WS_EX_TOOLWINDOW, 0u);
    EXPECT_FALSE(ghost.IsWindowVisible());

    ghost.SetText(std::string(100, 'x').c_str());
    EXPECT_EQ(ghost.GetText().size(), 63u);
    KeymapEdit::Selection selection{};
    selection[60] = selection[62] = selection[64] = 1;
    ghost.SetText(KeymapEdit::GhostText(selection, 60, 72, 3).c_str());
    ghost.MoveTo({260, 200});
    ghost.ShowTopmost();
    CRect at;
    ghost.GetWindowRect(&at);
    EXPECT_EQ(at, CRect(160, 175, 260, 200));
    EXPECT_TRUE(ghost.IsWindowVisible());
    EXPECT_NE(ghost.GetExStyle() & WS_EX_TOPMOST, 0u);
    EXPECT_NE(::GetActiveWindow(), ghost.m_hWnd) << "the drag window never takes the focus";

    BYTE alpha = 0;
    DWORD flags = 0;
    COLORREF key = 0;
    ASSERT_TRUE(::GetLayeredWindowAttributes(ghost.m_hWnd, &key, &alpha, &flags));
    EXPECT_EQ(alpha, CGhostWindow::kAlpha);
    EXPECT_EQ(flags, static_cast<DWORD>(LWA_COLORKEY | LWA_ALPHA));

    // What the screen shows, once it shows what the ghost drew (the reads wait for it):
    // the ghost is drawn (not the black beneath it, not left white) and carries dark text.
    EXPECT_TRUE(ruletest::SaveWindowPicture(ghost.m_hWnd, "ghost_window"));
    const COLORREF corner = ruletest::ScreenPixel(ghost.m_hWnd, 2, 22);
    EXPECT_NE(corner, RGB(0, 0, 0));
    EXPECT_GT(ruletest::GhostTextPixels(ghost.m_hWnd), 20) << "the text is drawn";
    ghost.Hide();
    EXPECT_FALSE(ghost.IsWindowVisible());
    ghost.DestroyWindow();
    below.DestroyWindow();
}
