/*
 * Paints through memory device contexts: one routine draws off screen and copies the result out,
 * the other copies a ready bitmap.
 */
#include "ui/window/BufferedPaint.h"

void PaintBuffered(HWND wnd, const std::function<void(HDC dc, const RECT& client)>& paint)
{
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(wnd, &ps);
    RECT client{0, 0, 0, 0};
    ::GetClientRect(wnd, &client);
    HDC memory = ::CreateCompatibleDC(dc);
    // Made from dc, not from memory: a new memory context holds a monochrome bitmap, and one
    // compatible with it would be monochrome too.
    HBITMAP target = ::CreateCompatibleBitmap(dc, client.right, client.bottom);
    HGDIOBJ old = ::SelectObject(memory, target);
    paint(memory, client);
    ::BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    ::SelectObject(memory, old);
    ::DeleteObject(target);
    ::DeleteDC(memory);
    ::EndPaint(wnd, &ps);
}

void DrawBitmapAtOrigin(HDC dc, HBITMAP bitmap, const RECT& area)
{
    HDC source = ::CreateCompatibleDC(dc);
    HGDIOBJ old = ::SelectObject(source, bitmap);
    ::BitBlt(dc, 0, 0, area.right - area.left, area.bottom - area.top, source, 0, 0, SRCCOPY);
    ::SelectObject(source, old);
    ::DeleteDC(source);
}
