/*
 * Gives the rule dialog tests pictures and pixel readings of live windows, plus a check of how
 * children are laid out. Screen-based helpers turn the client area into screen coordinates,
 * capture it as a bitmap and release that bitmap themselves. The panel picture instead comes from
 * the back buffer, so windows covering the panel do not affect it. Pictures go to a folder under
 * the current directory, created on demand.
 */
#include "tests/ui/instedit/rules/RuleDialogSupport.h"

#include "tests/support/WindowShot.h"
#include "tests/ui/toolkit/ScreenshotSupport.h"

#include <gdiplus.h>

namespace ruletest {

bool SaveWindowPicture(HWND hwnd, const char* name)
{
    // The client area only: without a window manager nobody draws the frames.
    ::UpdateWindow(hwnd);
    CRect rc;
    ::GetClientRect(hwnd, &rc);
    ::MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&rc), 2);
    // Once the screen shows what the window drew.
    HBITMAP bitmap = shot::CaptureScreen(rc);
    if (bitmap == nullptr)
        return false;
    ::CreateDirectoryA("screenshots", nullptr);
    ::CreateDirectoryA("screenshots\\rules", nullptr);
    // The GDI+ image does not take over the captured handle, which is therefore deleted separately
    // once the save is done.
    Gdiplus::Bitmap image(bitmap, nullptr);
    // The path is widened character by character below, so names must be plain ASCII.
    std::string path = std::string("screenshots\\rules\\") + name + ".png";
    const bool saved = tktest::SavePng(&image, std::wstring(path.begin(), path.end()));
    ::DeleteObject(bitmap);
    return saved;
}

bool SavePanelPicture(const CXS3BaseWnd& panel, const char* name)
{
    const COffscreenDib* dib = panel.GetBackBuffer();
    CRect rc;
    ::GetClientRect(panel.m_hWnd, &rc);
    // A back buffer larger than the client area is fine, but a smaller one would make the row
    // reads below run past its end.
    if (dib == nullptr || rc.Width() > dib->GetWidth() || rc.Height() > dib->GetHeight() || rc.IsRectEmpty())
        return false;
    Gdiplus::Bitmap bitmap(rc.Width(), rc.Height(), PixelFormat32bppRGB);
    for (int y = 0; y < rc.Height(); ++y) {
        // The top byte of each buffer pixel is dropped and replaced with full opacity.
        const DWORD* row = dib->GetRow(y);
        for (int x = 0; x < rc.Width(); ++x)
            bitmap.SetPixel(x, y, Gdiplus::Color(0xFF000000 | (row[x] & 0xFFFFFF)));
    }
    ::CreateDirectoryA("screenshots", nullptr);
    ::CreateDirectoryA("screenshots\\rules", nullptr);
    const std::string path = std::string("screenshots\\rules\\") + name + ".png";
    return tktest::SavePng(&bitmap, std::wstring(path.begin(), path.end()));
}

bool ChildrenInside(HWND hwnd)
{
    CRect client;
    ::GetClientRect(hwnd, &client);
    bool inside = true;
    // Walks direct children only, hidden ones included.
    for (HWND child = ::GetWindow(hwnd, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        CRect rc;
        ::GetWindowRect(child, &rc);
        ::MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&rc), 2);
        // A combo box's window includes its closed list's height.
        char className[32] = {};
        ::GetClassNameA(child, className, sizeof(className));
        if (lstrcmpiA(className, "ComboBox") == 0)
            rc.bottom = rc.top + 1;
        // Right and bottom are exclusive edges, so a child flush with the client's border still
        // counts as inside.
        if (rc.left < client.left || rc.top < client.top || rc.right > client.right ||
            rc.bottom > client.bottom)
            inside = false;
    }
    return inside;
}

namespace {

// The screen over the window's client area, once it shows what the window drew.
HBITMAP ClientOnScreen(HWND hwnd)
{
    RECT rc;
    ::GetClientRect(hwnd, &rc);
    ::MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&rc), 2);
    return shot::CaptureScreen(rc);
}

} // namespace

COLORREF ScreenPixel(HWND hwnd, int x, int y)
{
    HBITMAP screen = ClientOnScreen(hwnd);
    // The capture starts at the client origin, so client coordinates index it directly.
    const COLORREF colour = shot::PixelAt(screen, x, y);
    if (screen != nullptr)
        ::DeleteObject(screen);
    return colour;
}

int GhostTextPixels(HWND ghost)
{
    RECT client;
    ::GetClientRect(ghost, &client);
    HBITMAP screen = ClientOnScreen(ghost);
    int dark = 0;
    // Samples rows 2, 4, 6, 8 and 10 of a single capture, judging darkness by red alone; a client
    // 100 pixels wide can give at most 500.
    for (int y = 2; y < 12; y += 2)
        for (int x = 0; x < client.right; ++x)
            if (GetRValue(shot::PixelAt(screen, x, y)) < 60)
                ++dark;
    if (screen != nullptr)
        ::DeleteObject(screen);
    return dark;
}

} // namespace ruletest
