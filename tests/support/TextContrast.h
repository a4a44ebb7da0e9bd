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

// Prints the faults of TextContrastFaults() under the picture's name. True when there
// are none, or when faults are only reported (the default: the windows whose text is
// not yet mended would fail their tests); RequireLegibleText(true) makes them count.
bool TextIsLegible(const char* picture);
void RequireLegibleText(bool required);

// Makes illegible text count for one scope (a test whose pictures are to be read).
class CScopedLegibleText
{
public:
    CScopedLegibleText() { RequireLegibleText(true); }
    ~CScopedLegibleText() { RequireLegibleText(false); }
    CScopedLegibleText(const CScopedLegibleText&) = delete;
    CScopedLegibleText& operator=(const CScopedLegibleText&) = delete;
};

// The contrast ratio of two colours by their relative luminance (1 to 21).
double ContrastRatio(COLORREF a, COLORREF b);

} // namespace shot
