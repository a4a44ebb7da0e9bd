/*
 * Draws a bar of value zones and turns mouse positions into values for the parent window. SetZones
 * supplies the ranges, and the current zone, selection and marker are kept beside them as indices
 * and bits that Draw reads. A press or drag goes through ValueAt and PostValue; the control
 * doesn't move its own marker, so the parent has to call SetMarker. Painting and hit-testing share
 * one scale of 129 steps, which keeps a zone's pixels in line with the values they post.
 */
#include "ui/instedit/editpage/DimensionSplitControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/Fonts.h"

namespace {

constexpr Gdiplus::ARGB kBackground = 0xFF505058;
constexpr Gdiplus::ARGB kZoneColour = 0xFF000040;
constexpr Gdiplus::ARGB kCurrentColour = 0xFFFFFF00;
constexpr Gdiplus::ARGB kSelectedColour = 0xFF888800;
constexpr Gdiplus::ARGB kSeparatorColour = 0xFFA0A0A0;
constexpr Gdiplus::ARGB kBevelLight = 0xFFC0C0C0;
constexpr Gdiplus::ARGB kBevelDark = 0xFF404040;
constexpr Gdiplus::ARGB kTransparentKey = 0xFFFF0000;
constexpr Gdiplus::ARGB kValueText = 0xFF000000;
constexpr int kValueSteps = 129; // 128 values and the half step either side
constexpr Gdiplus::REAL kFontPoints = 9.0F;

// Built on the first call and then shared by every control, each of which holds it through
// m_images.
CSharedImages& Images()
{
    static CSharedImages images({L"res\\pngs\\DimensionSplitPointer.png"});
    return images;
}

int Round(double v)
{
    return static_cast<int>(std::lround(v));
}

} // namespace

BEGIN_MESSAGE_MAP(CDimensionSplitControl, CXS3BaseWnd)
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_SIZE()
END_MESSAGE_MAP()

CDimensionSplitControl::CDimensionSplitControl(const tXS3WndStyle* style, int orientation, int width,
                                               int height, bool separatorsOff)
    : CXS3BaseWnd(style), m_orientation(orientation), m_width(width), m_height(height),
      m_separatorsOff(separatorsOff), m_length(orientation == kHorizontal ? width : height),
      m_images(Images())
{
    // Owned by the control and freed in its destructor, which must run before GDI+ is shut down.
    m_font = new Gdiplus::Font(toolkit::UsableFace(L"Arial"), kFontPoints, Gdiplus::FontStyleRegular,
                               Gdiplus::UnitPoint);
}

CDimensionSplitControl::~CDimensionSplitControl()
{
    delete m_font;
}

BOOL CDimensionSplitControl::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    return CreateControl(TEXT("CDimensionSplitControl"), rect, parent, id, owner, drawNow);
}

void CDimensionSplitControl::SetZones(int count, const uint16_t* words)
{
    // A bad count or a null pointer gives 0 zones, so the copy below moves nothing.
    m_zoneCount = count > 0 && count <= kMaxZones && words != nullptr ? count : 0;
    std::copy(words, words + m_zoneCount, m_zones);
    // Indices past the new count are dropped. Selection bits stay, and IsZoneSelected ignores
    // those beyond the count.
    if (m_current >= m_zoneCount)
        m_current = -1;
    if (m_anchor >= m_zoneCount)
        m_anchor = -1;
}

int CDimensionSplitControl::GetZoneLower(int zone) const
{
    // The low byte is the lower bound and the high byte the upper: 0x7F40 is the zone 64..127. An
    // index out of range gives -1.
    return zone >= 0 && zone < m_zoneCount ? m_zones[zone] & 0xFF : -1;
}

int CDimensionSplitControl::GetZoneUpper(int zone) const
{
    return zone >= 0 && zone < m_zoneCount ? m_zones[zone] >> 8 : -1;
}

int CDimensionSplitControl::ZoneOfValue(int value) const
{
    // Both bounds are inclusive, and where zones overlap the lowest index wins.
    for (int zone = 0; zone < m_zoneCount; ++zone) {
        if (value >= GetZoneLower(zone) && value <= GetZoneUpper(zone))
            return zone;
    }
    return -1;
}

void CDimensionSplitControl::SetCurrentZone(int zone)
{
    // This adds to the selection; zones selected earlier stay so until ClearSelection or
    // SetZoneSelected.
    m_current = zone >= 0 && zone < m_zoneCount ? zone : -1;
    if (m_current >= 0)
        m_selection.set(static_cast<size_t>(m_current));
}

