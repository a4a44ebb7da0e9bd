/*
 * Turns mouse and key input on the bar into selection changes and zone drags, and paints the
 * result. An x coordinate becomes a key through m_spans and the key becomes a zone through
 * m_model, which also holds the selection and the displaced ranges. Both buttons run the same
 * path: BeginPress records the start, StartDrag arms a drag, OnMouseMove chooses its mode and
 * feeds it offsets in keys, and FinishDrag applies the outcome. While m_dragOffset is not zero,
 * painting uses the displaced ranges instead of the stored ones.
 */
#include "ui/toolkit/keyboard/KeyboardSplitControl.h"

#include "ui/toolkit/ControlLook.h"

#include <gdiplus.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr Gdiplus::ARGB kSplitBackground = 0xFF000040;
constexpr Gdiplus::ARGB kZoneColour = 0xFFFFFFFF;
constexpr Gdiplus::ARGB kSelectedColour = 0xFF6C6C00;
constexpr Gdiplus::ARGB kCurrentColour = 0xFFFFFF00;
constexpr Gdiplus::ARGB kOverlapColour = 0xFFFF0000;
constexpr Gdiplus::ARGB kZoneEdge = 0xFF808080;
constexpr Gdiplus::ARGB kShadeTop = 0x1E000000;
constexpr Gdiplus::ARGB kShadeBottom = 0x1EFFFFFF;
constexpr Gdiplus::ARGB kSplitFrameDark = 0xFF404040;
constexpr Gdiplus::ARGB kSplitFrameLight = 0xFFC0C0C0;
constexpr int kDragThreshold = 2;

int ClampKey(int key)
{
    return std::clamp(key, 0, CZoneDragModel::kLastKey);
}

} // namespace

BEGIN_MESSAGE_MAP(CKeyboardSplitControl, CXS3BaseWnd)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_KEYDOWN()
ON_WM_SIZE()
END_MESSAGE_MAP()

CKeyboardSplitControl::CKeyboardSplitControl(const tXS3WndStyle* style, int width, int height,
                                             uint32_t optionBits)
    : CXS3BaseWnd(style), m_width(width), m_height(height), m_optionBits(optionBits)
{}

BOOL CKeyboardSplitControl::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    return CreateControl(TEXT("CKeyboardSplitControl"), rect, parent, id, owner, drawNow);
}

void CKeyboardSplitControl::SetZones(int count, const uint16_t* ranges)
{
    m_model.SetZones(count, ranges);
    // The new list may be shorter: with 3 zones a current index of 4 becomes -1. m_anchor is not
    // adjusted, which is why OnLButtonDown tests its range before using it.
    if (m_current >= m_model.GetCount())
        m_current = -1;
    if (m_hWnd != nullptr)
        Redraw(false);
}

void CKeyboardSplitControl::SetKeyPositions(int count, const int32_t* positions)
{
    m_spans.SetKeyPositions(count, positions);
}

void CKeyboardSplitControl::SetOptions(uint32_t bits, bool on)
{
    m_optionBits = on ? (m_optionBits | bits) : (m_optionBits & ~bits);
}

bool CKeyboardSplitControl::SelectZone(int index, bool on)
{
    if (index < 0 || index >= m_model.GetCount())
        return false;
    if (on || index != m_current) {
        m_model.Select(index, on);
        return true;
    }
    if ((m_optionBits & kKeepOneSelected) == 0) {
        m_model.Select(index, false);
        m_current = -1;
        return true;
    }
    // The current zone moves to the next selected zone above, else the nearest below.
    for (int i = index + 1; i < m_model.GetCount(); ++i) {
        // With zones 1, 3 and 4 selected and 3 current, this finds 4; with just 1 and 3 selected
        // the loop below finds 1. m_current takes the new index in the same step, so it does not
        // go on naming the zone just switched off.
        if (m_model.IsSelected(i)) {
            m_model.Select(index, false);
            m_current = i;
            return true;
        }
    }
    for (int i = index - 1; i >= 0; --i) {
        if (m_model.IsSelected(i)) {
            m_model.Select(index, false);
            m_current = i;
            return true;
        }
    }
    return false;
}

// Adds the zone to the selection without dropping the others, so callers that want it alone clear
// first. The index is stored without a range test and must be valid.
void CKeyboardSplitControl::SetCurrentZone(int index)
{
    m_current = index;
    m_model.Select(index, true);
}

// Under kKeepOneSelected the current zone is selected again after the wipe, so the selection ends
// up empty only if there is no current zone.
void CKeyboardSplitControl::ClearSelection()
{
    m_model.ClearSelection();
    if ((m_optionBits & kKeepOneSelected) == 0)
        m_current = -1;
    else if (m_current >= 0)
        m_model.Select(m_current, true);
}

