// Pop-up menus through the replaceable tracker, the right-click notification with an
// OnNotify override, the parent-notify and set-cursor crackers, and mouse capture.
#include "MfcTestSupport.h"

#include <gtest/gtest.h>

using mfctest::CallLog;

namespace {

// Menus and notifications are tested here without a user: a tracker function takes the place of
// the system's menu loop, and most messages are sent to the windows by hand. The windows' handlers
// write what they receive to a CallLog, and the tests compare that log along with the values
// returned. The tracker belongs to no object and outlives a test unless it is put back, so tests
// that need one install it through ScopedTracker.
constexpr UINT kChildId = 41;

// Puts a tracker in place for one test and brings the previous one back.
class ScopedTracker
{
public:
    // Setting a tracker hands back the one it replaces; that one is kept here for the destructor
    // to reinstate.
    explicit ScopedTracker(AfxMenuTracker tracker) : m_previous(AfxSetMenuTracker(std::move(tracker))) {}
    ~ScopedTracker() { AfxSetMenuTracker(std::move(m_previous)); }
    // A copy would put the previous tracker back a second time, so copying is ruled out.
    ScopedTracker(const ScopedTracker&) = delete;
    ScopedTracker& operator=(const ScopedTracker&) = delete;

private:
    AfxMenuTracker m_previous;
};

// One menu item as the tracker sees it.
struct SeenItem
{
    std::string text;
    UINT id;
    UINT state;
};

// Looks items up by position, because an item that opens a submenu has no id to ask for. Submenus
// are not entered, and a text is cut at 63 characters.
std::vector<SeenItem> ReadMenu(HMENU menu)
{
    std::vector<SeenItem> items;
    const int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        char text[64] = {};
        ::GetMenuStringA(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        // For an item with a submenu, GetMenuState puts the submenu's item count in the high byte,
        // so states are to be tested with a flag mask and not compared whole.
        items.push_back(
            {text, ::GetMenuItemID(menu, i), ::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION)});
    }
    return items;
}

class CMenuOwner : public CWnd
{
public:
    CallLog log;

protected:
    // One handler serves the whole range, and the id it is given tells which item was chosen.
    afx_msg void OnChoice(UINT id) { log.Add("command " + std::to_string(id)); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMenuOwner, CWnd)
ON_COMMAND_RANGE(1, 99, OnChoice)
END_MESSAGE_MAP()

} // namespace

TEST(Menu, TrackerSeesTheBuiltMenuAndItsAnswerIsTheChoice)
{
    CMenuOwner owner;
    ASSERT_TRUE(mfctest::CreateTopLevel(owner));
    CMenu sub;
    ASSERT_TRUE(sub.CreatePopupMenu());
    sub.AppendMenu(MF_STRING, 10, TEXT("inner"));
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 1, TEXT("one"));
    menu.AppendMenu(MF_STRING | MF_GRAYED, 2, TEXT("two"));
    menu.AppendMenu(MF_STRING | MF_CHECKED, 3, TEXT("three"));
    // A menu destroys its submenus along with itself. Detach gives up the handle so that sub's
    // destructor does not destroy it as well.
    menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.Detach()), TEXT("more"));
    menu.SetMenuDefaultItem(3);
    EXPECT_EQ(4u, menu.GetMenuItemCount());

    CPoint at(5, 6);
    owner.ClientToScreen(&at);
    std::vector<SeenItem> seen;
    POINT seenAt{};
    HWND seenOwner = nullptr;
    UINT answer = 3;
    // The lambda holds references to the locals above. Being declared after them, the
    // ScopedTracker is destroyed first, so the tracker is gone before they are. It also reads
    // answer at each call, which lets the test change the choice later.
    ScopedTracker tracker([&](HMENU m, UINT flags, int x, int y, HWND o) -> UINT {
        seen = ReadMenu(m);
        seenAt = {x, y};
        seenOwner = o;
        // FALSE asks for the default item's id, which is 3 for "three" at position 2. GetSubMenu
        // below counts positions, where 3 is "more".
        EXPECT_EQ(3u, ::GetMenuDefaultItem(m, FALSE, 0));
        EXPECT_NE(nullptr, ::GetSubMenu(m, 3));
        return answer;
    });
    EXPECT_EQ(3, menu.TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, &owner));
    ASSERT_EQ(4u, seen.size());
    EXPECT_EQ("one", seen[0].text);
    EXPECT_EQ(1u, seen[0].id);
    EXPECT_NE(0u, seen[1].state & MF_GRAYED);
    EXPECT_NE(0u, seen[2].state & MF_CHECKED);
    EXPECT_EQ(0u, seen[0].state & (MF_GRAYED | MF_CHECKED));
    EXPECT_EQ("more", seen[3].text);
    EXPECT_EQ(static_cast<UINT>(-1), seen[3].id); // a pop-up item has no id
    EXPECT_EQ(at.x, seenAt.x);
    EXPECT_EQ(at.y, seenAt.y);
    EXPECT_EQ(owner.m_hWnd, seenOwner);

    // Dismissed: 0, and nothing reaches the owner.
    answer = 0;
    EXPECT_EQ(0, menu.TrackPopupMenu(TPM_RETURNCMD, at.x, at.y, &owner));
    // Delivers whatever may be waiting in the queue, so that an empty log really means no command
    // was sent.
    mfctest::Pump();
    EXPECT_TRUE(owner.log.calls.empty());
}

