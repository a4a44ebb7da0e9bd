// Value types of the window layer: points, sizes and rectangles that convert freely to
// and from their Win32 forms.
#pragma once

#include <windows.h>

// Thin classes over POINT, SIZE and RECT that add no data and no virtual functions, so they keep
// the layout of the Win32 structures and can be passed in their place. The point's packed
// constructor goes through short to keep the sign: a low word of 0xFFFF gives -1, not 65535, as
// happens left of the primary monitor. Rectangles count right and bottom as just outside.
class CPoint : public POINT
{
public:
    CPoint() : POINT{0, 0} {}
    CPoint(int x0, int y0) : POINT{x0, y0} {}
    CPoint(POINT p) : POINT(p) {}
    // The packed x/y pair of a mouse message.
    explicit CPoint(LPARAM packed)
        : POINT{static_cast<short>(LOWORD(static_cast<DWORD_PTR>(packed))),
                static_cast<short>(HIWORD(static_cast<DWORD_PTR>(packed)))}
    {}
    bool operator==(const POINT& o) const { return x == o.x && y == o.y; }
};

class CSize : public SIZE
{
public:
    CSize() : SIZE{0, 0} {}
    CSize(int cx0, int cy0) : SIZE{cx0, cy0} {}
    CSize(SIZE s) : SIZE(s) {}
    bool operator==(const SIZE& o) const { return cx == o.cx && cy == o.cy; }
};

class CRect : public RECT
{
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& rc) : RECT(rc) {}
    CRect(POINT topLeft, SIZE size) : RECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy} {}

    // Negative when right is less than left; nothing here puts the edges in order.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return {Width(), Height()}; }
    CPoint TopLeft() const { return {left, top}; }
    CPoint BottomRight() const { return {right, bottom}; }
    bool IsRectEmpty() const { return left >= right || top >= bottom; }
    // CRect(0, 0, 10, 10) contains (9, 9) but not (10, 10), so adjoining rectangles never share a
    // point.
    bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    void OffsetRect(int dx, int dy) { left += dx, right += dx, top += dy, bottom += dy; }
    void InflateRect(int dx, int dy) { left -= dx, right += dx, top -= dy, bottom += dy; }
    // DeflateRect(2, 3) turns (0, 0, 10, 10) into (2, 3, 8, 7).
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    // Without the leading :: the name would find this member and not the Win32 function. When
    // nothing overlaps, this becomes all zeros and the result is false.
    bool IntersectRect(const RECT& a, const RECT& b) { return ::IntersectRect(this, &a, &b) != FALSE; }
    bool operator==(const RECT& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};
