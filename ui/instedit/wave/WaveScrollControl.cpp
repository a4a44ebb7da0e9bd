/*
 * Keeps a shown range of frames over a whole wave and lets the mouse change it. Moves without a
 * button set a hover state; a press turns that state into a drag, or pages when nothing is
 * hovered, and the release clears it. Drags work from the range stored at the press and pass
 * through the range setters, which hold the limits, while paging moves both ends directly. After a
 * user change the control posts a message to its parent and redraws itself.
 */
#include "ui/instedit/wave/WaveScrollControl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/mfc/Cursor.h"
#include "ui/toolkit/ControlLook.h"

namespace {

constexpr int kMinShown = 10; // frames a range shows at least
constexpr int kEdgeSlop = 2;  // pixels either side of an edge that grab it
constexpr Gdiplus::ARGB kBackground = 0xFF000040;
constexpr Gdiplus::ARGB kHatchFore = 0xFF604060;
constexpr Gdiplus::ARGB kHandle = 0xFF504080;
constexpr Gdiplus::ARGB kHandleLine = 0xFF605090;
// The alpha byte below FF lets the handle show through the marker lines.
constexpr Gdiplus::ARGB kLoopStart = 0xC000FF00;
constexpr Gdiplus::ARGB kLoopEnd = 0xC0FF0000;
constexpr Gdiplus::ARGB kOffset = 0x80FFFF00;
constexpr Gdiplus::ARGB kFrame = 0xFF404040;

} // namespace

BEGIN_MESSAGE_MAP(CWaveScrollControl, CXS3BaseWnd)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_SETCURSOR()
ON_WM_SIZE()
END_MESSAGE_MAP()

CWaveScrollControl::CWaveScrollControl(const tXS3WndStyle* style, int width, int height)
    : CXS3BaseWnd(style), m_width(width), m_height(height)
{
    // The order start, end, handle is the one CursorOf relies on.
    m_cursors[0] = AfxLoadCursor(kCursorStart);
    m_cursors[1] = AfxLoadCursor(kCursorEnd);
    m_cursors[2] = AfxLoadCursor(kCursorHandle);
}

BOOL CWaveScrollControl::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    return CreateControl(TEXT("CWaveScrollControl"), rect, parent, id, owner, drawNow);
}

// ---- Range ----------------------------------------------------------------------------

void CWaveScrollControl::SetTotal(int frames)
{
    // XOfFrame divides by the total, so it must not be 0. A range that was already set is left as
    // it is.
    m_total = std::max(frames, 1);
    if (m_last == -1)
        SetView(0, m_total);
}

void CWaveScrollControl::SetView(int first, int last)
{
    if (m_total <= kMinShown) {
        m_first = 0;
        m_last = m_total;
        return;
    }
    m_first = std::max(first, 0);
    // The end is settled first and the start then gives way to it: with 1000 frames, (500, 505)
    // becomes 495 to 505. The end has no upper bound here, so a handle drag can move the range
    // past the wave.
    m_last = std::max(last, kMinShown);
    m_first = std::min(m_first, m_last - kMinShown);
}

void CWaveScrollControl::SetStart(int first)
{
    // The bound at 0 comes second, so a small or unset end cannot make the start negative.
    first = std::min(first, m_last - std::min(m_total, kMinShown));
    m_first = std::max(first, 0);
}

void CWaveScrollControl::SetEnd(int last)
{
    last = std::max(last, m_first + std::min(m_total, kMinShown));
    // A drag to the right edge gives the total from FrameOfX and ends at total - 1 here, while
    // SetView accepts the total itself.
    if (last >= m_total)
        last = m_total - 1;
    m_last = last;
}

void CWaveScrollControl::SetMarkers(int loopStart, int loopEnd, int offset)
{
    m_loopStart = loopStart;
    m_loopEnd = loopEnd;
    m_offset = offset;
}

void CWaveScrollControl::GetMarkers(int* loopStart, int* loopEnd, int* offset) const
{
    *loopStart = m_loopStart;
    *loopEnd = m_loopEnd;
    *offset = m_offset;
}

int CWaveScrollControl::XOfFrame(long long frame) const
{
    return static_cast<int>(std::lround(static_cast<double>(frame) / m_total * m_width));
}