TEST(Menu, WithoutReturnCommandTheChoiceReachesTheOwnerAsACommand)
{
    CMenuOwner owner;
    ASSERT_TRUE(mfctest::CreateTopLevel(owner));
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 7, TEXT("seven"));
    ScopedTracker tracker([](HMENU, UINT, int, int, HWND) -> UINT { return 7; });
    // Without TPM_RETURNCMD the result only tells success; the choice itself arrives as a command,
    // seen in the log once messages are pumped.
    EXPECT_TRUE(menu.TrackPopupMenu(TPM_LEFTALIGN, 0, 0, &owner));
    mfctest::Pump();
    EXPECT_EQ((std::vector<std::string>{"command 7"}), owner.log.calls);
}

TEST(Menu, DetachKeepsTheMenuAndTheOwnerDestroysItOtherwise)
{
    HMENU kept = nullptr;
    HMENU destroyed = nullptr;
    {
        CMenu a;
        CMenu b;
        ASSERT_TRUE(a.CreatePopupMenu());
        ASSERT_TRUE(b.CreatePopupMenu());
        // The refusal protects the handle already held, which would otherwise be lost without
        // being destroyed.
        EXPECT_FALSE(a.CreatePopupMenu()); // one handle per object
        kept = a.Detach();
        destroyed = b.m_hMenu;
        EXPECT_EQ(nullptr, a.m_hMenu);
        EXPECT_FALSE(a.DestroyMenu());
    }
    // Both objects have gone out of scope here: a had given its handle away, while b still owned
    // its menu and destroyed it.
    EXPECT_TRUE(::IsMenu(kept));
    EXPECT_FALSE(::IsMenu(destroyed));
    CMenu c;
    // Attach makes c the owner, so the detached menu is destroyed after all and does not outlive
    // the test.
    EXPECT_TRUE(c.Attach(kept));
    EXPECT_TRUE(c.DestroyMenu());
    EXPECT_FALSE(::IsMenu(kept));
}

TEST(Menu, ReplacingTheTrackerAnswersThePreviousOne)
{
    AfxMenuTracker first = [](HMENU, UINT, int, int, HWND) -> UINT { return 1; };
    AfxMenuTracker before = AfxSetMenuTracker(first);
    // This holds only if no earlier test left its tracker in place.
    EXPECT_FALSE(before); // the system's menu by default
    AfxMenuTracker back = AfxSetMenuTracker(nullptr);
    ASSERT_TRUE(back);
    // The answer 1 identifies the returned tracker as first.
    EXPECT_EQ(1u, back(nullptr, 0, 0, 0, nullptr));
}

namespace {

// Takes right clicks of its child through the map; the override sees every
// notification first and counts them.
class CNotifyParent : public CWnd
{
public:
    CallLog log;
    bool swallow = false;

