/*
 * Draws a fader and turns mouse movement into its value. CapPosition maps a value to the cap's
 * pixel position, and ValueAtPoint maps a mouse point back, less m_grab, the spot on the cap that
 * the mouse holds. A press sets m_grab before asking for a value, and the moves and the release
 * that follow rely on it. Draw places the track and the cap from the same travel and style row, so
 * picture and hit test agree.
 */
#include "ui/toolkit/controls/FaderControl.h"

#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/SkinColors.h"

#include <gdiplus.h>

#include <cmath>
#include <string>
#include <vector>

// A row's position is the style index and also selects its images, so table and pictures stay in
// step when rows are added at the end.
const tFaderStyle CFaderControl::kStyles[kStyleCount] = {
    {0, L"res\\pngs\\faderVM", L"C", 10, 2, 5, -1, 3, 1, 0},
    {1, L"res\\pngs\\faderHM", L"C", 10, 0, 0, -1, 3, 0, 0},
    {0, L"res\\pngs\\faderVM", L"CLeft", 10, 0, 5, -1, 3, 0, 2},
    {0, L"res\\pngs\\faderVM", L"CRight", 10, 2, 5, -1, 3, 1, 0},
};

namespace {

// The order must match the order in which FaderImages adds the names, as Piece() uses these values
// as offsets within a row's group of images.
enum Piece
{
    kBegin,
    kMiddle,
    kEnd,
    kCap,
    kPieceCount
};

// Both colours are translucent, alpha 0x80 for the fill and 0x40 for the frame, so the track shows
// through.
constexpr Gdiplus::ARGB kActiveFill = 0x80FFEFDF;
constexpr Gdiplus::ARGB kActiveFrame = 0x40FFEFDF;

CSharedImages& FaderImages()
{
    // The list is built once, on the first call, and the faders share the set.
    static CSharedImages images([] {
        std::vector<std::wstring> names;
        // Rows with the same base name repeat the track names on purpose: each row must add
        // exactly kPieceCount entries for the index arithmetic to hold. Row 2 ends with
        // faderVMCLeft.png.
        for (const tFaderStyle& row : CFaderControl::kStyles) {
            const std::wstring base = row.baseName;
            names.push_back(base + L"B.png");
            names.push_back(base + L"M.png");
            names.push_back(base + L"E.png");
            names.push_back(base + row.capSuffix + L".png");
        }
        return names;
    }());
    return images;
}

} // namespace

// One setting for all faders, read at the start of each drag.
bool CFaderControl::s_hideCursor = true;

BEGIN_MESSAGE_MAP(CFaderControl, CValueControl)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CFaderControl::CFaderControl(const tXS3WndStyle* style, int styleIndex, int travel, bool noSelfRedraw)
    : CValueControl(style, styleIndex, kStyleCount, 0, noSelfRedraw), m_travel(travel),
      m_images(FaderImages())
{
    // The wheel with Ctrl restores the default as a drag does: only a change is told.
    m_wheelResetsOnChangeOnly = true;
}

BOOL CFaderControl::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    return CreateControl(TEXT("CFaderControl"), rect, parent, id, owner, drawNow);
}

Gdiplus::Bitmap* CFaderControl::Piece(int piece) const
{
    // Style 2 with kCap gives 2 * 4 + 3 = 11, the last image of the third row.
    return m_images.Get().GetImage(static_cast<size_t>(m_styleIndex) * kPieceCount +
                                   static_cast<size_t>(piece));
}

void CFaderControl::SetRange(double a, double b, double step)
{
    SetBounds(a, b, step);
    // Computed from the stored limits, so SetBounds has to run first. Limits of 0 and 128 give a
    // unit of about 3.
    m_wheelUnit = static_cast<float>((m_maximum - m_minimum) / 42.666);
}

// The cap's near edge moves over m_travel pixels, so the control needs that plus one cap length:
// travel 100 and a cap of 20 make 120. A missing cap counts as zero.
void CFaderControl::GetImageSize(int* width, int* height) const
{
    Gdiplus::Bitmap* cap = Piece(kCap);
    const int cw = cap != nullptr ? toolkit::ImageWidth(cap) : 0;
    const int ch = cap != nullptr ? toolkit::ImageHeight(cap) : 0;
    if (Row().orientation == kHorizontal) {
        *width = m_travel + cw;
        *height = ch;
    } else {
        *width = cw;
        *height = m_travel + ch;
    }
}

