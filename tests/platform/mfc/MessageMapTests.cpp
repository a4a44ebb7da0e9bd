// Message maps: handlers found by message, derived maps before base maps, default
// handling for what no map names, and the unpacking of each message's parameters.
#include "MfcTestSupport.h"

#include <gtest/gtest.h>

using mfctest::CallLog;

namespace {

// Messages are sent to real windows whose handlers log their name or their unpacked arguments, and
// the tests compare the log and the returned result. A base and a derived window share one message
// and have one each to themselves, which shows the order in which their maps are searched; a third
// window covers the unpacking. SendMessage returns after the handler has run, so the log can be
// read at once. Creating a window sends messages too, so tests that compare the whole log of the
// third window clear it first.
constexpr UINT kBaseOnly = WM_APP + 1;
constexpr UINT kBoth = WM_APP + 2;
constexpr UINT kDerivedOnly = WM_APP + 3;

class CBaseTestWnd : public CWnd
{
public:
    CallLog log;

protected:
    afx_msg LRESULT OnBaseOnly(WPARAM wParam, LPARAM lParam)
    {
        log.Add("base-only");
        // Adding 100 shows that wParam went in and the result came out: sending 5 answers 105.
        return static_cast<LRESULT>(wParam + 100);
    }
    afx_msg LRESULT OnBoth(WPARAM wParam, LPARAM lParam)
    {
        log.Add("base-both");
        // The base answers 1 and the derived class 2, so the result alone tells which handler the
        // map picked.
        return 1;
    }
    afx_msg void OnLButtonDown(UINT flags, CPoint point)
    {
        log.Add("base-down " + std::to_string(point.x) + "," + std::to_string(point.y));
    }
    DECLARE_MESSAGE_MAP()
};

// The second argument names the class whose map is searched when this one has no entry.
BEGIN_MESSAGE_MAP(CBaseTestWnd, CWnd)
ON_MESSAGE(kBaseOnly, OnBaseOnly)
ON_MESSAGE(kBoth, OnBoth)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

class CDerivedTestWnd : public CBaseTestWnd
{
public:
    bool callBase = false;

protected:
    afx_msg LRESULT OnBoth(WPARAM wParam, LPARAM lParam)
    {
        log.Add("derived-both");
        // The base handler is called for its log entry only; its 1 is dropped, and the sender gets
        // 2 either way.
        if (callBase)
            CBaseTestWnd::OnBoth(wParam, lParam);
        return 2;
    }
    afx_msg LRESULT OnDerivedOnly(WPARAM wParam, LPARAM lParam)
    {
        log.Add("derived-only");
        return 3;
    }
    DECLARE_MESSAGE_MAP()
};

// kBoth is listed here as well, so the search ends before it gets to the base's entry. kBaseOnly
// and the left button are not listed and fall through to the base map.
BEGIN_MESSAGE_MAP(CDerivedTestWnd, CBaseTestWnd)
ON_MESSAGE(kBoth, OnBoth)
ON_MESSAGE(kDerivedOnly, OnDerivedOnly)
END_MESSAGE_MAP()

// Records the unpacked arguments of the cracked window messages.
class CCrackTestWnd : public CWnd
{
public:
    CallLog log;
    int created = 0;
    bool wheelResult = true;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT create)
    {
        // Counts the calls, so that a creation message delivered twice would show.
        ++created;
        // The name is appended as a C string, so a window of this class must be created with one.
        log.Add(std::string("create ") + create->lpszName);
        // The result decides whether the window comes into being: -1 would make its creation fail.
        return CWnd::OnCreate(create);
    }
    afx_msg void OnSize(UINT type, int cx, int cy)
    {
        log.Add("size " + std::to_string(cx) + "x" + std::to_string(cy));
    }
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point)
    {
        log.Add("dblclk " + std::to_string(flags) + " " + std::to_string(point.x) + "," +
                std::to_string(point.y));
    }
    afx_msg void OnMouseMove(UINT flags, CPoint point)
    {
        log.Add("move " + std::to_string(point.x) + "," + std::to_string(point.y));
    }
    // The delta is a signed short, so turning the wheel towards the user stays negative. The point
    // is in screen coordinates, unlike that of the other mouse messages.
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point)
    {
        log.Add("wheel " + std::to_string(flags) + " " + std::to_string(delta) + " " +
                std::to_string(point.x) + "," + std::to_string(point.y));
        return wheelResult;
    }
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags)
    {
        log.Add("key " + std::to_string(key) + " " + std::to_string(repeat) + " " + std::to_string(flags));
    }
    afx_msg void OnTimer(UINT_PTR id) { log.Add("timer " + std::to_string(id)); }
    // Logs nothing; the test checks the returned value instead.
    afx_msg UINT OnGetDlgCode() { return DLGC_WANTALLKEYS; }
    afx_msg void OnMouseLeave() { log.Add("leave"); }
    afx_msg BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data)
    {
        log.Add("copy " + std::to_string(data->dwData) + " " + std::to_string(data->cbData) +
                (sender == nullptr ? " nobody" : ""));
        return TRUE;
    }
    afx_msg LRESULT OnRange(WPARAM wParam, LPARAM lParam)
    {
        // The handler's parameters do not include the message number, so it is taken from the
        // message being handled. Less WM_APP, it gives 10 to 12 for the mapped range.
        log.Add("range " + std::to_string(GetCurrentMessage()->message - WM_APP));
        return 5;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CCrackTestWnd, CWnd)
