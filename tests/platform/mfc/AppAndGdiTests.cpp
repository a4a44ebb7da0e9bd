// The application object and module resource context, threads, and the GDI wrappers.
#include "MfcTestSupport.h"
#include "tests/support/DrawnWait.h"

#include <gtest/gtest.h>

namespace {

class CTestApp : public CWinApp
{
public:
    // No window or thread is made here; constructing the object is enough to register it as the
    // module's application, which the WinApp test reads back through AfxGetApp.
    CTestApp() : CWinApp(TEXT("test app")) {}
    int inits = 0;
    BOOL InitInstance() override
    {
        ++inits;
        return TRUE;
    }
};

// The argument travels by value inside the pointer, so no memory has to outlive the starting call.
// The returned number becomes the thread's exit code.
UINT __cdecl ReturnParam(LPVOID param)
{
    return static_cast<UINT>(reinterpret_cast<UINT_PTR>(param));
}

class CPaintWnd : public CWnd
{
public:
    int paints = 0;
    COLORREF colour = RGB(10, 200, 30);

protected:
    afx_msg void OnPaint()
    {
        CPaintDC dc(this);
        ++paints;
        CRect rc;
        GetClientRect(rc);
        dc.FillSolidRect(rc, colour);
    }
    // TRUE tells Windows the background is done, so OnPaint alone decides which pixels the window
    // shows.
    afx_msg BOOL OnEraseBkgnd(CDC* dc) { return TRUE; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPaintWnd, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

} // namespace

TEST(ModuleState, StartsWithTheModuleThatHoldsTheCode)
{
    // The test program links the layer statically: its own module.
    EXPECT_EQ(::GetModuleHandle(nullptr), AfxGetInstanceHandle());
    EXPECT_EQ(::GetModuleHandle(nullptr), AfxGetResourceHandle());
    EXPECT_EQ(AfxGetStaticModuleState(), AfxGetModuleState());
}

TEST(ModuleState, ManagedStateHoldsForItsScopeOnly)
{
    // Two system modules fill the state because neither handle equals the test program's own, so a
    // state that failed to switch, or to switch back, shows up in the comparisons.
    AfxModuleState other = {::GetModuleHandle(TEXT("kernel32.dll")), ::GetModuleHandle(TEXT("user32.dll")),
                            nullptr};
    // The inner state is managed in a call of its own, as an exported function called
    // from inside another module's managed scope would manage it.
    const auto inOwnModule = [] {
        // The macro's effect ends with the enclosing scope. Inside the lambda that is the return,
        // which is why the outer scope sees `other` again right after the call.
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        EXPECT_EQ(::GetModuleHandle(nullptr), AfxGetResourceHandle());
    };
    {
        AFX_MANAGE_STATE(&other);
        EXPECT_EQ(&other, AfxGetModuleState());
        EXPECT_EQ(other.resources, AfxGetResourceHandle());
        inOwnModule();
        EXPECT_EQ(other.resources, AfxGetResourceHandle());
    }
    EXPECT_EQ(AfxGetStaticModuleState(), AfxGetModuleState());
}

TEST(ModuleState, ResourceHandleCanNameAnotherModule)
{
    HINSTANCE own = AfxGetResourceHandle();
    AfxSetResourceHandle(::GetModuleHandle(TEXT("user32.dll")));
    EXPECT_EQ(::GetModuleHandle(TEXT("user32.dll")), AfxGetResourceHandle());
    EXPECT_EQ(::GetModuleHandle(nullptr), AfxGetInstanceHandle());
    // The handle belongs to module state that outlives this test, so it has to be put back for the
    // tests that run after it.
    AfxSetResourceHandle(own);
}

TEST(WinApp, ApplicationObjectIsTheModulesApp)
{
    // Holds only while no application object exists in the process: a global one, or one left over
    // from another test, would fail here.
    EXPECT_EQ(nullptr, AfxGetApp());
    EXPECT_EQ(nullptr, AfxGetMainWnd());
    {
        CTestApp app;
        EXPECT_EQ(&app, AfxGetApp());
        EXPECT_EQ(::GetModuleHandle(nullptr), app.m_hInstance);
        EXPECT_STREQ("test app", app.m_pszAppName);
        EXPECT_TRUE(AfxGetApp()->InitInstance());
        EXPECT_EQ(1, app.inits);
        // Declared after app, so the window is destroyed first and the application object last.
        CWnd main;
        ASSERT_TRUE(mfctest::CreateTopLevel(main));
        app.m_pMainWnd = &main;
        EXPECT_EQ(&main, AfxGetMainWnd());
    }
    EXPECT_EQ(nullptr, AfxGetApp());
}

TEST(WinThread, ThreadRunsItsProcedureAndReportsItsCode)
{
    // Started suspended so that m_bAutoDelete can be cleared before the procedure runs. A thread
    // already running could finish and delete its object while the test still uses it.
    CWinThread* thread = AfxBeginThread(&ReturnParam, reinterpret_cast<LPVOID>(static_cast<UINT_PTR>(1234)),
                                        THREAD_PRIORITY_BELOW_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(nullptr, thread);
    thread->m_bAutoDelete = FALSE;
    EXPECT_EQ(THREAD_PRIORITY_BELOW_NORMAL, ::GetThreadPriority(thread->m_hThread));
    EXPECT_NE(0u, thread->m_nThreadID);
    thread->ResumeThread();
    // The limit of ten seconds turns a thread that hangs into a failure instead of a blocked test
    // run.
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(thread->m_hThread, 10000));
    DWORD code = 0;
    ::GetExitCodeThread(thread->m_hThread, &code);
    EXPECT_EQ(1234u, code);
    // With auto-delete off the test owns the object, and frees it only after the last use of
    // m_hThread.
    delete thread;
}

TEST(Gdi, PointFontHeightFollowsTheScreensResolution)
{
    CFont font;
    ASSERT_TRUE(font.CreatePointFont(90, TEXT("Arial")));
    LOGFONT lf{};
    ASSERT_NE(0, ::GetObject(font.m_hObject, sizeof(lf), &lf));
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    // CreatePointFont counts in tenths of a point, so 90 is 9 points. At 96 dpi that gives 9 * 96
    // / 72 = 12, stored as -12: a negative height measures the characters, not the whole cell.
    EXPECT_EQ(-MulDiv(9, dpi, 72), lf.lfHeight);
    EXPECT_STREQ("Arial", lf.lfFaceName);
}

TEST(Gdi, BrushAndMemoryDcDrawPixels)
{
    CBrush brush(RGB(240, 240, 160));
    LOGBRUSH lb{};
    ASSERT_NE(0, ::GetObject(brush.m_hObject, sizeof(lb), &lb));
    EXPECT_EQ(RGB(240, 240, 160), lb.lbColor);

    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    // A new memory DC holds a one-pixel monochrome bitmap, so a 32-bit one must be selected before
    // colours can be drawn and read back.
    HBITMAP bitmap = ::CreateBitmap(8, 8, 1, 32, nullptr);
    HGDIOBJ old = dc.SelectObject(bitmap);
    CRect all(0, 0, 8, 8);
    dc.FillRect(all, &brush);
    EXPECT_EQ(RGB(240, 240, 160), ::GetPixel(dc, 3, 3));
    CRect part(2, 2, 4, 4);
    dc.FillSolidRect(part, RGB(1, 2, 3));
    // Right and bottom edges are excluded, so the part covers 2 and 3 on both axes: (2, 3) lies
    // inside it and (4, 4) is the first pixel beyond its corner.
    EXPECT_EQ(RGB(1, 2, 3), ::GetPixel(dc, 2, 3));
    EXPECT_EQ(RGB(240, 240, 160), ::GetPixel(dc, 4, 4));
    const CSize extent = dc.GetTextExtent(TEXT("Wide text"), 9);
    EXPECT_GT(extent.cx, 0);
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    dc.SelectObject(old);
    ::DeleteObject(bitmap);
}

TEST(Gdi, DetachedObjectIsNotDeleted)
{
    HGDIOBJ handle = nullptr;
    {
        CBrush brush(RGB(1, 1, 1));
        // After Detach the brush's destructor has nothing to delete. The handle must still answer
        // GetObject below, and the test then deletes it itself.
        handle = brush.Detach();
    }
    LOGBRUSH lb{};
    EXPECT_NE(0, ::GetObject(handle, sizeof(lb), &lb));
    ::DeleteObject(handle);
}

TEST(Gdi, PaintHandlerDrawsThroughThePaintDc)
{
    CPaintWnd wnd;
    ASSERT_TRUE(
        wnd.CreateEx(0, nullptr, TEXT("paint"), WS_POPUP | WS_VISIBLE, 0, 0, 60, 40, nullptr, nullptr));
    wnd.RedrawWindow();
    // Not an exact count, because a window created visible may have been painted before
    // RedrawWindow asks for it.
    EXPECT_GE(wnd.paints, 1);
    // Painting validated the window: nothing is left to paint.
    EXPECT_FALSE(::GetUpdateRect(wnd.m_hWnd, nullptr, FALSE));
    std::string why;
    ASSERT_TRUE(shot::WaitUntilDrawn(wnd.m_hWnd, &why)) << why;
    CClientDC dc(&wnd);
    // A bare popup has no frame, so the client area is the full 60 by 40 and this is its centre.
    EXPECT_EQ(RGB(10, 200, 30), ::GetPixel(dc, 30, 20));
}
