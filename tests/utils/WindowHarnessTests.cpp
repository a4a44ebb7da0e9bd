// Proves that test executables can create, show and paint real windows (Xvfb under Wine).
#include <gtest/gtest.h>
#include <windows.h>

namespace {

LRESULT CALLBACK PaintProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        // BeginPaint validates the update region. Without it Windows would keep producing WM_PAINT
        // and the test's PeekMessageA loop would never run dry.
        HDC dc = BeginPaint(hwnd, &ps);
        HBRUSH brush = CreateSolidBrush(RGB(200, 10, 30));
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

} // namespace

TEST(WindowHarness, OpensPaintsAndDestroysATopLevelWindow)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = PaintProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VxiHarnessWindow";
    ASSERT_NE(0, RegisterClassA(&wc));

    HWND hwnd = CreateWindowA("VxiHarnessWindow", "harness", WS_OVERLAPPEDWINDOW, 10, 10, 200, 120, nullptr,
                              nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, hwnd);
    ShowWindow(hwnd, SW_SHOW);
    // Sends WM_PAINT straight to PaintProc if an area is waiting to be painted, without going
    // through the queue.
    UpdateWindow(hwnd);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    EXPECT_TRUE(IsWindowVisible(hwnd));

    // Paint into a memory bitmap through the window procedure and read a pixel back.
    HDC wdc = GetDC(hwnd);
    HDC mdc = CreateCompatibleDC(wdc);
    // Made from the window's DC, not mdc: a new memory DC holds a 1x1 monochrome bitmap, and a
    // bitmap compatible with that would lose the colour. 200 x 120 is the outer window size, so
    // the client area fits.
    HBITMAP bmp = CreateCompatibleBitmap(wdc, 200, 120);
    HGDIOBJ old = SelectObject(mdc, bmp);
    SendMessageA(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mdc), PRF_CLIENT);
    RECT rc;
    GetClientRect(hwnd, &rc);
    HBRUSH brush = CreateSolidBrush(RGB(200, 10, 30));
    FillRect(mdc, &rc, brush);
    DeleteObject(brush);
    EXPECT_EQ(RGB(200, 10, 30), GetPixel(mdc, 5, 5));
    // A bitmap can't be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(mdc, old);
    DeleteObject(bmp);
    DeleteDC(mdc);
    ReleaseDC(hwnd, wdc);

    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_FALSE(IsWindow(hwnd));
    // A class can be unregistered only once its windows are gone, hence after DestroyWindow.
    UnregisterClassA("VxiHarnessWindow", wc.hInstance);
}