ON_WM_COPYDATA()
ON_MESSAGE_RANGE(WM_APP + 10, WM_APP + 12, OnRange)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_LBUTTONDBLCLK()
ON_WM_MOUSEMOVE()
ON_WM_MOUSEWHEEL()
ON_WM_KEYDOWN()
ON_WM_TIMER()
ON_WM_GETDLGCODE()
ON_WM_MOUSELEAVE()
END_MESSAGE_MAP()

} // namespace

TEST(MessageMap, BaseHandlersRunForMessagesTheDerivedMapDoesNotName)
{
    CDerivedTestWnd wnd;
    ASSERT_TRUE(mfctest::CreateTopLevel(wnd));
    EXPECT_EQ(105, wnd.SendMessage(kBaseOnly, 5, 0));
    EXPECT_EQ(3, wnd.SendMessage(kDerivedOnly));
    // The derived map has no entry for this message, so the base's cracked handler runs, with x
    // from the low word and y from the high word.
    wnd.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(7, 9));
    EXPECT_EQ((std::vector<std::string>{"base-only", "derived-only", "base-down 7,9"}), wnd.log.calls);
}

TEST(MessageMap, DerivedHandlerRunsInsteadOfTheBasesAndMayCallIt)
{
    CDerivedTestWnd wnd;
    ASSERT_TRUE(mfctest::CreateTopLevel(wnd));
    EXPECT_EQ(2, wnd.SendMessage(kBoth));
    EXPECT_EQ((std::vector<std::string>{"derived-both"}), wnd.log.calls);
    wnd.callBase = true;
    wnd.log.calls.clear();
    EXPECT_EQ(2, wnd.SendMessage(kBoth));
    EXPECT_EQ((std::vector<std::string>{"derived-both", "base-both"}), wnd.log.calls);
}

TEST(MessageMap, BaseClassObjectDoesNotSeeTheDerivedEntries)
{
    CBaseTestWnd wnd;
    ASSERT_TRUE(mfctest::CreateTopLevel(wnd));
    // The window procedure's default answer to an application message it does not know is 0.
    EXPECT_EQ(0, wnd.SendMessage(kDerivedOnly)); // default handling
    EXPECT_EQ(1, wnd.SendMessage(kBoth));
    EXPECT_EQ((std::vector<std::string>{"base-both"}), wnd.log.calls);
}

TEST(MessageMap, UnmappedMessagesGetTheDefaultProcedure)
{
    CDerivedTestWnd wnd;
    ASSERT_TRUE(mfctest::CreateTopLevel(wnd));
    wnd.SetWindowText(TEXT("caption"));
    char text[32] = {};
    // The result is the number of characters copied, without the terminator: 7 for "caption".
    EXPECT_EQ(7, wnd.GetWindowText(text, 32));
    EXPECT_STREQ("caption", text);
}

