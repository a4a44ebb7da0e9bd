/*
 * Corrects a proposed window rectangle against its owner's: moving shifts the whole window, sizing
 * cuts only the dragged edges.
 */
#include "ui/window/base/FloatingRects.h"

RECT LoaderKeepInside(const RECT& moving, const RECT& owner)
{
    RECT rect = moving;
    const LONG width = rect.right - rect.left;
    const LONG height = rect.bottom - rect.top;
    // The right and bottom edges first, so that a window larger than its owner keeps its
    // left and top edges inside.
    if (rect.right > owner.right)
        rect.left = owner.right - width;
    // Only left and top are shifted here; for an owner 0 to 800 wide, a window from 600 to 900
    // gets left 500, and right becomes 800 at the end. One 1000 wide gets a negative left, which
    // the next tests bring back to 0.
    if (rect.bottom > owner.bottom)
        rect.top = owner.bottom - height;
    if (rect.left < owner.left)
        rect.left = owner.left;
    if (rect.top < owner.top)
        rect.top = owner.top;
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    return rect;
}

RECT LoaderClampEdges(UINT edge, const RECT& sizing, const RECT& owner)
{
    RECT rect = sizing;
    const bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
    const bool right = edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT;
    const bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
    const bool bottom = edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;
    // A corner sets two of the flags, so both its edges are clamped; edges not dragged are left
    // alone even when outside.
    if (left && rect.left < owner.left)
        rect.left = owner.left;
    if (right && rect.right > owner.right)
        rect.right = owner.right;
    if (top && rect.top < owner.top)
        rect.top = owner.top;
    if (bottom && rect.bottom > owner.bottom)
        rect.bottom = owner.bottom;
    return rect;
}
