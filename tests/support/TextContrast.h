// The contrast of drawn text, checked on every screenshot the tests write.
//
// Text regions are known, not guessed: every GDI+ DrawString of the modules under watch
// (the test program, a plug-in it loads) is recorded as it is drawn: its ink (the solid
// brush's colour) and its measured box, mapped to the pixels of the bitmap it was drawn
// into (the back buffer of a window tree). At a screenshot the boxes drawn since the last
// one are looked at in their bitmaps as they are now: the pixels behind the text are the
// box's median brightness, and the ink's relative luminance against them must reach
// 4.5:1. A box with no pixel near its ink any more (drawn over since) is passed by.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace shot {

// The least contrast of text against the pixels behind it.
constexpr double kLeastTextContrast = 4.5;

// Starts recording the text drawn by the modules loaded now (the program and the DLLs
// outside the system folder that draw with GDI+); again after loading a plug-in.
void WatchText();

// The texts drawn since the last call whose contrast is below kLeastTextContrast, as
// "<text>" at (x, y) of its buffer: <ratio>:1 (<ink> on <background>); and forgets them.
std::vector<std::string> TextContrastFaults();

// Prints the faults of TextContrastFaults() under the picture's name; true when there are
// none. Every picture a test keeps must be readable: a fault fails the test that kept it.
bool TextIsLegible(const char* picture);

// The contrast ratio of two colours by their relative luminance (1 to 21).
double ContrastRatio(COLORREF a, COLORREF b);

} // namespace shot
