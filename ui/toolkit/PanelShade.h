// The shade the editor's panels lay over their background texture: from one colour at
// both edges to the other in the middle, mirrored at the middle, gamma corrected.
#pragma once

#include <windows.h>

#include <gdiplus.h>

void FillMirroredShade(Gdiplus::Graphics* graphics, const Gdiplus::Rect& area, Gdiplus::ARGB edge,
                       Gdiplus::ARGB middle);
