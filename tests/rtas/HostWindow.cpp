/*
 * Makes a popup window that is never shown and measures child windows in it by way of screen
 * coordinates.
 */
#include "tests/rtas/HostWindow.h"

HWND CreateHostWindow(int width, int height)
{
    return CreateWindowExA(0, "STATIC", "host", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

RECT ChildRect(HWND child, HWND parent)
{
    RECT placed = {};
    GetWindowRect(child, &placed);
    // With a count of 2 the rectangle is mapped as its two corners.
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&placed), 2);
    return placed;
}