POINT CFaderControl::CapPosition(double value) const
{
    const double range = m_maximum - m_minimum;
    // Equal limits would divide by zero; the cap then rests at the minimum.
    const double fraction = range != 0.0 ? (value - m_minimum) / range : 0.0;
    if (Row().orientation == kHorizontal)
        return {static_cast<LONG>(fraction * m_travel), 0};
    // The vertical axis is turned over, with the minimum at the bottom. With limits 0 to 10 and
    // travel 100, the value 2.5 gives y = 75, while a horizontal fader gives x = 25.
    return {0, static_cast<LONG>(m_travel - m_travel * fraction)};
}

// Inverse of CapPosition. With limits 0 to 10, travel 100 and a grab of 5, y = 80 gives (5 + 100 -
// 80) / 100 * 10 = 2.5. A point beyond the travel gives a value outside the limits, as nothing is
// clamped here. The coordinates are doubles so that a fine drag can pass fractions of a pixel.
double CFaderControl::ValueAtPoint(double x, double y) const
{
    // A fader without travel has one position: its minimum.
    if (m_travel == 0)
        return m_minimum;
    const double range = m_maximum - m_minimum;
    if (Row().orientation == kHorizontal)
        return m_minimum + (x - m_grab.x) / m_travel * range;
    return m_minimum + (m_grab.y + m_travel - y) / m_travel * range;
}

// Puts the pointer on the grabbed spot of the cap, so that the next plain move continues from the
// current value instead of jumping.
void CFaderControl::CursorToCap()
{
    const POINT cap = CapPosition(m_value);
    POINT screen{cap.x + m_grab.x, cap.y + m_grab.y};
    ::ClientToScreen(m_hWnd, &screen);
    ::SetCursorPos(screen.x, screen.y);
}

void CFaderControl::OnLButtonDown(UINT flags, CPoint point)
{
    // With Alt held no drag begins and the value stays; the press just goes on to the base class.
    if (!toolkit::IsKeyHeld(VK_MENU)) {
        BeginDrag(s_hideCursor);
        if (m_hasDefault && toolkit::IsKeyHeld(VK_CONTROL)) {
            ResetToDefault();
        } else if (Gdiplus::Bitmap* cap = Piece(kCap); cap != nullptr) {
            const tFaderStyle& row = Row();
            const POINT at = CapPosition(m_value);
            const RECT capRect{at.x, at.y, at.x + toolkit::ImageWidth(cap), at.y + toolkit::ImageHeight(cap)};
            RECT client;
            ::GetClientRect(m_hWnd, &client);
            // The margin strip at the far edge is not part of the track: a press there moves no
            // cap.
            const bool beforeFarEdge = row.orientation == kHorizontal
                                           ? point.x < client.right - row.capXMargin
                                           : point.y < client.bottom - row.capYMargin;
            if (::PtInRect(&capRect, point) != FALSE) {
                // Keeping the offset within the cap stops it from jumping to the pointer: a press
                // at y = 80 on a cap at 75 stores 5, which maps back to 75.
                m_grab = {point.x - at.x, point.y - at.y};
            } else if (beforeFarEdge) {
                // A press on the track centres the cap, less its margin, on the pointer. The grab
                // must be set before ValueAtPoint, which subtracts it.
                m_grab = {(toolkit::ImageWidth(cap) - row.capXMargin) / 2,
                          (toolkit::ImageHeight(cap) - row.capYMargin) / 2};
                Store(ValueAtPoint(point.x, point.y));
                RedrawUnlessOwnerDoes();
                PostChanged();
            }
        }
    }
    CXS3BaseWnd::OnLButtonDown(flags, point);
}

void CFaderControl::OnMouseMove(UINT flags, CPoint point)
{
    if (m_tracking) {
        const bool shift = toolkit::IsKeyHeld(VK_SHIFT);
        // Ctrl is tested before Shift, so with both held the default wins.
        if (m_hasDefault && toolkit::IsKeyHeld(VK_CONTROL)) {
            ChangeTo(m_defaultValue);
        } else if (shift) {
            // The first move with Shift just records the anchor and changes nothing. Later ones
            // count their distance from it in reduced form: with a divisor of 10, a move of 20
            // pixels acts like 2.
            if (m_fine) {
                const double x = m_fineAnchor.x + (point.x - m_fineAnchor.x) / m_fineDivisor;
                const double y = m_fineAnchor.y + (point.y - m_fineAnchor.y) / m_fineDivisor;
                ChangeTo(ValueAtPoint(x, y));
            } else {
                m_fineAnchor = point;
            }
        } else if (m_fine) {
            // Shift was let go: the cap is put back under the mouse.
            CursorToCap();
        } else {
            ChangeTo(ValueAtPoint(point.x, point.y));
        }
        // Updated last, because the branches above compare the key's state now with that at the
        // previous move.
        m_fine = shift;
    }
    CXS3BaseWnd::OnMouseMove(flags, point);
}

