// Pictures of real windows kept as test artefacts for a person to look at: PNG files
// under "screenshots\<folder>" in the folder the test runs in (the build tree's bin
// folder). They are written, never compared; tests check what they show through the
// captured pixels.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace shot {

// The PNG encoder of GDI+ (started by the caller).
bool FindPngEncoder(CLSID* out);

// The area of a device context from (left, top) as a 32-bit top-down DIB section, whose
// pixels PixelAt reads from memory; null when the area is empty. The caller deletes it.
HBITMAP CopyArea(HDC source, int left, int top, int width, int height);
// The window as it shows (read from its top-level window's surface, once nothing in it
// is left to paint: DrawnWait.h), as a 32-bit top-down DIB section; null when it cannot
// be read. The caller deletes it.
HBITMAP CaptureWindow(HWND wnd);
// The screen over the area, as it shows with every window over it (menus, dialogs), once
// it shows what they drew (DrawnWait.h); null when the area is empty. The caller deletes
// it.
HBITMAP CaptureScreen(const RECT& area);
// The pixel at x, y of a captured bitmap; CLR_INVALID outside it.
COLORREF PixelAt(HBITMAP bitmap, int x, int y);
// Writes the bitmap as screenshots\<folder>\<name>.png; false when it could not.
bool SavePng(const char* folder, const char* name, HBITMAP bitmap);
// Captures and writes the window; false when either failed.
bool SaveWindow(const char* folder, const char* name, HWND wnd);

// Dark pixels (text, lines) inside a control drawn on a light background; -1 when the
// control does not show mostly light (not painted, or painted black).
int TextPixels(HWND control);

// The texts of the dialog's labels, check boxes and radio buttons that do not fit their
// controls (cut off at the right or bottom), as "<id>: <text>"; empty when all fit.
std::vector<std::string> ClippedTexts(HWND dialog);

} // namespace shot
