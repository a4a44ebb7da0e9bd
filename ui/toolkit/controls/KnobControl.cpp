/*
 * Draws rotary knobs and turns mouse drags into values, either by pointer distance from the press
 * or by the pointer's angle around the centre. Value and angle are tied by one linear mapping over
 * the style's arc, which the drawing and the rotary drag share. The style table and its images are
 * common to all knobs, and the first knob constructed adjusts the table's angles for the whole
 * process. The tapered knob keeps a linear position as its value and converts to and from a curved
 * parameter only at its own accessors, so dragging and drawing work on positions.
 */
#include "ui/toolkit/controls/KnobControl.h"

#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/SkinColors.h"

#include <gdiplus.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr Gdiplus::ARGB kDialColour = 0xFF2B291F;
constexpr Gdiplus::ARGB kArcColour = 0xFF00C000;
constexpr Gdiplus::ARGB kArcBelowColour = 0xFF7860A8; // the arc runs below the reference
constexpr Gdiplus::ARGB kMarkerMetColour = 0xFFB0FFB0;
// The low alpha lets the arc show through the marker.
constexpr Gdiplus::ARGB kMarkerColour = 0x60FFFFFF;
constexpr Gdiplus::ARGB kPointerAtMarkColour = 0xFF1E6244;
constexpr Gdiplus::ARGB kPointerColour = 0xFF202020;
constexpr Gdiplus::ARGB kActiveColour = 0x40FFEFDF;
constexpr double kPi = 3.14159265358979323846;

// Angles are in degrees clockwise from the right, as GDI+ counts them: 135 is the lower left and
// 405 the lower right, one full turn added so that the end stays above the start. The table is not
// const because the first knob narrows the arcs in place.
tKnobStyle gStyles[CKnobControl::kStyleCount] = {
    {L"res\\pngs\\knob_31.png", 15.0F, 14.0F, 0, 7, 14, 135.0F, 405.0F, 8.0F},
    {L"res\\pngs\\knob_35.png", 17.0F, 17.0F, 0, 8, 16, 135.0F, 405.0F, 8.0F},
    {L"res\\pngs\\knob_37.png", 18.0F, 17.0F, 0, 8, 17, 135.0F, 405.0F, 8.0F},
    {L"res\\pngs\\knob_41.png", 20.0F, 20.0F, 0, 10, 19, 135.0F, 405.0F, 8.0F},
    {L"res\\pngs\\knob_42.png", 20.5F, 20.5F, 0, 10, 19, 145.0F, 395.0F, 8.0F},
};
// Set until the first knob has narrowed the arcs; stays clear for the life of the
// process even when every knob is gone and new ones are made.
bool gNarrowArcs = true;

// Built on first use and shared by every knob. The paths must stay in the order of gStyles, since
// a knob picks its image by style index.
CSharedImages& KnobImages()
{
    static CSharedImages images({gStyles[0].imagePath, gStyles[1].imagePath, gStyles[2].imagePath,
                                 gStyles[3].imagePath, gStyles[4].imagePath});
    return images;
}

void SetSmoothing(Gdiplus::Graphics* graphics, int mode)
{
    graphics->SetSmoothingMode(static_cast<Gdiplus::SmoothingMode>(GetSkinColors()->GetSmoothingMode(mode)));
}

void FillPie(Gdiplus::Graphics* graphics, const Gdiplus::Rect& dial, Gdiplus::ARGB colour, float start,
             float sweep)
{
    Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
    graphics->FillPie(&brush, dial, start, sweep);
}

} // namespace

int CKnobControl::s_dragMode = CKnobControl::kDragDominant;
bool CKnobControl::s_hideCursor = true;

// An index outside the table gives row 0. Until a first knob has been constructed, the returned
// angles are still the full ones.
const tKnobStyle& CKnobControl::GetStyle(int index)
{
    return gStyles[index >= 0 && index < kStyleCount ? index : 0];
}

