// Pieces every drawn control shares: the grey veil over a disabled control, the two
// focus frames of the active control, the default caption fonts, and the check that a
// control survived a message it sent to its parent.
#pragma once

#include "platform/mfc/Mfc.h"

#include <gdiplus.h>

namespace toolkit {

// Covers a disabled (or dimmed) control.
constexpr Gdiplus::ARGB kDisabledVeil = 0xA05F5F5F;
// The frames around the active control, outer then inner.
constexpr Gdiplus::ARGB kFocusFrameOuter = 0xC0FFEFDF;
constexpr Gdiplus::ARGB kFocusFrameInner = 0x60FFEFDF;
// Caption fonts made when the owner gives none: Arial bold, in pixels.
constexpr Gdiplus::REAL kCaptionFontPixels = 8.0F;
constexpr Gdiplus::REAL kFastCaptionFontPixels = 9.0F;

// A bold Arial of the given pixel size; the caller owns it.
Gdiplus::Font* MakeCaptionFont(Gdiplus::REAL pixels);
// Makes the bold Arial in *font when there is none yet.
void EnsureCaptionFont(Gdiplus::Font** font, Gdiplus::REAL pixels);
// The ink of text drawn straight on a colour: near-black or white, whichever stands out
// more from it.
Gdiplus::ARGB InkOn(const Gdiplus::Color& behind);
// The colour's relative luminance (0 black to 1 white), as contrast ratios are reckoned.
double RelativeLuminance(const Gdiplus::Color& c);
// A copy of the font, or null for none; the caller owns it.
Gdiplus::Font* CopyFont(const Gdiplus::Font* font);
// A picture's size in pixels; 0 for none.
int ImageWidth(Gdiplus::Image* image);
int ImageHeight(Gdiplus::Image* image);
// Limits drawing to the clip rectangle (client coordinates); none leaves the clip as is.
void ClipTo(Gdiplus::Graphics* graphics, const RECT* clip);
// The two focus frames of a width x height control.
void DrawFocusFrames(Gdiplus::Graphics* graphics, int width, int height);

// Whether wnd is still the object of the window it had as hwnd. A parent may delete a
// control while handling a message the control sent; the control's window goes with it,
// so this is false then. Only the handle is looked at, never the object.
bool IsStillAttached(HWND hwnd, const CWnd* wnd);

} // namespace toolkit
