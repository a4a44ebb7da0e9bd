// Still pictures of the rack kept as bitmaps: a strip's scheme texture or shade, its
// edges and a member strip's band never change between paints, but GDI+ fills a window
// tree's back buffer through a temporary bitmap and a blend for each fill under Wine.
// Each look is drawn once per row into a bitmap as wide as a strip and as tall as the
// rack, and copied for every paint after that. The bitmaps go with the editor's texture
// (they are drawn from it): kept from one open to the next while it is.
#pragma once

#include <windows.h>

#include <functional>

namespace Gdiplus {
class Graphics;
}

// Draws row `row` of a look: the graphics' origin is the row's top left corner.
using tBackdropDraw = std::function<void(Gdiplus::Graphics* graphics, int row)>;

// Copies row `row` (0 to rows - 1) of look `look`, each row width x height, onto the
// graphics at its origin, inside `clip` (in the same coordinates) when there is one;
// `draw` makes the row the first time. False when it cannot be copied (the graphics
// turns or scales, or no bitmap could be made): the caller draws the row itself.
bool PaintEditorBackdrop(Gdiplus::Graphics* graphics, const RECT* clip, int look, int width, int height,
                         int rows, int row, const tBackdropDraw& draw);
// Frees every kept bitmap.
void FreeEditorBackdrops();
// Bitmaps held (for tests).
int CountEditorBackdrops();