void CDimensionSplitControl::SetZoneSelected(int zone, bool selected)
{
    if (zone >= 0 && zone < kMaxZones)
        m_selection.set(static_cast<size_t>(zone), selected);
}

bool CDimensionSplitControl::IsZoneSelected(int zone) const
{
    return zone >= 0 && zone < m_zoneCount && m_selection.test(static_cast<size_t>(zone));
}

void CDimensionSplitControl::SetMarker(int value)
{
    // Keeping the marker within -1..127 also means its digits fit the small text buffer in Draw.
    m_marker = value >= 0 && value <= kMaxValue ? value : -1;
}

int CDimensionSplitControl::ValueAtPixel(int pixel, int length)
{
    if (length <= 0)
        return 0;
    // With a length of 258, pixel 100 gives 100 * 129 / 258 - 1 = 49, and PixelOfValue(49, 258)
    // gives 100 back. The clamp absorbs the half steps at the ends and points outside the control.
    return std::clamp(Round(static_cast<double>(pixel) * kValueSteps / length - 1.0), 0, kMaxValue);
}

int CDimensionSplitControl::PixelOfValue(int value, int length)
{
    return Round(static_cast<double>(value + 1) / kValueSteps * length);
}

int CDimensionSplitControl::ValueAt(CPoint point) const
{
    // Client y grows downwards, so the vertical bar measures from its bottom edge to put low
    // values there.
    return m_orientation == kHorizontal ? ValueAtPixel(point.x, m_length)
                                        : ValueAtPixel(m_height - point.y, m_length);
}

// ---- Mouse ----------------------------------------------------------------------------

void CDimensionSplitControl::PostValue(int value)
{
    // Remembered so that OnMouseMove posts only when the value changes.
    m_lastPosted = value;
    HWND parent = ::GetParent(m_hWnd);
    if (parent != nullptr)
        ::PostMessage(parent, UWM_SPLIT_VALUE, static_cast<WPARAM>(GetDlgCtrlID()),
                      static_cast<LPARAM>(value) << 16);
}

void CDimensionSplitControl::OnLButtonDown(UINT flags, CPoint point)
{
    // Capture keeps moves and the button-up coming here when the pointer leaves the control.
    SetCapture();
    m_tracking = true;
    const int value = ValueAt(point);
    const int zone = ZoneOfValue(value);
    // A negative key state means the key is down. A point in no zone gives zone -1, which
    // IsZoneSelected reports as unselected.
    if (::GetKeyState(VK_CONTROL) < 0 && IsZoneSelected(zone)) {
        // Out of the selection; the value moves into the first other selected zone.
        SetZoneSelected(zone, false);
        // The search runs from index 0, not from the clicked zone. The middle of the range is
        // posted: 64..127 gives 95.
        for (int other = 0; other < m_zoneCount; ++other) {
            if (IsZoneSelected(other)) {
                PostValue((GetZoneLower(other) + GetZoneUpper(other)) / 2);
                Redraw(false);
                return;
            }
        }
    }
    // Reached by a plain click, by Ctrl on an unselected zone, and when no other zone is left
    // selected.
    PostValue(value);
}

void CDimensionSplitControl::OnMouseMove(UINT flags, CPoint point)
{
    // With Ctrl held a drag posts nothing; otherwise a slight movement after a Ctrl-click would
    // replace the value just posted for the other zone.
    if (!m_tracking || ::GetKeyState(VK_CONTROL) < 0)
        return;
    const int value = ValueAt(point);
    if (value != m_lastPosted)
        PostValue(value);
}

void CDimensionSplitControl::OnLButtonUp(UINT flags, CPoint point)
{
    if (!m_tracking)
        return;
    m_tracking = false;
    // ValueAt never returns -1, so this matches no real value.
    m_lastPosted = -1;
    ::ReleaseCapture();
    HWND parent = ::GetParent(m_hWnd);
    // SendMessage calls the parent directly while posted values wait in its queue, so the release
    // can arrive before the last value.
    if (parent != nullptr)
        ::SendMessage(parent, UWM_SPLIT_RELEASED, 0, 0);
}

void CDimensionSplitControl::OnSize(UINT type, int cx, int cy)
{
    m_width = cx;
    m_height = cy;
    // The length must follow the axis in use, because every pixel and value conversion divides or
    // multiplies by it.
    m_length = m_orientation == kHorizontal ? cx : cy;
    CXS3BaseWnd::OnSize(type, cx, cy);
}

// ---- Drawing --------------------------------------------------------------------------