void CFaderControl::OnLButtonUp(UINT flags, CPoint point)
{
    if (m_tracking) {
        // Cleared before the capture goes, since ReleaseCapture sends WM_CAPTURECHANGED at once
        // and its handling should find the drag over.
        m_tracking = false;
        ::ReleaseCapture();
        // A release during a fine drag leaves the pointer away from the cap, so it is moved back
        // before m_cursor.Show().
        if (m_fine) {
            m_fine = false;
            CursorToCap();
        }
        m_cursor.Show();
    }
    Default();
}

void CFaderControl::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    Gdiplus::Bitmap* begin = Piece(kBegin);
    Gdiplus::Bitmap* middle = Piece(kMiddle);
    Gdiplus::Bitmap* end = Piece(kEnd);
    Gdiplus::Bitmap* cap = Piece(kCap);
    // One missing image leaves the whole fader undrawn rather than in parts.
    if (begin == nullptr || middle == nullptr || end == nullptr || cap == nullptr)
        return;
    const tFaderStyle& row = Row();
    toolkit::ClipTo(graphics, clip);
    graphics->SetSmoothingMode(static_cast<Gdiplus::SmoothingMode>(
        GetSkinColors()->GetSmoothingMode(CSkinColors::kSmoothingHighSpeed)));
    const int wb = toolkit::ImageWidth(begin);
    const int hb = toolkit::ImageHeight(begin);
    const int we = toolkit::ImageWidth(end);
    const int he = toolkit::ImageHeight(end);
    const int cw = toolkit::ImageWidth(cap) - row.capXMargin;
    const int ch = toolkit::ImageHeight(cap) - row.capYMargin;
    const POINT at = CapPosition(m_value);
    if (row.orientation == kHorizontal) {
        const int x = row.trackOffsetAlong + cw / 2 - row.trackInset / 2;
        const int y = row.trackOffsetAcross + ch / 2 - hb / 2;
        // The offset cancels out at the far end, so it shifts just the start of the track. With
        // travel 100, cw 20, inset 10 and no offset or extra, the track runs from 5 to 115: the
        // path of the cap's centre, 10 to 110, plus half the inset at each end.
        const int length = row.trackExtraLength + row.trackInset + m_travel - row.trackOffsetAlong - we - wb;
        graphics->DrawImage(begin, x, y, wb, hb);
        graphics->DrawImage(middle, Gdiplus::Rect(x + wb, y, length, toolkit::ImageHeight(middle)), 0, 0,
                            toolkit::ImageWidth(middle) - 1, toolkit::ImageHeight(middle),
                            Gdiplus::UnitPixel);
        graphics->DrawImage(end, x + wb + length, y, we, he);
        graphics->DrawImage(cap, static_cast<int>(at.x), row.capOffsetAcross, toolkit::ImageWidth(cap),
                            toolkit::ImageHeight(cap));
        return;
    }
    const int x = row.trackOffsetAcross + cw / 2 - wb / 2;
    const int y = row.trackOffsetAlong + ch / 2 - row.trackInset / 2;
    const int length = row.trackExtraLength + row.trackInset + m_travel - row.trackOffsetAlong - he - hb;
    graphics->DrawImage(begin, x, y, wb, hb);
    // The last row of the slice stays out of the stretch, as the last column does in the
    // horizontal case.
    graphics->DrawImage(middle, Gdiplus::Rect(x, y + hb, toolkit::ImageWidth(middle), length), 0, 0,
                        toolkit::ImageWidth(middle), toolkit::ImageHeight(middle) - 1, Gdiplus::UnitPixel);
    graphics->DrawImage(end, x, y + hb + length, we, he);
    // Painted between track and cap, so the cap stays clear of the tint. Horizontal faders have
    // returned by now and show no highlight.
    if (m_active) {
        // The frame's right line falls on the rectangle's edge, so a width of wb + 7 starting at x
        // - 4 leaves four pixels on both sides of the track.
        const Gdiplus::Rect around(x - 4, y - 1, wb + 7, hb + length + he + 2);
        Gdiplus::SolidBrush fill{Gdiplus::Color(kActiveFill)};
        graphics->FillRectangle(&fill, around);
        Gdiplus::Pen frame(Gdiplus::Color(kActiveFrame), 1.0F);
        graphics->DrawRectangle(&frame, around);
    }
    graphics->DrawImage(cap, row.capOffsetAcross, static_cast<int>(at.y), toolkit::ImageWidth(cap),
                        toolkit::ImageHeight(cap));
}