int CWaveScrollControl::FrameOfX(int x) const
{
    // The right edge maps to the total without rounding, and a width of 0 must not reach the
    // division. Other positions are not clamped: a captured mouse can give x below 0 or beyond the
    // width, which the range setters have to handle.
    if (x == m_width || m_width <= 0)
        return m_total;
    return static_cast<int>(std::lround(static_cast<double>(x) / m_width * m_total));
}

void CWaveScrollControl::ReportRange()
{
    HWND parent = ::GetParent(m_hWnd);
    // The message is posted, so the parent handles it after the mouse handler has returned. It
    // carries no range; the parent has to ask the control for it.
    if (parent != nullptr)
        ::PostMessage(parent, UWM_VIEW_RANGE_CHANGED, static_cast<WPARAM>(GetDlgCtrlID()), 0);
}

// ---- Mouse ----------------------------------------------------------------------------

HCURSOR CWaveScrollControl::CursorOf(int state) const
{
    switch (state) {
    case kHoverStart:
    case kDragStart:
        return m_cursors[0];
    case kHoverEnd:
    case kDragEnd:
        return m_cursors[1];
    case kHoverHandle:
    case kDragHandle:
        return m_cursors[2];
    default:
        return nullptr;
    }
}

// Windows sends no WM_SETCURSOR while the mouse is captured, so during a drag the cursor has to be
// set from the move handler.
void CWaveScrollControl::ShowStateCursor()
{
    HCURSOR cursor = CursorOf(m_state);
    if (cursor != nullptr)
        ::SetCursor(cursor);
}

void CWaveScrollControl::OnMouseMove(UINT flags, CPoint point)
{
    const int x = point.x;
    // A negative m_pressX means that no button is held, so this move only updates the hover state.
    if (m_pressX < 0) {
        const int xs = XOfFrame(m_first);
        const int xe = XOfFrame(m_last);
        int state = kStateNone;
        // The start edge is tested first and wins when both edges lie within reach of the mouse.
        if (std::abs(x - xs) <= kEdgeSlop)
            state = kHoverStart;
        else if (std::abs(x - xe) > kEdgeSlop)
            state = xs < x && x < xe ? kHoverHandle : kStateNone;
        else
            state = kHoverEnd;
        m_state = state;
        if (state != kStateNone) {
            Redraw(false);
            ShowStateCursor();
        }
        CXS3BaseWnd::OnMouseMove(flags, point);
        return;
    }
    switch (m_state) {
    case kDragStart:
        // Back at the press position the stored frame is used, because a pixel can stand for many
        // frames. With 100000 frames on 500 pixels, a start of 130 lies at x 1, which would
        // convert back to 200.
        SetStart(x == m_pressX ? m_pressFirst : FrameOfX(x));
        break;
    case kDragHandle: {
        // The shift is measured from the press, not from the last move, so truncation does not add
        // up. The product is formed in 64 bits since pixels times frames can exceed an int.
        const long long shift = static_cast<long long>(x - m_pressX) * m_total / std::max(m_width, 1);
        SetView(static_cast<int>(m_pressFirst + shift), static_cast<int>(m_pressLast + shift));
        break;
    }
    case kDragEnd:
        SetEnd(x == m_pressX ? m_pressLast : FrameOfX(x));
        break;
    default:
        CXS3BaseWnd::OnMouseMove(flags, point);
        return;
    }
    ReportRange();
    Redraw(false);
    ShowStateCursor();
}

void CWaveScrollControl::OnLButtonDown(UINT flags, CPoint point)
{
    // With the capture, moves and the release still arrive when the mouse leaves this thin bar.
    SetCapture();
    m_pressX = point.x;
    m_pressFirst = m_first;
    m_pressLast = m_last;
    if (m_state == kStateNone) {
        const int width = m_last - m_first;
        bool changed = false;
        if (m_first < m_total) {
            const int xs = XOfFrame(m_first);
            const int xe = XOfFrame(m_last);
            if (point.x > xe) {
                // Paging right is not held at the end of the wave.
                m_first += width / 2;
                m_last += width / 2;
                changed = true;
            } else if (point.x < xs) {
                // The shift is cut to the frames left before the range, which keeps its width: 30
                // to 130 becomes 0 to 100.
                const int shift = std::min(width / 2, m_first);
                m_first -= shift;
                m_last -= shift;
                changed = true;
            }
        } else {
            // Paged past the end: back to the wave's last range of this width.
            m_first = std::max(m_total - width, 0);
            // With 1000 frames, a range of 1000 to 1200 returns to 800 to 1000.
            m_last = m_total;
            changed = true;
        }
        if (changed) {
            ReportRange();
            Redraw(false);
        }
    } else if (m_state == kHoverStart || m_state == kHoverHandle || m_state == kHoverEnd) {
        // Each drag state is one below its hover state, so the enum values must keep this pairing.
        m_state -= 1;
    }
    SetFocus();
    CXS3BaseWnd::OnLButtonDown(flags, point);
}