int CKeyboardSplitControl::KeyFromX(int x) const
{
    return m_spans.KeyAt(x);
}

void CKeyboardSplitControl::Post(UINT message)
{
    HWND parent = ::GetParent(m_hWnd);
    if (parent != nullptr)
        ::PostMessage(parent, message, static_cast<WPARAM>(GetDlgCtrlID()), 0);
}

void CKeyboardSplitControl::StartDrag(int zone, int x)
{
    m_dragMode = kPending;
    m_model.StartDrag(zone);
    const tZoneRecord& z = m_model.GetZone(zone);
    // For a zone drawn from x 100 to 180 the middle is 140, so a press at 150 grabs the high edge.
    // The half is stored as a DragMode value, ready for OnMouseMove to use if Alt is down when the
    // drag starts.
    const int middle = (m_spans.Start(ClampKey(z.low)) + m_spans.End(ClampKey(z.high))) / 2;
    m_grabbedHalf = x >= middle ? kResizeHigh : kResizeLow;
}

int CKeyboardSplitControl::BeginPress(CPoint point)
{
    SetCapture();
    m_pressPoint = point;
    m_dragOffset = 0;
    m_dragMode = kNoDrag;
    const int key = KeyFromX(point.x);
    // Off the keys m_pressedKey keeps its old value; the mode stays kNoDrag, so no offset is
    // computed from it.
    if (key < 0)
        return -1;
    m_pressedKey = key;
    return m_model.ZoneFromKey(key);
}

void CKeyboardSplitControl::OnLButtonDown(UINT flags, CPoint point)
{
    if (m_rightDown)
        return;
    m_leftDown = true;
    const int zone = BeginPress(point);
    if (zone >= 0) {
        if (::GetKeyState(VK_SHIFT) < 0) {
            // The model is cleared directly because ClearSelection would select the old current
            // zone again under kKeepOneSelected, even outside the range.
            m_model.ClearSelection();
            const int anchorLow = m_anchor >= 0 && m_anchor < m_model.GetCount()
                                      ? m_model.GetZone(m_anchor).low
                                      : m_model.GetZone(zone).low;
            // The range goes by low keys, in either direction: an anchor at 60 and a click on a
            // zone starting at 36 select the zones whose low key is 36 to 60. m_anchor is left
            // alone, so another Shift click measures from the same zone.
            const int a = std::min(anchorLow, m_model.GetZone(zone).low);
            const int b = std::max(anchorLow, m_model.GetZone(zone).low);
            for (int i = 0; i < m_model.GetCount(); ++i) {
                if (m_model.GetZone(i).low >= a && m_model.GetZone(i).low <= b)
                    m_model.Select(i, true);
            }
            SetCurrentZone(zone);
            Post(UWM_ZONE_SELECT);
        } else if (::GetKeyState(VK_CONTROL) >= 0) {
            // A press on a selected zone may start a drag of the whole selection, so narrowing it
            // to this zone waits for the release. With Ctrl down neither branch runs, and
            // OnLButtonUp does the toggling.
            if (m_model.IsSelected(zone)) {
                SetCurrentZone(zone);
                m_deferredSelect = true;
            } else {
                ClearSelection();
                SetCurrentZone(zone);
                Post(UWM_ZONE_SELECT);
            }
            m_anchor = zone;
        }
        // The block of adjacent selected zones is taken from the selection this press
        // leaves, not the one before it.
        if ((m_optionBits & kDraggable) != 0)
            StartDrag(zone, point.x);
    }
    CXS3BaseWnd::OnLButtonDown(flags, point);
}

void CKeyboardSplitControl::OnRButtonDown(UINT flags, CPoint point)
{
    if (m_leftDown)
        return;
    m_rightDown = true;
    const int zone = BeginPress(point);
    if (zone >= 0) {
        if (!m_model.IsSelected(zone))
            ClearSelection();
        SetCurrentZone(zone);
        Redraw(false);
        Post(UWM_ZONE_SELECT);
        m_anchor = zone;
        if ((m_optionBits & kDraggable) != 0)
            StartDrag(zone, point.x);
    }
    CXS3BaseWnd::OnRButtonDown(flags, point);
}