BEGIN_MESSAGE_MAP(CKnobControl, CValueControl)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CKnobControl::CKnobControl(const tXS3WndStyle* style, int styleIndex, uint32_t optionBits, bool noSelfRedraw)
    : CValueControl(style, styleIndex, kStyleCount, optionBits, noSelfRedraw), m_images(KnobImages())
{
    // Arcs are painted half an arc width beyond the value's angle, so the usable angles are pulled
    // in by that half. With 135 to 405 and a width of 8 they become 139 to 401, and an arc at the
    // minimum starts at 135 again. Doing this for each knob would shrink the arcs a little more
    // every time.
    if (gNarrowArcs) {
        for (tKnobStyle& row : gStyles) {
            row.startAngle += row.arcWidth / 2.0F;
            row.endAngle -= row.arcWidth / 2.0F;
        }
        gNarrowArcs = false;
    }
    m_image = m_images.Get().GetImage(static_cast<size_t>(m_styleIndex));
}

BOOL CKnobControl::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    return CreateControl(TEXT("CKnobControl"), rect, parent, id, owner, drawNow);
}

// A tolerance of 0 selects 1/256 of the range. At step 1 a drag of 256 pixels covers the whole
// range, and the wheel unit is 1/32 of it. The range is taken from the stored bounds, so SetBounds
// must run first.
void CKnobControl::SetRange(double a, double b, double step, double tolerance)
{
    SetBounds(a, b, step);
    const double range = m_maximum - m_minimum;
    m_tolerance = tolerance != 0.0 ? tolerance : range / 256.0;
    m_dragUnit = static_cast<float>(range / 256.0);
    m_wheelUnit = static_cast<float>(range / 32.0);
}

// Clamped to the bounds in force now, so the range should be set before the reference. Nothing is
// redrawn here.
void CKnobControl::SetReferenceValue(double value)
{
    m_reference = toolkit::ClampValue(value, m_minimum, m_maximum);
}

void CKnobControl::GetImageSize(int* width, int* height) const
{
    *width = toolkit::ImageWidth(m_image);
    *height = toolkit::ImageHeight(m_image);
}

// An empty range gives the start angle instead of a division by zero. The value is not clamped, so
// one outside the bounds gives an angle outside the arc.
float CKnobControl::AngleOf(double value) const
{
    const tKnobStyle& s = GetStyle(m_styleIndex);
    const double range = m_maximum - m_minimum;
    const double fraction = range != 0.0 ? (value - m_minimum) / range : 0.0;
    return static_cast<float>(static_cast<double>(s.startAngle) +
                              fraction *
                                  (static_cast<double>(s.endAngle) - static_cast<double>(s.startAngle)));
}

// The inverse of AngleOf. Angles outside the arc give values outside the bounds: with 139 to 401
// and a range of 0 to 100, 270 gives 50 and 401 gives 100, while 450 gives about 119.
double CKnobControl::ValueAtAngle(double angle) const
{
    const tKnobStyle& s = GetStyle(m_styleIndex);
    const double sweep = static_cast<double>(s.endAngle) - static_cast<double>(s.startAngle);
    return m_minimum + (angle - static_cast<double>(s.startAngle)) / sweep * (m_maximum - m_minimum);
}

bool CKnobControl::Near(double a, double b) const
{
    return std::fabs(a - b) <= m_tolerance;
}

// A hidden or disabled knob swallows the press. With Alt held no drag starts, but the base class
// still gets the press.
void CKnobControl::OnLButtonDown(UINT flags, CPoint point)
{
    if (!m_visible || m_disabled)
        return;
    if (!toolkit::IsKeyHeld(VK_MENU)) {
        m_lastDragDelta = 0;
        BeginDrag(s_hideCursor);
        m_valueAtDragStart = m_value;
        m_dragStart = point;
        if (m_hasDefault && toolkit::IsKeyHeld(VK_CONTROL))
            ResetToDefault();
    }
    // Taking the Shift state at the press keeps the first move from seeing a change of mode and
    // starting the drag again.
    m_fine = toolkit::IsKeyHeld(VK_SHIFT);
    CXS3BaseWnd::OnLButtonDown(flags, point);
}

void CKnobControl::OnLButtonUp(UINT flags, CPoint point)
{
    if (m_tracking) {
        // The drag is ended before the capture is released, because ReleaseCapture sends
        // WM_CAPTURECHANGED to this window before it returns.
        EndDrag();
        ::ReleaseCapture();
    }
    Default();
}

