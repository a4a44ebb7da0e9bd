// The permanent window map: objects found from handles, joined at creation, let go on
// the window's last message; temporary wrappers for windows nobody owns.
#include "MfcTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Deletes itself after its window is gone, as modeless windows do.
class CSelfDeletingWnd : public CWnd
{
public:
    explicit CSelfDeletingWnd(int* deleted) : m_deleted(deleted) {}
    ~CSelfDeletingWnd() override { ++*m_deleted; }

protected:
    void PostNcDestroy() override { delete this; }

private:
    int* m_deleted;
};

class CDestroyLogWnd : public CWnd
{
public:
    int destroyed = 0;
    int postNcDestroy = 0;

protected:
    afx_msg void OnDestroy()
    {
        ++destroyed;
        CWnd::OnDestroy();
    }
    void PostNcDestroy() override { ++postNcDestroy; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDestroyLogWnd, CWnd)
ON_WM_DESTROY()
END_MESSAGE_MAP()

// A window of a system class made without the layer.
HWND CreateForeignWindow()
{
    return ::CreateWindowEx(0, TEXT("STATIC"), TEXT("x"), WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                            nullptr);
}

} // namespace

TEST(WindowMap, CreatedWindowIsFoundAndLetGoOnDestroy)
{
    CDestroyLogWnd wnd;
    ASSERT_TRUE(mfctest::CreateTopLevel(wnd));
    HWND hwnd = wnd.m_hWnd;
    EXPECT_EQ(&wnd, CWnd::FromHandlePermanent(hwnd));
    EXPECT_EQ(&wnd, CWnd::FromHandle(hwnd));
    EXPECT_TRUE(wnd.DestroyWindow());
    EXPECT_EQ(1, wnd.destroyed);
    EXPECT_EQ(1, wnd.postNcDestroy);
    EXPECT_EQ(nullptr, wnd.m_hWnd);
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hwnd));
    EXPECT_FALSE(::IsWindow(hwnd));
}

TEST(WindowMap, DeletingTheObjectDestroysItsWindow)
{
    auto* wnd = new CWnd;
    ASSERT_TRUE(mfctest::CreateTopLevel(*wnd));
    HWND hwnd = wnd->m_hWnd;
    delete wnd;
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hwnd));
}

TEST(WindowMap, WindowMayDeleteItsObjectAfterTheLastMessage)
{
    int deleted = 0;
    auto* wnd = new CSelfDeletingWnd(&deleted);
    ASSERT_TRUE(mfctest::CreateTopLevel(*wnd));
    HWND hwnd = wnd->m_hWnd;
    ::DestroyWindow(hwnd);
    EXPECT_EQ(1, deleted);
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hwnd));
}

TEST(WindowMap, DestroyingAParentLetsGoOfItsChildren)
{
    CDestroyLogWnd parent;
    ASSERT_TRUE(mfctest::CreateTopLevel(parent));
    CDestroyLogWnd child;
    ASSERT_TRUE(child.Create(nullptr, nullptr, WS_VISIBLE, CRect(0, 0, 10, 10), &parent, 1));
    HWND childHandle = child.m_hWnd;
    parent.DestroyWindow();
    EXPECT_EQ(1, child.destroyed);
    EXPECT_EQ(nullptr, child.m_hWnd);
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(childHandle));
}

TEST(WindowMap, ForeignWindowGetsATemporaryWrapper)
{
    HWND foreign = CreateForeignWindow();
    ASSERT_NE(nullptr, foreign);
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(foreign));
    CWnd* wrapper = CWnd::FromHandle(foreign);
    ASSERT_NE(nullptr, wrapper);
    EXPECT_EQ(foreign, wrapper->m_hWnd);
    EXPECT_EQ(wrapper, CWnd::FromHandle(foreign));
    EXPECT_EQ(nullptr, CWnd::FromHandle(nullptr));
    // The wrapper does not own the window.
    EXPECT_TRUE(::IsWindow(foreign));
    ::DestroyWindow(foreign);
}

// Runs `work` on a thread of its own; false when it had not ended after a long while (it
// waits for a lock that is never released), so that such a wait fails the test instead of
// stopping the run.
DWORD WINAPI RunWork(LPVOID work)
{
    (*static_cast<std::function<void()>*>(work))();
    return 0;
}

bool EndsOnItsOwnThread(std::function<void()> work)
{
    HANDLE thread = ::CreateThread(nullptr, 0, &RunWork, &work, 0, nullptr);
    if (thread == nullptr)
        return false;
    const bool ended = ::WaitForSingleObject(thread, 30000) == WAIT_OBJECT_0;
    ::CloseHandle(thread);
    return ended;
}

