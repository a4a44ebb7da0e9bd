// Rows and columns of a rectangle, for the panels that place their controls by hand: a
// run of equal cells down (rows) or across (columns) an area, each `pitch` pixels after
// the one before, so that a panel names its grid once instead of adding offsets.
#pragma once

#include <windows.h>

// Row `index` of `area`: as wide as the area, `height` high, starting `pitch * index`
// below its top.
constexpr RECT RowOf(const RECT& area, int height, int pitch, int index)
{
    const LONG top = area.top + pitch * index;
    return RECT{area.left, top, area.right, top + height};
}

// Column `index` of `area`: as high as the area, `width` wide, starting `pitch * index`
// right of its left edge.
constexpr RECT ColumnOf(const RECT& area, int width, int pitch, int index)
{
    const LONG left = area.left + pitch * index;
    return RECT{left, area.top, left + width, area.bottom};
}