// The value follows the pointer's direction from the middle of the client area, whatever the
// distance and wherever the press was.
void CKnobControl::RotaryDrag(CPoint point)
{
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const double dx = point.x - client.right / 2.0;
    const double dy = client.bottom / 2.0 - point.y;
    // The exact centre has no direction, so the value stays as it is.
    if (dx == 0.0 && dy == 0.0)
        return;
    double a = std::atan2(dy, dx) * 180.0 / kPi;
    if (a < 0.0)
        a += 360.0;
    // The angle from atan2 runs anticlockwise from the right and is turned into the clockwise
    // scale of the style table, with results above 90 and up to 450. Straight up, 90, becomes 270,
    // the middle of the arc; the jump between 90 and 450 lies straight down, in the gap between
    // the arc's ends.
    const double knobAngle = a < 270.0 ? 360.0 - a : 720.0 - a;
    const double before = std::trunc(m_value);
    Store(ValueAtAngle(knobAngle));
    // The parent hears only of a change in the whole part, unless m_alwaysNotify is set: 3.2 to
    // 3.9 is silent, 3.9 to 4.1 is posted.
    if (m_alwaysNotify || std::trunc(m_value) != before)
        PostChanged();
}

void CKnobControl::OnMouseMove(UINT flags, CPoint point)
{
    if (!m_tracking) {
        CXS3BaseWnd::OnMouseMove(flags, point);
        return;
    }
    if (s_dragMode == kDragRotary) {
        RotaryDrag(point);
        CXS3BaseWnd::OnMouseMove(flags, point);
        return;
    }
    const int dx = point.x - m_dragStart.x;
    // Upward movement counts as positive, so dragging up raises the value.
    const int dy = m_dragStart.y - point.y;
    // Horizontal movement is the fallback for a mode that is neither vertical nor dominant. In
    // dominant mode the longer axis wins, and a tie goes to the vertical.
    int delta = dx;
    if (s_dragMode == kDragVertical)
        delta = dy;
    else if (s_dragMode == kDragDominant)
        delta = std::abs(dx) > std::abs(dy) ? dx : dy;
    // Windows can send mouse moves without any movement, and movement across the drag axis leaves
    // the delta as it was; neither needs a new value.
    if (delta == m_lastDragDelta)
        return;
    m_lastDragDelta = delta;
    if (delta != 0) {
        double target = 0.0;
        const bool shift = toolkit::IsKeyHeld(VK_SHIFT);
        if (m_hasDefault && toolkit::IsKeyHeld(VK_CONTROL)) {
            target = m_defaultValue;
        } else if (shift != m_fine) {
            // Shift went down or up: the drag starts again here at the new resolution.
            m_valueAtDragStart = m_value;
            // Without the new start point, the distance already dragged would be rescaled and the
            // value would jump: with a fine divisor of 5, a move of 50 would shrink to 10.
            m_dragStart = point;
            m_fine = shift;
            return;
        } else {
            double move = static_cast<double>(delta) * m_step * static_cast<double>(m_dragUnit);
            if (m_fine)
                move /= static_cast<double>(m_fineDivisor);
            // The target is counted from the value at the drag's start and not added move by move,
            // so rounding does not build up. With a range of 0 to 256 and step 1, 20 pixels up
            // from 100 gives 120.
            target = move + m_valueAtDragStart;
        }
        ChangeTo(target);
    }
    CXS3BaseWnd::OnMouseMove(flags, point);
}