void CKeyboardSplitControl::OnMouseMove(UINT flags, CPoint point)
{
    // Only a plain move can leave the parent; resizing and pushing carry on outside it. The point
    // is converted first because the test uses the parent's client coordinates. Once the mode is
    // kDraggedOut, later moves shift no zones.
    if (m_dragMode == kMoving) {
        HWND parent = ::GetParent(m_hWnd);
        RECT area{};
        POINT at = point;
        if (parent != nullptr) {
            ::GetClientRect(parent, &area);
            ::MapWindowPoints(m_hWnd, parent, &at, 1);
        }
        if (parent != nullptr && ::PtInRect(&area, at) == FALSE) {
            ::ReleaseCapture();
            m_model.ResetShifts();
            m_dragMode = kDraggedOut;
            Post(UWM_ZONE_DRAG_OUT);
        }
    }
    // Only horizontal travel counts: from a press at x 100 the drag starts at 97 or 103. Alt is
    // read once here, so letting go of it later does not change the mode.
    if (m_dragMode == kPending && std::abs(point.x - m_pressPoint.x) > kDragThreshold) {
        if (m_rightDown) {
            m_dragMode = kPushMove;
            const int zone = m_model.ZoneFromKey(m_pressedKey);
            m_model.ClearSelection();
            SetCurrentZone(zone);
            Redraw(false);
            Post(UWM_ZONE_SELECT);
        } else {
            m_dragMode = ::GetKeyState(VK_MENU) < 0 ? m_grabbedHalf : kMoving;
        }
        if (m_current >= 0)
            m_model.Select(m_current, true);
        // A drag has taken the place of the click, so the release must not narrow the selection.
        m_deferredSelect = false;
    }
    if (m_dragMode == kMoving || m_dragMode == kResizeLow || m_dragMode == kResizeHigh ||
        m_dragMode == kPushMove) {
        const int key = KeyFromX(point.x);
        // Off the keys (a gap in the positions) the zones stay as last shown.
        const int d = key >= 0 ? key - m_pressedKey : m_dragOffset;
        // The offset is the total since the press, not a step: press on key 60, pointer on 64, d
        // is 4. Movement within one key changes nothing and costs no redraw.
        if (d != m_dragOffset) {
            m_dragOffset = d;
            if (m_dragMode == kMoving)
                m_model.Move(d);
            else if (m_dragMode == kPushMove)
                m_model.PushMove(d);
            else
                m_model.Resize(d, m_dragMode == kResizeHigh);
            Redraw(false);
        }
    }
    CXS3BaseWnd::OnMouseMove(flags, point);
}

int CKeyboardSplitControl::FinishDrag()
{
    ::ReleaseCapture();
    const int mode = m_dragMode;
    // A drag that ends on its starting key has nothing to apply, and the parent is not told.
    if (m_dragOffset != 0) {
        m_model.Apply();
        // Cleared before the message so that painting during it already uses the stored ranges.
        m_dragOffset = 0;
        HWND parent = ::GetParent(m_hWnd);
        HWND self = m_hWnd;
        if (parent != nullptr)
            ::SendMessage(parent, UWM_ZONES_MOVED, static_cast<WPARAM>(GetDlgCtrlID()), 0);
        // The parent may destroy this control while handling the message. The window handle was
        // copied beforehand so the test reads no member, and -1 tells the callers to return
        // without touching the object.
        if (!toolkit::IsStillAttached(self, this))
            return -1;
        if (mode == kResizeLow || mode == kResizeHigh) {
            m_dragMode = kNoDrag;
            Redraw(false);
        }
    }
    m_dragMode = kNoDrag;
    m_grabbedHalf = 0;
    return mode;
}

void CKeyboardSplitControl::OnRButtonUp(UINT flags, CPoint point)
{
    if (!m_rightDown) {
        Default();
        return;
    }
    m_rightDown = false;
    const int mode = FinishDrag();
    if (mode < 0)
        return;
    // kPending here means the pointer never passed the threshold, so the press was a click on a
    // zone.
    if (mode == kPending)
        Post(UWM_ZONE_RCLICK);
    SetFocus();
    Default();
}

void CKeyboardSplitControl::OnLButtonUp(UINT flags, CPoint point)
{
    if (!m_leftDown) {
        Default();
        return;
    }
    m_leftDown = false;
    if (FinishDrag() < 0)
        return;
    const int key = KeyFromX(point.x);
    const int zone = key >= 0 ? m_model.ZoneFromKey(key) : -1;
    if (zone < 0 || ::GetKeyState(VK_SHIFT) < 0) {
        SetFocus();
        Default();
        return;
    }
    if (m_deferredSelect) {
        m_deferredSelect = false;
        m_model.ClearSelection();
        m_model.Select(m_current, true);
        Redraw(false);
    } else if (::GetKeyState(VK_CONTROL) >= 0) {
        // A plain click was settled at the press; only Ctrl goes on to toggle the zone.
        SetFocus();
        Default();
        return;
    } else if (m_model.IsSelected(zone)) {
        SelectZone(zone, false);
        Redraw(false);
    } else {
        SetCurrentZone(zone);
        m_anchor = zone;
        Redraw(false);
    }
    Post(UWM_ZONE_SELECT);
    SetFocus();
    Default();
}

