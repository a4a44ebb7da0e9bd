/*
 * Turns what a window or a part of the screen shows into a DIB section in memory, to be read pixel
 * by pixel or written out as a PNG. Both captures wait for the drawing first and then copy through
 * CopyArea, whose 32-bit layout PixelAt depends on. A capture belongs to its caller; SavePng only
 * reads it. ClippedTexts takes no picture: it measures the texts with each control's own font.
 */
#include "tests/support/WindowShot.h"

#include "tests/support/DrawnWait.h"
#include "tests/support/TextContrast.h"

#include <gdiplus.h>

#include <cstring>
#include <vector>

namespace shot {

bool FindPngEncoder(CLSID* out)
{
    // The byte size covers more than the records, since the strings they point to lie in the same
    // buffer; storage must stay alive while MimeType is read.
    UINT count = 0;
    UINT bytes = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0)
        return false;
    std::vector<BYTE> storage(bytes);
    auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(storage.data());
    if (Gdiplus::GetImageEncoders(count, bytes, encoders) != Gdiplus::Ok)
        return false;
    for (UINT i = 0; i < count; ++i) {
        if (lstrcmpiW(encoders[i].MimeType, L"image/png") == 0) {
            *out = encoders[i].Clsid;
            return true;
        }
    }
    return false;
}

HBITMAP CopyArea(HDC source, int left, int top, int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height makes row 0 the top one, so PixelAt can use y as the row number without
    // flipping it.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr) {
        HDC memory = ::CreateCompatibleDC(source);
        // Undone below, because GDI+ must not be given a bitmap that is still selected into a DC.
        HGDIOBJ old = ::SelectObject(memory, bitmap);
        ::BitBlt(memory, 0, 0, width, height, source, left, top, SRCCOPY);
        ::SelectObject(memory, old);
        ::DeleteDC(memory);
    }
    return bitmap;
}

HBITMAP CaptureWindow(HWND wnd)
{
    // A dialog shows itself once its loop is idle; the picture is taken as it will show.
    HWND shown = ::GetAncestor(wnd, GA_ROOT);
    if (shown != nullptr && !::IsWindowVisible(shown))
        ::ShowWindow(shown, SW_SHOWNORMAL);
    std::string why;
    // A failed wait is reported, not returned: when ReportNotDrawn comes back, the picture is
    // taken all the same.
    if (!WaitUntilDrawn(wnd, &why))
        ReportNotDrawn(why);
    RECT rc;
    RECT root;
    HWND top = ::GetAncestor(wnd, GA_ROOT);
    if (!::GetWindowRect(wnd, &rc) || top == nullptr || !::GetWindowRect(top, &root))
        return nullptr;
    // This DC starts at the corner of the top-level window's frame, so the position is made
    // relative to root: a control at (130, 90) in a window at (100, 50) is copied from (30, 40).
    HDC source = ::GetWindowDC(top);
    HBITMAP bitmap =
        CopyArea(source, rc.left - root.left, rc.top - root.top, rc.right - rc.left, rc.bottom - rc.top);
    ::ReleaseDC(top, source);
    return bitmap;
}

HBITMAP CaptureScreen(const RECT& area)
{
    std::string why;
    if (!WaitUntilOnScreen(area, &why))
        ReportNotDrawn(why);
    // This DC uses screen coordinates, so the area needs no shift as it does in CaptureWindow.
    HDC screen = ::GetDC(nullptr);
    HBITMAP bitmap = CopyArea(screen, area.left, area.top, area.right - area.left, area.bottom - area.top);
    ::ReleaseDC(nullptr, screen);
    return bitmap;
}

COLORREF PixelAt(HBITMAP bitmap, int x, int y)
{
    DIBSECTION section{};
    // GetObject fills a whole DIBSECTION only for a DIB section; for a plain bitmap it answers the
    // smaller size of a BITMAP, which counts as invalid here.
    if (bitmap == nullptr || ::GetObject(bitmap, sizeof(section), &section) != sizeof(section) ||
        section.dsBm.bmBits == nullptr)
        return CLR_INVALID;
    if (x < 0 || y < 0 || x >= section.dsBm.bmWidth || y >= section.dsBm.bmHeight)
        return CLR_INVALID;
    const auto* row =
        static_cast<const BYTE*>(section.dsBm.bmBits) + size_t(y) * size_t(section.dsBm.bmWidthBytes);
    // The bytes of a pixel are blue, green, red and one unused: x = 3 starts at byte 12 of its
    // row.
    const BYTE* pixel = row + size_t(x) * 4;
    return RGB(pixel[2], pixel[1], pixel[0]);
}