    // Returning TRUE with a result set ends the handling before the map is searched. Otherwise the
    // base class does the lookup, and its answer and result are passed on.
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        log.Add("override " + std::to_string(header->idFrom));
        if (swallow) {
            *result = 9;
            return TRUE;
        }
        return CWnd::OnNotify(wParam, lParam, result);
    }

protected:
    afx_msg void OnChildRClick(NMHDR* header, LRESULT* result)
    {
        log.Add("rclick " + std::to_string(header->idFrom));
        *result = 1;
    }
    // For a click, lParam holds a point; for a child's creation or destruction it holds the
    // child's window handle, so only the click is unpacked as coordinates.
    afx_msg void OnParentNotify(UINT message, LPARAM lParam)
    {
        if (message == WM_LBUTTONDOWN) {
            const CPoint at(lParam);
            log.Add("parent-notify click " + std::to_string(at.x) + "," + std::to_string(at.y));
        } else {
            log.Add("parent-notify " + std::to_string(message));
        }
    }
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message)
    {
        log.Add("cursor " + std::to_string(wnd != nullptr ? wnd->GetDlgCtrlID() : -1) + " " +
                std::to_string(hitTest) + " " + std::to_string(message));
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CNotifyParent, CWnd)
ON_NOTIFY(NM_RCLICK, kChildId, OnChildRClick)
ON_WM_PARENTNOTIFY()
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

LRESULT SendRClick(const CWnd& parent, HWND from, UINT_PTR id)
{
    // The header can live on the stack because SendMessage returns only after the handlers have
    // finished with it.
    NMHDR header{from, id, static_cast<UINT>(NM_RCLICK)};
    return parent.SendMessage(WM_NOTIFY, id, reinterpret_cast<LPARAM>(&header));
}

} // namespace

TEST(Notify, RightClickReachesTheMapThroughTheOverride)
{
    CNotifyParent parent;
    ASSERT_TRUE(mfctest::CreateTopLevel(parent));
    CWnd child;
    ASSERT_TRUE(child.Create(nullptr, TEXT(""), WS_VISIBLE, CRect(0, 0, 20, 20), &parent, kChildId));
    // Creating the child has already notified the parent, so those entries are dropped.
    parent.log.calls.clear();

    EXPECT_EQ(1, SendRClick(parent, child, kChildId));
    EXPECT_EQ(0, SendRClick(parent, child, kChildId + 1)); // no entry for that id
    parent.swallow = true;
    EXPECT_EQ(9, SendRClick(parent, child, kChildId));
    // The id 42 passes the override but finds no map entry, and the last click is swallowed before
    // the map, so "rclick 41" appears once for three notifications.
    EXPECT_EQ((std::vector<std::string>{"override 41", "rclick 41", "override 42", "override 41"}),
              parent.log.calls);
}

TEST(Crackers, ParentNotifyAndSetCursorUnpackAsTheHandlersExpect)
{
    CNotifyParent parent;
    ASSERT_TRUE(mfctest::CreateTopLevel(parent));
    parent.log.calls.clear();
    CWnd child;
    // A real child's creation and a click on it reach the parent through the system.
    ASSERT_TRUE(child.Create(nullptr, TEXT(""), WS_VISIBLE, CRect(10, 20, 50, 60), &parent, kChildId));
    ASSERT_FALSE(parent.log.calls.empty());
    EXPECT_EQ("parent-notify " + std::to_string(WM_CREATE), parent.log.calls.front());
    parent.log.calls.clear();
    // The click's point is in the parent's client coordinates.
    parent.SendMessage(WM_PARENTNOTIFY, MAKEWPARAM(WM_LBUTTONDOWN, 0), MAKELPARAM(15, 25));
    // The window handle in wParam comes back as the child object, whose control id is 41. The low
    // word of lParam is the hit test and the high word the mouse message.
    EXPECT_EQ(1, parent.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(child.m_hWnd),
                                    MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
    EXPECT_EQ((std::vector<std::string>{"parent-notify click 15,25", "cursor 41 " + std::to_string(HTCLIENT) +
                                                                         " " + std::to_string(WM_MOUSEMOVE)}),
              parent.log.calls);
}

TEST(Capture, WindowTakesAndReleasesTheMouse)
{
    CWnd wnd;
    ASSERT_TRUE(mfctest::CreateTopLevel(wnd));
    wnd.SetCapture();
    // The answer has to be the very object that took the capture, not another wrapper around the
    // same handle.
    EXPECT_EQ(&wnd, CWnd::GetCapture());
    EXPECT_TRUE(CWnd::ReleaseCapture());
    EXPECT_EQ(nullptr, CWnd::GetCapture());
}