TEST(MessageMap, CreationMessagesReachTheObjectBeingCreated)
{
    CCrackTestWnd wnd;
    // WM_CREATE is sent before CreateEx returns, so the handle must be tied to the object during
    // the call for its map to be used.
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, TEXT("named"), WS_POPUP, 0, 0, 40, 30, nullptr, nullptr));
    EXPECT_EQ(1, wnd.created);
    ASSERT_FALSE(wnd.log.calls.empty());
    EXPECT_EQ("create named", wnd.log.calls.front());
    EXPECT_EQ(&wnd, CWnd::FromHandlePermanent(wnd.m_hWnd));
}

TEST(MessageMap, ParametersAreUnpackedForEachHandler)
{
    CCrackTestWnd wnd;
    ASSERT_TRUE(mfctest::CreateTopLevel(wnd));
    wnd.log.calls.clear();
    struct Case
    {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT result;
        std::string logged;
    };
    // Each row gives a message, its raw parameters, the expected result and the expected log line.
    // For the key, the low word 2 is the repeat count and the high word 0x4B becomes the flags,
    // 75. Rows 10 and 12 are the two ends of the mapped range, both of which belong to it.
    const Case cases[] = {
        {WM_SIZE, SIZE_RESTORED, MAKELPARAM(120, 45), 0, "size 120x45"},
        {WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(3, 4), 0, "dblclk 1 3,4"},
        // Client coordinates are signed: a point left of or above the window is negative.
        {WM_MOUSEMOVE, 0, MAKELPARAM(-5, -6), 0, "move -5,-6"},
        {WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, static_cast<WORD>(-120)), MAKELPARAM(300, 200), 1,
         "wheel 4 -120 300,200"},
        {WM_KEYDOWN, VK_LEFT, MAKELPARAM(2, 0x4B), 0, "key 37 2 75"},
        {WM_TIMER, 1001, 0, 0, "timer 1001"},
        {WM_MOUSELEAVE, 0, 0, 0, "leave"},
        {WM_APP + 10, 0, 0, 5, "range 10"},
        {WM_APP + 12, 0, 0, 5, "range 12"},
    };
    for (const Case& c : cases) {
        wnd.log.calls.clear();
        EXPECT_EQ(c.result, wnd.SendMessage(c.message, c.wParam, c.lParam)) << c.logged;
        // Comparing the whole log also proves that the message ran one handler, once.
        EXPECT_EQ((std::vector<std::string>{c.logged}), wnd.log.calls);
    }
    EXPECT_EQ(DLGC_WANTALLKEYS, wnd.SendMessage(WM_GETDLGCODE));

    // Just outside the range is not the range handler's.
    wnd.log.calls.clear();
    wnd.SendMessage(WM_APP + 13);
    wnd.SendMessage(WM_APP + 9);
    EXPECT_TRUE(wnd.log.calls.empty());

    char bytes[12] = {};
    // 0xA711 is logged in decimal as 42769, and the size as 12. The message is sent with wParam 0,
    // so there is no sending window and the handler gets a null sender.
    COPYDATASTRUCT data{0xA711, sizeof(bytes), bytes};
    wnd.log.calls.clear();
    EXPECT_EQ(1, wnd.SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)));
    EXPECT_EQ((std::vector<std::string>{"copy 42769 12 nobody"}), wnd.log.calls);
}

TEST(MessageMap, DefaultChildClassDeliversDoubleClicks)
{
    CWnd parent;
    ASSERT_TRUE(mfctest::CreateTopLevel(parent));
    CCrackTestWnd child;
    ASSERT_TRUE(child.Create(nullptr, TEXT("child"), WS_VISIBLE, CRect(0, 0, 50, 50), &parent, 77));
    const auto style = static_cast<UINT>(::GetClassLongPtr(child.m_hWnd, GCL_STYLE));
    // Without this class style the system would send a second WM_LBUTTONDOWN in place of the
    // double-click message.
    EXPECT_EQ(static_cast<UINT>(CS_DBLCLKS), style & CS_DBLCLKS);
    EXPECT_EQ(static_cast<UINT>(CS_HREDRAW | CS_VREDRAW), style & (CS_HREDRAW | CS_VREDRAW));
    EXPECT_EQ(77, child.GetDlgCtrlID());
    EXPECT_EQ(&parent, child.GetParent());
    // The caller passed only WS_VISIBLE, so Create itself must have added WS_CHILD.
    EXPECT_EQ(static_cast<DWORD>(WS_CHILD), child.GetStyle() & WS_CHILD);
}