TEST(WindowMap, TemporaryWrappersAreLetGoWithoutWaitingForTheMapsOwnLock)
{
    // Wrappers of windows that are gone, enough for a new wrapper to drop them.
    HWND foreign = CreateForeignWindow();
    CWnd* wrapper = nullptr;
    ASSERT_TRUE(EndsOnItsOwnThread([&] {
        for (int i = 0; i < 80; ++i) {
            HWND gone = CreateForeignWindow();
            CWnd::FromHandle(gone);
            ::DestroyWindow(gone);
        }
        wrapper = CWnd::FromHandle(foreign);
    })) << "dropping the wrappers of gone windows waited for the lock it held";
    ASSERT_NE(nullptr, wrapper);
    EXPECT_EQ(foreign, wrapper->m_hWnd);

    // Joining an object to a window that has a wrapper lets the wrapper go.
    CWnd wnd;
    ASSERT_TRUE(EndsOnItsOwnThread([&] { wnd.Attach(foreign); }))
        << "letting the joined window's wrapper go waited for the lock it held";
    EXPECT_EQ(&wnd, CWnd::FromHandle(foreign));
    wnd.Detach();
    ::DestroyWindow(foreign);
}

TEST(WindowMap, TheObjectsTypeIsKnownFromTheHandle)
{
    CWnd parent;
    ASSERT_TRUE(mfctest::CreateTopLevel(parent));
    CEdit edit;
    ASSERT_TRUE(edit.Create(0, CRect(0, 0, 40, 20), &parent, 3000));
    CWnd plain;
    ASSERT_TRUE(plain.Create(nullptr, nullptr, 0, CRect(0, 0, 10, 10), &parent, 4));
    EXPECT_EQ(&edit, dynamic_cast<CEdit*>(parent.GetDlgItem(3000)));
    EXPECT_EQ(nullptr, dynamic_cast<CEdit*>(parent.GetDlgItem(4)));
    // The child walk finds the children as their objects.
    std::vector<CWnd*> children;
    for (CWnd* c = parent.GetWindow(GW_CHILD); c != nullptr; c = c->GetWindow(GW_HWNDNEXT))
        children.push_back(c);
    ASSERT_EQ(2u, children.size());
    EXPECT_NE(children.end(), std::find(children.begin(), children.end(), &edit));
    EXPECT_NE(children.end(), std::find(children.begin(), children.end(), &plain));
}

TEST(WindowMap, AttachAndDetachJoinWithoutTakingTheWindow)
{
    HWND foreign = CreateForeignWindow();
    CWnd wnd;
    EXPECT_TRUE(wnd.Attach(foreign));
    EXPECT_EQ(&wnd, CWnd::FromHandlePermanent(foreign));
    CWnd other;
    EXPECT_FALSE(other.Attach(foreign)); // one object per window
    EXPECT_EQ(foreign, wnd.Detach());
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(foreign));
    EXPECT_TRUE(::IsWindow(foreign));
    ::DestroyWindow(foreign);
}

TEST(WindowMap, ScrollBarWrapperIsKnownFromItsHandle)
{
    CWnd parent;
    ASSERT_TRUE(mfctest::CreateTopLevel(parent));
    CScrollBar bar;
    ASSERT_TRUE(bar.Create(SBS_HORZ | WS_VISIBLE, CRect(0, 0, 100, 16), &parent, 59904));
    EXPECT_EQ(&bar, AfxScrollBarOf(bar.m_hWnd));
    EXPECT_EQ(nullptr, AfxScrollBarOf(parent.m_hWnd));
    SCROLLINFO info{};
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = 100;
    info.nPage = 10;
    info.nPos = 40;
    bar.SetScrollInfo(&info);
    EXPECT_EQ(40, bar.GetScrollPos());
    SCROLLINFO read{};
    EXPECT_TRUE(bar.GetScrollInfo(&read));
    EXPECT_EQ(10u, read.nPage);
}

TEST(WindowMap, TheChildUnderAPointIsFoundAndHiddenOnesAreSkippedWhenAsked)
{
    CWnd parent;
    ASSERT_TRUE(mfctest::CreateTopLevel(parent));
    CWnd shown;
    ASSERT_TRUE(shown.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 20, 20), &parent, 5));
    CWnd hidden;
    ASSERT_TRUE(hidden.Create(nullptr, nullptr, WS_CHILD, CRect(30, 0, 50, 20), &parent, 6));
    EXPECT_EQ(&shown, parent.ChildWindowFromPoint(POINT{5, 5}));
    EXPECT_EQ(&hidden, parent.ChildWindowFromPoint(POINT{35, 5}));
    // Skipping hidden children, the point is on the parent's own background.
    EXPECT_EQ(&parent, parent.ChildWindowFromPoint(POINT{35, 5}, CWP_SKIPINVISIBLE));
    EXPECT_EQ(&shown, parent.ChildWindowFromPoint(POINT{5, 5}, CWP_SKIPINVISIBLE));
    parent.DestroyWindow();
}