void CKeyboardSplitControl::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    if (key == VK_LEFT || key == VK_RIGHT) {
        const int next = key == VK_LEFT ? m_current - 1 : m_current + 1;
        // With no current zone (-1) the right arrow goes to zone 0 and the left arrow does
        // nothing. Holding Ctrl or Shift keeps the zones already selected.
        const bool allowed = key == VK_LEFT ? m_current > 0 : m_current < m_model.GetCount() - 1;
        if (allowed && next >= 0) {
            if (::GetKeyState(VK_CONTROL) >= 0 && ::GetKeyState(VK_SHIFT) >= 0)
                ClearSelection();
            SetCurrentZone(next);
            Post(UWM_ZONE_SELECT);
            Redraw(false);
        }
    } else if (HWND parent = ::GetParent(m_hWnd); parent != nullptr) {
        ::PostMessage(parent, WM_KEYDOWN, key, static_cast<LPARAM>((flags << 16) | (repeat & 0xFFFF)));
    }
    CXS3BaseWnd::OnKeyDown(key, repeat, flags);
}

void CKeyboardSplitControl::OnSize(UINT type, int cx, int cy)
{
    m_width = cx;
    m_height = cy;
}

void CKeyboardSplitControl::FillZone(Gdiplus::Graphics* graphics, int index)
{
    const bool shown = m_dragOffset != 0;
    const tZoneRecord& z = m_model.GetZone(index);
    const int low = ClampKey(shown ? m_model.ShownLow(index) : z.low);
    const int high = ClampKey(shown ? m_model.ShownHigh(index) : z.high);
    const int left = m_spans.Start(low);
    const int right = m_spans.End(high);
    const bool selected = m_model.IsSelected(index) || (m_optionBits & kAllSelectedColour) != 0;
    const Gdiplus::Rect area(left, 0, right - left, m_height);
    // While the model reports an overlap, selected zones are hatched, and the current zone among
    // them loses its own colour.
    if (selected && m_model.HasOverlap()) {
        Gdiplus::HatchBrush hatch(Gdiplus::HatchStyleLightDownwardDiagonal, Gdiplus::Color(kOverlapColour),
                                  Gdiplus::Color(kSelectedColour));
        graphics->FillRectangle(&hatch, area);
    } else {
        const Gdiplus::ARGB colour = index == m_current ? kCurrentColour
                                     : selected         ? kSelectedColour
                                                        : kZoneColour;
        Gdiplus::SolidBrush fill{Gdiplus::Color(colour)};
        graphics->FillRectangle(&fill, area);
    }
    Gdiplus::Pen edge(Gdiplus::Color(kZoneEdge), 1.0F);
    graphics->DrawLine(&edge, right - 1, 0, right - 1, m_height - 2);
    // The right edge line lies inside the fill; where zones touch, it also serves as the next
    // zone's left edge, so only the first zone draws one.
    if (index == 0)
        graphics->DrawLine(&edge, left, 0, left, m_height - 2);
}

void CKeyboardSplitControl::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    const RECT whole{0, 0, m_width, m_height};
    toolkit::ClipTo(graphics, clip != nullptr ? clip : &whole);
    Gdiplus::SolidBrush background{Gdiplus::Color(kSplitBackground)};
    graphics->FillRectangle(&background, 0, 0, m_width, m_height);
    const bool allSelected = (m_optionBits & kAllSelectedColour) != 0;
    // Unselected zones go first, so a dragged zone stays visible on top of those it crosses.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < m_model.GetCount(); ++i) {
            const bool selected = allSelected || m_model.IsSelected(i);
            if (selected == (pass == 1))
                FillZone(graphics, i);
        }
    }
    Gdiplus::LinearGradientBrush shade(Gdiplus::Point(0, 0), Gdiplus::Point(0, std::max(1, m_height)),
                                       Gdiplus::Color(kShadeTop), Gdiplus::Color(kShadeBottom));
    graphics->FillRectangle(&shade, 0, 0, m_width, m_height);
    Gdiplus::Pen dark(Gdiplus::Color(kSplitFrameDark), 1.0F);
    Gdiplus::Pen light(Gdiplus::Color(kSplitFrameLight), 1.0F);
    graphics->DrawLine(&dark, 0, 0, m_width - 1, 0);
    graphics->DrawLine(&dark, 0, 0, 0, m_height - 1);
    graphics->DrawLine(&light, m_width - 1, 0, m_width - 1, m_height - 1);
    graphics->DrawLine(&light, 0, m_height - 1, m_width - 1, m_height - 1);
    if (clip == nullptr)
        graphics->ResetClip();
}