// Paints the arc for the chosen mode, then the reference marker over it. Without a mode of its
// own, the arc is a mark one arc width wide at the value.
void CKnobControl::DrawArc(Gdiplus::Graphics* graphics, const Gdiplus::Rect& dial)
{
    const tKnobStyle& s = GetStyle(m_styleIndex);
    const float half = s.arcWidth / 2.0F;
    const float at = AngleOf(m_value);
    const float ref = AngleOf(m_reference);
    Gdiplus::ARGB colour = kArcColour;
    float from = at - half;
    float to = at + half;
    switch (m_optionBits & kArcModeMask) {
    // The arc spans reference and value in ascending angle, since FillPie gets to - from as its
    // sweep. Half a width is added at both ends, so it stays visible when the two are equal.
    case kArcReference:
        if (m_reference > m_value) {
            colour = kArcBelowColour;
            from = at - half;
            to = ref + half;
        } else {
            from = ref - half;
            to = at + half;
        }
        break;
    case kArcMirrored: {
        // Reflects the value's angle about the reference, so the arc extends equally to both
        // sides: reference 270 and value 300 give a mirror of 240 and an arc from 236 to 304.
        const float mirror = 2.0F * ref - at;
        if (m_reference > m_value) {
            colour = kArcBelowColour;
            from = at - half;
            to = mirror + half;
        } else {
            from = mirror - half;
            to = at + half;
        }
        break;
    }
    case kArcSpread:
        from = AngleOf(m_value - m_spread);
        to = AngleOf(m_value + m_spread);
        // A negative spread turns the ends round. They are swapped before the half widths are
        // added, so the widening still goes outwards, and the other colour shows the sign.
        if (from > to) {
            std::swap(from, to);
            colour = kArcBelowColour;
        }
        // Value plus or minus spread can pass the bounds, so both ends are held to the style's
        // arc.
        from = std::min(std::max(from - half, s.startAngle), s.endAngle);
        to = std::min(std::max(to + half, s.startAngle), s.endAngle);
        break;
    default:
        break;
    }
    SetSmoothing(graphics, CSkinColors::kSmoothingAntiAlias);
    FillPie(graphics, dial, colour, from, to - from);
    if ((m_optionBits & kReferenceMarker) == 0)
        return;
    // In spread mode the value gets a marker of its own unless it coincides with the reference,
    // and the reference lights up when either end of the spread reaches it.
    const bool spread = (m_optionBits & kArcModeMask) == kArcSpread;
    bool met = Near(m_reference, m_value);
    if (spread) {
        if (!met)
            FillPie(graphics, dial, kMarkerColour, at - half, s.arcWidth);
        met = Near(m_reference, m_value - m_spread) || Near(m_reference, m_value + m_spread);
    }
    FillPie(graphics, dial, met ? kMarkerMetColour : kMarkerColour, ref - half, s.arcWidth);
}

// Paints from back to front: disc and arc, knob image, pointer, then the disabled veil and the
// active glow. The disc and arc can show only where the image is transparent.
void CKnobControl::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    if (m_image == nullptr || !m_visible)
        return;
    const tKnobStyle& s = GetStyle(m_styleIndex);
    toolkit::ClipTo(graphics, clip);
    SetSmoothing(graphics, CSkinColors::kSmoothingHighSpeed);
    const auto r = static_cast<float>(s.arcRadius);
    const Gdiplus::Rect dial(
        static_cast<int>(std::floor(s.centreX - r)), static_cast<int>(std::floor(s.centreY - r)),
        static_cast<int>(std::ceil(s.centreX + r)) - 1, static_cast<int>(std::ceil(s.centreY + r)) - 1);
    if (s.arcRadius > 0) {
        Gdiplus::SolidBrush disc{Gdiplus::Color(kDialColour)};
        graphics->FillEllipse(&disc, dial);
        DrawArc(graphics, dial);
    }
    const auto w = toolkit::ImageWidth(m_image);
    const auto h = toolkit::ImageHeight(m_image);
    SetSmoothing(graphics, CSkinColors::kSmoothingHighSpeed);
    graphics->DrawImage(m_image, 0, 0, w, h);

    // The pointer changes colour at either bound or at the reference, compared exactly. In spread
    // mode the ends of the spread are tested against the bounds instead, within the tolerance, and
    // fabs makes a negative spread count like a positive one.
    bool atMark = m_value == m_minimum || m_value == m_maximum || m_value == m_reference;
    if ((m_optionBits & kArcModeMask) == kArcSpread)
        atMark = Near(m_minimum, m_value - std::fabs(m_spread)) ||
                 Near(m_maximum, m_value + std::fabs(m_spread)) || Near(m_reference, m_value);
    SetSmoothing(graphics, CSkinColors::kSmoothingAntiAlias);
    const Gdiplus::GraphicsState saved = graphics->Save();
    // Both transforms are prepended, so a point is rotated about the origin first and then moved
    // to the knob's centre. The pointer can therefore be drawn as a plain line along the x axis.
    graphics->TranslateTransform(s.centreX, s.centreY, Gdiplus::MatrixOrderPrepend);
    graphics->RotateTransform(AngleOf(m_value), Gdiplus::MatrixOrderPrepend);
    Gdiplus::Pen pointer(Gdiplus::Color(atMark ? kPointerAtMarkColour : kPointerColour), 2.0F);
    graphics->DrawLine(&pointer, static_cast<float>(s.pointerInner), 0.0F, static_cast<float>(s.pointerOuter),
                       0.0F);
    // The veil and glow below use plain image coordinates, so the rotation must be undone first.
    graphics->Restore(saved);

    if (m_disabled) {
        Gdiplus::SolidBrush veil{Gdiplus::Color(toolkit::kDisabledVeil)};
        graphics->FillEllipse(&veil, 0, 0, w, h);
    }
    if (m_active) {
        Gdiplus::SolidBrush glow{Gdiplus::Color(kActiveColour)};
        graphics->FillEllipse(&glow, 0, 0, w - 1, h - 4);
        Gdiplus::Pen rim(Gdiplus::Color(kActiveColour), 1.0F);
        graphics->DrawEllipse(&rim, 0, 0, w - 1, h - 4);
    }
}