void CDimensionSplitControl::ZoneSpan(int zone, int* first, int* last) const
{
    // A value covers the pixels that read back as it: half a step either side of its own.
    const int lower = GetZoneLower(zone);
    // With a length of 258, zone 0..63 ends at 64.5 * 2 = 129 and zone 64..127 starts at 129, so
    // neighbours meet without a gap. Zones reaching 0 or 127 extend to the bar's end.
    const int upper = GetZoneUpper(zone);
    *first = lower <= 0 ? 0 : Round((lower + 0.5) * m_length / kValueSteps);
    *last = upper >= kMaxValue ? m_length : Round((upper + 1.5) * m_length / kValueSteps);
}

Gdiplus::Rect CDimensionSplitControl::ZoneRect(int first, int last) const
{
    if (m_orientation == kHorizontal)
        return {first, 1, std::max(0, last - first), std::max(0, m_height - 2)};
    // The span counts from the bottom, so its far end becomes the rectangle's top. One pixel is
    // left free on each side for the bevel.
    return {1, m_height - last, std::max(0, m_width - 2), std::max(0, last - first)};
}

void CDimensionSplitControl::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    toolkit::ClipTo(graphics, clip);
    Gdiplus::SolidBrush background{Gdiplus::Color(kBackground)};
    graphics->FillRectangle(&background, 0, 0, m_width, m_height);
    Gdiplus::Pen separator(Gdiplus::Color(kSeparatorColour), 1.0F);
    for (int zone = 0; zone < m_zoneCount; ++zone) {
        int first = 0;
        int last = 0;
        ZoneSpan(zone, &first, &last);
        Gdiplus::ARGB colour = kZoneColour;
        // The current colour wins over the selected one, even when all zones are to look selected.
        if (zone == m_current)
            colour = kCurrentColour;
        else if (m_allZonesLook || IsZoneSelected(zone))
            colour = kSelectedColour;
        Gdiplus::SolidBrush fill{Gdiplus::Color(colour)};
        graphics->FillRectangle(&fill, ZoneRect(first, last));
        // Each line sits on its zone's lower edge, so the first zone needs none.
        if (!m_separatorsOff && zone > 0) {
            if (m_orientation == kHorizontal)
                graphics->DrawLine(&separator, first, 0, first, m_height - 1);
            else
                graphics->DrawLine(&separator, 0, m_height - first, m_width - 1, m_height - first);
        }
    }
    // Drawn after the zones, since those at the ends reach the control's border and would cover
    // it.
    Gdiplus::Pen light(Gdiplus::Color(kBevelLight), 1.0F);
    Gdiplus::Pen dark(Gdiplus::Color(kBevelDark), 1.0F);
    graphics->DrawLine(&dark, 0, 0, m_width - 1, 0);
    graphics->DrawLine(&dark, 0, 0, 0, m_height - 1);
    graphics->DrawLine(&light, 0, m_height - 1, m_width - 1, m_height - 1);
    graphics->DrawLine(&light, m_width - 1, 0, m_width - 1, m_height - 1);
    if (m_marker < 0)
        return;

    // The pointer at the value, its pure red transparent, and the value beside it.
    const int at = PixelOfValue(m_marker, m_length);
    Gdiplus::Bitmap* pointer = m_images.Get().GetImage(0);
    // Used when the pointer image is missing: the number then stands just beside the value's
    // position.
    int textX = at + 2;
    if (pointer != nullptr) {
        const int w = toolkit::ImageWidth(pointer);
        const int h = toolkit::ImageHeight(pointer);
        Gdiplus::ImageAttributes attributes;
        // The same colour as both low and high key makes only that exact shade transparent.
        attributes.SetColorKey(Gdiplus::Color(kTransparentKey), Gdiplus::Color(kTransparentKey));
        const int x = m_orientation == kHorizontal ? at - w / 2 : 0;
        const int y = m_orientation == kHorizontal ? 0 : m_height - at - h / 2;
        graphics->DrawImage(pointer, Gdiplus::Rect(x, y, w, h), 0, 0, w, h, Gdiplus::UnitPixel, &attributes);
        textX = x + w;
    }
    wchar_t text[8];
    swprintf(text, 8, L"%d", m_marker);
    Gdiplus::SolidBrush ink{Gdiplus::Color(kValueText)};
    // Only the horizontal bar places the text after the pointer; the vertical one starts it at the
    // left edge, at the marker's height.
    const Gdiplus::PointF origin(
        static_cast<Gdiplus::REAL>(m_orientation == kHorizontal ? textX : 1),
        static_cast<Gdiplus::REAL>(m_orientation == kHorizontal ? 0 : m_height - at));
    graphics->DrawString(text, -1, m_font, origin, &ink);
}
