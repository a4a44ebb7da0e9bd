// The host's plug-in window in the editor tests: a borderless window whose client area
// is exactly the size asked for, and where a child window stands in it.
#pragma once

#include <windows.h>

HWND CreateHostWindow(int width, int height);
// The child's rectangle in its parent's client coordinates.
RECT ChildRect(HWND child, HWND parent);