// ----------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTaperedKnobControl, CKnobControl)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CTaperedKnobControl::CTaperedKnobControl(const tXS3WndStyle* style, int styleIndex, uint32_t optionBits)
    : CKnobControl(style, styleIndex, optionBits, false)
{}

// Turns a knob position into the parameter it stands for; both use the same bounds, and the ends
// map to themselves. For 0 to 100, position 25 gives 12.5 with kSlowStart, 50 gives 12.5 with
// kSlowerStart, and 75 gives 87.5 with kSlowEnd. The linear taper returns its input without
// clamping.
double CTaperedKnobControl::ParameterAt(double position) const
{
    const double range = std::fabs(m_maximum - m_minimum);
    if (m_taperType == kLinear)
        return position;
    if (range == 0.0)
        return m_minimum;
    // Outside the range the power of a negative number is not a number; positions are
    // taken inside it.
    const double x = toolkit::ClampValue(position, m_minimum, m_maximum);
    switch (m_taperType) {
    case kSlowStart:
        return m_minimum + range * std::pow((x - m_minimum) / range, 1.5);
    case kSlowerStart:
        return m_minimum + range * std::pow((x - m_minimum) / range, 3.0);
    case kSlowEnd:
        return m_maximum - range * std::pow((m_maximum - x) / range, 1.5);
    default:
        return 0.0;
    }
}

// The inverse of ParameterAt, with reciprocal exponents: for 0 to 100 and kSlowStart, 12.5 gives
// 25 again. A change to a curve must be made in both methods, or a value set and read back would
// differ.
double CTaperedKnobControl::PositionOf(double parameter) const
{
    const double range = std::fabs(m_maximum - m_minimum);
    if (m_taperType == kLinear)
        return parameter;
    if (range == 0.0)
        return m_minimum;
    const double p = toolkit::ClampValue(parameter, m_minimum, m_maximum);
    switch (m_taperType) {
    case kSlowStart:
        return m_minimum + range * std::pow((p - m_minimum) / range, 2.0 / 3.0);
    case kSlowerStart:
        return m_minimum + range * std::cbrt((p - m_minimum) / range);
    case kSlowEnd:
        return m_maximum - range * std::pow((m_maximum - p) / range, 2.0 / 3.0);
    default:
        return 0.0;
    }
}

void CTaperedKnobControl::SetTaperedValue(double parameter)
{
    SetValue(PositionOf(parameter));
}

double CTaperedKnobControl::GetTaperedValue() const
{
    return ParameterAt(m_value);
}

// The default is kept as a position, because a Ctrl drag uses it directly as the new knob value.
// It is converted once, so range and taper must be set before it.
void CTaperedKnobControl::SetTaperedDefault(double parameter)
{
    m_defaultValue = PositionOf(parameter);
    m_hasDefault = true;
}

void CTaperedKnobControl::OnLButtonDown(UINT flags, CPoint point)
{
    // The panel hears of the press first (it makes this knob's row current).
    HWND self = m_hWnd;
    HWND parent = ::GetParent(m_hWnd);
    // The point is given in the knob's own client coordinates. The message goes out even when the
    // knob is disabled, since that test comes later, in CKnobControl::OnLButtonDown.
    if (parent != nullptr)
        ::SendMessage(parent, WM_LBUTTONDOWN, flags, MAKELPARAM(point.x, point.y));
    if (!toolkit::IsStillAttached(self, this))
        return;
    CKnobControl::OnLButtonDown(flags, point);
}
