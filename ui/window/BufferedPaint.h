// Painting helpers of the editor's plain GDI windows (the header, the about window).
#pragma once

#include <windows.h>

#include <functional>

// Answers WM_PAINT for `wnd`: `paint` draws the whole client area into an off-screen
// bitmap, which is then copied to the window in one go, so nothing flickers.
void PaintBuffered(HWND wnd, const std::function<void(HDC dc, const RECT& client)>& paint);

// Copies `bitmap` from its top-left corner to `dc` at (0, 0), over `area`'s size.
void DrawBitmapAtOrigin(HDC dc, HBITMAP bitmap, const RECT& area);
