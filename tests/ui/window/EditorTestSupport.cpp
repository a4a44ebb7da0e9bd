#include "tests/ui/window/EditorTestSupport.h"

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/DrawnWait.h"
#include "tests/support/WindowShot.h"
#include "tests/ui/toolkit/ScreenshotSupport.h"
#include "ui/toolkit/controls/VexaScrollBar.h"
#include "ui/toolkit/ToolkitMessages.h"

namespace edtest {

BEGIN_MESSAGE_MAP(CPopupOwner, CWnd)
ON_MESSAGE(UWM_POPUP_CLOSING, OnPopupClosing)
END_MESSAGE_MAP()

LRESULT CPopupOwner::OnPopupClosing(WPARAM wParam, LPARAM lParam)
{
    closing.push_back(reinterpret_cast<HWND>(lParam));
    return 0;
}

void Pump()
{
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
}

bool CreateFrame(CWnd& frame, int width, int height)
{
    if (!frame.CreateEx(0, nullptr, "editor test", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 30, 30,
                        width, height, nullptr, nullptr))
        return false;
    frame.UpdateWindow();
    Pump();
    return true;
}

HBITMAP CaptureClient(HWND hwnd)
{
    // Read from the top-level window's own surface, not from the screen: what reaches
    // the X server is flushed later and on another connection, so a screen read right
    // after drawing may still show the picture before it. The surface is read once
    // nothing in the window is left to paint.
    std::string why;
    EXPECT_TRUE(shot::WaitUntilDrawn(hwnd, &why)) << why;
    RECT client;
    ::GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    ::ClientToScreen(hwnd, &origin);
    HWND top = ::GetAncestor(hwnd, GA_ROOT);
    RECT window;
    if (top == nullptr || !::GetWindowRect(top, &window))
        return nullptr;
    HDC source = ::GetWindowDC(top);
    HBITMAP bitmap =
        shot::CopyArea(source, origin.x - window.left, origin.y - window.top, client.right, client.bottom);
    ::ReleaseDC(top, source);
    return bitmap;
}

COLORREF PixelOf(HBITMAP bitmap, int x, int y)
{
    // A capture's pixels are read from its memory: tests count the ink of whole menus
    // and panels, and a device context made for each pixel cost minutes under Wine.
    DIBSECTION section{};
    if (bitmap != nullptr && ::GetObject(bitmap, sizeof(section), &section) == sizeof(section))
        return shot::PixelAt(bitmap, x, y);
    HDC memory = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    const COLORREF colour = ::GetPixel(memory, x, y);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    return colour;
}

bool SaveScreenshot(const char* name, HBITMAP bitmap)
{
    ::CreateDirectoryA("screenshots", nullptr);
    ::CreateDirectoryA("screenshots\\editor", nullptr);
    wchar_t path[MAX_PATH];
    wsprintfW(path, L"screenshots\\editor\\%hs.png", name);
    Gdiplus::Bitmap image(bitmap, nullptr);
    return tktest::SavePng(&image, path);
}

namespace {

LPARAM CentreOf(const RECT& r)
{
    return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

} // namespace

void DragScrollThumbPastEnd(CVexaScrollBar* bar)
{
    bar->RedrawAll();
    RECT client{0, 0, 0, 0};
    bar->GetClientRect(&client);
    const LPARAM past = bar->IsVertical() ? MAKELPARAM(client.right / 2, client.bottom + 40)
                                          : MAKELPARAM(client.right + 40, client.bottom / 2);
    bar->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, CentreOf(bar->GetPartRect(CVexaScrollBar::kThumb)));
    bar->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, past);
    bar->SendMessage(WM_LBUTTONUP, 0, past);
}

void ClickScrollPart(CVexaScrollBar* bar, int part)
{
    bar->RedrawAll();
    const LPARAM at = CentreOf(bar->GetPartRect(part));
    bar->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    bar->SendMessage(WM_LBUTTONUP, 0, at);
}

bool ScrollThumbAtEnd(CVexaScrollBar* bar)
{
    bar->RedrawAll();
    const RECT& thumb = bar->GetPartRect(CVexaScrollBar::kThumb);
    const RECT& arrow = bar->GetPartRect(CVexaScrollBar::kSecondArrow);
    return thumb.bottom > thumb.top && thumb.right > thumb.left &&
           (bar->IsVertical() ? thumb.bottom == arrow.top : thumb.right == arrow.left);
}

} // namespace edtest