void CWaveScrollControl::OnLButtonUp(UINT flags, CPoint point)
{
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    // The hover state is found again only by the next mouse move.
    m_state = kStateNone;
    m_pressX = -1;
}

void CWaveScrollControl::OnLButtonDblClk(UINT flags, CPoint point)
{
    if (point.x > XOfFrame(m_first) && point.x < XOfFrame(m_last)) {
        SetView(0, m_total);
        ReportRange();
        Redraw(false);
    }
}

BOOL CWaveScrollControl::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message)
{
    // Outside the client area, or with nothing hovered, the base class chooses the cursor.
    HCURSOR cursor = hitTest == HTCLIENT ? CursorOf(m_state) : nullptr;
    if (cursor == nullptr)
        return CXS3BaseWnd::OnSetCursor(wnd, hitTest, message);
    ::SetCursor(cursor);
    return TRUE;
}

void CWaveScrollControl::OnSize(UINT type, int cx, int cy)
{
    m_width = cx;
    m_height = cy;
    CXS3BaseWnd::OnSize(type, cx, cy);
}

// ---- Drawing --------------------------------------------------------------------------

void CWaveScrollControl::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    toolkit::ClipTo(graphics, clip);
    // Paging can move the start to or past the total; the hatched background then shows that no
    // part of the wave is in the range.
    if (m_first < m_total) {
        Gdiplus::SolidBrush background{Gdiplus::Color(kBackground)};
        graphics->FillRectangle(&background, 0, 0, m_width, m_height);
    } else {
        Gdiplus::HatchBrush hatch(Gdiplus::HatchStyleBackwardDiagonal, Gdiplus::Color(kHatchFore),
                                  Gdiplus::Color(kBackground));
        graphics->FillRectangle(&hatch, 0, 0, m_width, m_height);
    }
    const int xs = XOfFrame(m_first);
    const int xe = XOfFrame(m_last);
    // A short range in a long wave can round to a single pixel column, where a rectangle would
    // have no width. A line keeps it visible.
    if (xs < xe) {
        Gdiplus::SolidBrush handle{Gdiplus::Color(kHandle)};
        graphics->FillRectangle(&handle, xs, 1, xe - xs, m_height - 2);
    } else {
        Gdiplus::Pen line(Gdiplus::Color(kHandleLine), 1.0F);
        graphics->DrawLine(&line, xs, 1, xe, m_height - 2);
    }
    const struct
    {
        int frame;
        Gdiplus::ARGB colour;
    } marks[] = {{m_loopStart, kLoopStart}, {m_loopEnd, kLoopEnd}, {m_offset, kOffset}};
    for (const auto& mark : marks) {
        // Markers start at -1, which means not set.
        if (mark.frame < 0)
            continue;
        Gdiplus::Pen pen(Gdiplus::Color(mark.colour), 1.0F);
        pen.SetDashStyle(Gdiplus::DashStyleDot);
        const int x = XOfFrame(mark.frame);
        graphics->DrawLine(&pen, x, 1, x, m_height - 1);
    }
    Gdiplus::Pen frame(Gdiplus::Color(kFrame), 1.0F);
    graphics->DrawLine(&frame, 0, 0, 0, m_height - 1);
    graphics->DrawLine(&frame, 0, 1, m_width - 1, 1);
    graphics->DrawLine(&frame, m_width - 1, 0, m_width - 1, m_height - 1);
    graphics->DrawLine(&frame, 0, m_height - 1, m_width - 1, m_height - 1);
}
