// WM_HSCROLL/WM_VSCROLL hand the handler the scroll-bar object that sent them.
#include "MfcTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Records the arguments of the last scroll message, so a test can send WM_VSCROLL or WM_HSCROLL
// directly and see which handler ran and with what.
class CScrollLogWnd : public CWnd
{
public:
    // Neither null nor a real object, so an untouched field cannot pass for either result.
    CScrollBar* bar = reinterpret_cast<CScrollBar*>(1);
    UINT code = 0xFFFF;
    UINT pos = 0;
    bool vertical = false;

protected:
    afx_msg void OnHScroll(UINT c, UINT p, CScrollBar* b) { code = c, pos = p, bar = b, vertical = false; }
    afx_msg void OnVScroll(UINT c, UINT p, CScrollBar* b) { code = c, pos = p, bar = b, vertical = true; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CScrollLogWnd, CWnd)
ON_WM_HSCROLL()
ON_WM_VSCROLL()
END_MESSAGE_MAP()

} // namespace

TEST(ScrollMessages, HandlerReceivesCodePositionAndBar)
{
    CScrollLogWnd wnd;
    ASSERT_TRUE(mfctest::CreateTopLevel(wnd));
    CScrollBar bar;
    ASSERT_TRUE(bar.Create(SBS_VERT | WS_VISIBLE, CRect(0, 0, 16, 100), &wnd, 59905));
    // The code travels in the low word and the position in the high word: 5 and 33 make 0x210005.
    wnd.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 33), reinterpret_cast<LPARAM>(bar.m_hWnd));
    EXPECT_TRUE(wnd.vertical);
    EXPECT_EQ(static_cast<UINT>(SB_THUMBTRACK), wnd.code);
    EXPECT_EQ(33u, wnd.pos);
    EXPECT_EQ(&bar, wnd.bar);
    // The window's own scroll bars send no handle.
    wnd.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
    // The earlier message left true and &bar behind, so false and null prove that the horizontal
    // handler ran.
    EXPECT_FALSE(wnd.vertical);
    EXPECT_EQ(static_cast<UINT>(SB_LINEDOWN), wnd.code);
    EXPECT_EQ(nullptr, wnd.bar);
}