bool SavePng(const char* folder, const char* name, HBITMAP bitmap)
{
    if (bitmap == nullptr)
        return false;
    // Beside the test program: a file dialog under test moves the current folder.
    char dir[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameA(nullptr, dir, MAX_PATH);
    // A path that was cut short answers MAX_PATH as its length; nothing is saved then.
    char* slash = length < MAX_PATH ? strrchr(dir, '\\') : nullptr;
    if (slash == nullptr)
        return false;
    // Replaces the program's file name and keeps its folder. The results of CreateDirectoryA are
    // ignored, since it also fails when the folder already exists; a folder that is really missing
    // makes Save fail.
    lstrcpyA(slash + 1, "screenshots");
    ::CreateDirectoryA(dir, nullptr);
    wsprintfA(dir + lstrlenA(dir), "\\%s", folder);
    ::CreateDirectoryA(dir, nullptr);
    wchar_t path[MAX_PATH];
    wsprintfW(path, L"%hs\\%hs.png", dir, name);

    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok)
        return false;
    // The inner block destroys image before GdiplusShutdown, which GDI+ requires of its objects.
    bool saved = false;
    {
        Gdiplus::Bitmap image(bitmap, nullptr);
        CLSID png;
        saved = FindPngEncoder(&png) && image.Save(path, &png, nullptr) == Gdiplus::Ok;
    }
    Gdiplus::GdiplusShutdown(token);
    // Every picture kept is also a check that its text can be read.
    char picture[MAX_PATH];
    wsprintfA(picture, "%s\\%s", folder, name);
    const bool legible = TextIsLegible(picture);
    WatchText();
    // False can also mean that the picture was written but its text failed the legibility check.
    return saved && legible;
}

bool SaveWindow(const char* folder, const char* name, HWND wnd)
{
    HBITMAP bitmap = CaptureWindow(wnd);
    const bool saved = SavePng(folder, name, bitmap);
    if (bitmap != nullptr)
        ::DeleteObject(bitmap);
    return saved;
}

int TextPixels(HWND control)
{
    HBITMAP bitmap = CaptureWindow(control);
    if (bitmap == nullptr)
        return -1;
    RECT r = {};
    ::GetWindowRect(control, &r);
    int dark = 0;
    int light = 0;
    for (int y = 0; y < r.bottom - r.top; ++y) {
        for (int x = 0; x < r.right - r.left; ++x) {
            const COLORREF c = PixelAt(bitmap, x, y);
            // Runs from 0 (black) to 765 (white); sums from 200 to 500 count as neither dark nor
            // light.
            const int sum = GetRValue(c) + GetGValue(c) + GetBValue(c);
            dark += sum < 200 ? 1 : 0;
            light += sum > 500 ? 1 : 0;
        }
    }
    ::DeleteObject(bitmap);
    const int area = (r.right - r.left) * (r.bottom - r.top);
    // At least half the pixels must be light, 1000 of them in a 100 x 20 control. Otherwise a
    // control painted black would pass as one full of text.
    return light * 2 >= area ? dark : -1;
}

std::vector<std::string> ClippedTexts(HWND dialog)
{
    std::vector<std::string> clipped;
    HDC dc = ::GetDC(dialog);
    // Only direct children are visited, not controls nested inside another child.
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        char className[32] = {};
        char text[512] = {};
        ::GetClassNameA(child, className, sizeof(className));
        ::GetWindowTextA(child, text, sizeof(text));
        const LONG_PTR style = ::GetWindowLongPtrA(child, GWL_STYLE);
        // IsWindowVisible also looks at the parents, so the dialog itself must be showing or no
        // text is checked.
        if (text[0] == 0 || !::IsWindowVisible(child))
            continue;
        int boxWidth = 0; // room a check box or radio button takes before its text
        // SS_LEFT, SS_CENTER and SS_RIGHT are the types 0 to 2. Labels with an ellipsis style
        // shorten their own text, so they are left out.
        const bool label = lstrcmpiA(className, "Static") == 0 && (style & SS_TYPEMASK) <= SS_RIGHT &&
                           (style & SS_ENDELLIPSIS) == 0 && (style & SS_PATHELLIPSIS) == 0;
        const LONG_PTR kind = style & BS_TYPEMASK;
        const bool box = lstrcmpiA(className, "Button") == 0 &&
                         (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON ||
                          kind == BS_AUTORADIOBUTTON || kind == BS_3STATE || kind == BS_AUTO3STATE);
        if (box)
            boxWidth = ::GetSystemMetrics(SM_CXMENUCHECK) + 4;
        else if (!label)
            continue;
        RECT client = {};
        ::GetClientRect(child, &client);
        HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageA(child, WM_GETFONT, 0, 0)));
        // DT_CALCRECT draws nothing: it wraps at this width, sets bottom to the height needed and
        // widens right when a single word is too long. A 100 pixel client with a boxWidth of 19
        // leaves 81.
        RECT need = {0, 0, client.right - boxWidth, 0};
        ::DrawTextA(dc, text, -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
        ::SelectObject(dc, old);
        const bool singleLine = box || (style & SS_LEFTNOWORDWRAP) == SS_LEFTNOWORDWRAP;
        RECT line = {0, 0, 0, 0};
        if (singleLine) {
            old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageA(child, WM_GETFONT, 0, 0)));
            ::DrawTextA(dc, text, -1, &line, DT_CALCRECT | DT_SINGLELINE);
            ::SelectObject(dc, old);
        }
        // A check box or radio button is judged by the width of its text on one line, a label by
        // the height and width of its wrapped text.
        const bool fits = singleLine ? line.right <= client.right - boxWidth
                                     : need.bottom <= client.bottom && need.right <= client.right - boxWidth;
        if (!fits)
            clipped.push_back(std::to_string(::GetDlgCtrlID(child)) + ": " + text);
    }
    ::ReleaseDC(dialog, dc);
    return clipped;
}

} // namespace shot
