// Pieces shared by the editor's window tests: a message pump, a visible frame, screen
// captures written as PNG files under "screenshots\editor" in the folder the test runs
// in, and the colour of a captured pixel.
#pragma once

#include <windows.h>

#include "platform/mfc/Mfc.h"

namespace edtest {

void Pump();
// Pumps until `done` holds or `ms` milliseconds have passed; the result of `done`.
template <typename Done> bool PumpUntil(Done done, DWORD ms = 5000)
{
    const DWORD start = ::GetTickCount();
    while (!done()) {
        if (::GetTickCount() - start > ms)
            return false;
        Pump();
        ::Sleep(5);
    }
    return true;
}

// A visible top-level frame of the default class.
bool CreateFrame(CWnd& frame, int width, int height);

// A window's client area as it shows (read from its top-level window's surface, so
// popups over it are not in the picture); the caller deletes the bitmap.
HBITMAP CaptureClient(HWND hwnd);
COLORREF PixelOf(HBITMAP bitmap, int x, int y);
// Writes the bitmap as screenshots\editor\<name>.png; false when it could not.
bool SaveScreenshot(const char* name, HBITMAP bitmap);

} // namespace edtest
