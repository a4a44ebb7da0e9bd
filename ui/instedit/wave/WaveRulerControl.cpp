/*
 * Draws a time ruler with ticks, labels and three marker pictures, and lets the mouse drag those
 * markers. The view, total and markers set from outside feed the conversions between frames and
 * columns. Draw lays out the marker rectangles, and the button handlers test against them, so a
 * press finds a marker where the last layout put it. A press also keeps a copy of the markers;
 * each move derives the new ones from that copy, posts a message to the parent and redraws.
 * Releasing either button ends the drag.
 */
#include "ui/instedit/wave/WaveRulerControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/instedit/model/InstrParamTable.h"
#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/Fonts.h"

namespace {

constexpr Gdiplus::ARGB kGradientTop = 0xFFD6D6D0;
constexpr Gdiplus::ARGB kGradientBottom = 0xFF8E8E88;
constexpr Gdiplus::ARGB kInk = 0xFF404040;
constexpr Gdiplus::ARGB kTransparentKey = 0xFFFF0000;
constexpr int kMajorTick = 13;
constexpr int kMinorTick = 3;
constexpr int kMiddleTick = 5;
constexpr double kMiddleTickSpacing = 3.5; // minor spacing above which the half tick is longer
constexpr Gdiplus::REAL kLabelY = 7.0F;
constexpr Gdiplus::REAL kDefaultFontPoints = 6.0F;

// The values index the file list in Images(), so the two orders must stay the same.
enum : size_t
{
    kImageLoopStart,
    kImageLoopEnd,
    kImageOffset,
};

CSharedImages& Images()
{
    // Built on the first call and shared by all rulers, since it is a function-local static.
    static CSharedImages images({L"res\\pngs\\WaveRulerLoopStart.png", L"res\\pngs\\WaveRulerLoopEnd.png",
                                 L"res\\pngs\\WaveRulerBeginOffset.png"});
    return images;
}

// A marker that is not shown has an empty rectangle and is never hit.
bool Hit(const RECT& rect, CPoint point)
{
    return rect.right > rect.left && ::PtInRect(&rect, point) != FALSE;
}

} // namespace

BEGIN_MESSAGE_MAP(CWaveRulerControl, CXS3BaseWnd)
ON_WM_LBUTTONDOWN()
ON_WM_RBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONUP()
ON_WM_SIZE()
END_MESSAGE_MAP()

CWaveRulerControl::CWaveRulerControl(const tXS3WndStyle* style, int width, int height,
                                     const Gdiplus::Font* font)
    : CXS3BaseWnd(style), m_width(width), m_height(height), m_font(toolkit::CopyFont(font)),
      m_maxOffset(static_cast<int>(CInstrParamTable::GetMax(kParamSampleStart))), m_images(Images())
{
    // Whichever way the font was made, this object owns it and the destructor deletes it.
    if (m_font == nullptr)
        m_font = new Gdiplus::Font(toolkit::UsableFace(L"Arial"), kDefaultFontPoints,
                                   Gdiplus::FontStyleRegular, Gdiplus::UnitPoint);
}

CWaveRulerControl::~CWaveRulerControl()
{
    delete m_font;
}

BOOL CWaveRulerControl::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    return CreateControl(TEXT("CWaveRulerControl"), rect, parent, id, owner, drawNow);
}

void CWaveRulerControl::SetView(int first, int last)
{
    m_first = first;
    m_last = last;
}

void CWaveRulerControl::SetMarkers(int loopStart, int loopEnd, int offset)
{
    m_markers = {loopStart, loopEnd, offset};
}

void CWaveRulerControl::GetMarkers(int* loopStart, int* loopEnd, int* offset) const
{
    *loopStart = m_markers.loopStart;
    *loopEnd = m_markers.loopEnd;
    *offset = m_markers.offset;
}

// A last frame of -1 means no view has been set, so the whole wave is shown. Once a view exists, a
// new total leaves it as it is.
void CWaveRulerControl::SetTotal(int frames)
{
    m_total = frames;
    if (m_last == -1) {
        m_first = 0;
        m_last = frames;
    }
}

// With 500 columns showing frames 1000 to 3000, frame 2000 lands at x 250. Frames outside the view
// give an x below 0 or past the width; an empty view gives 0.
int CWaveRulerControl::XOfFrame(long long frame) const
{
    const int span = m_last - m_first;
    if (span <= 0)
        return 0;
    return static_cast<int>(static_cast<double>(m_width) / span * static_cast<double>(frame - m_first));
}

// The reverse of XOfFrame, giving the frame at a column's left edge: x 250 in the same view gives
// 2000. The result is not clamped, and during a drag the captured mouse can report an x outside
// the control.
int CWaveRulerControl::FrameOfX(int x) const
{
    if (m_width <= 0)
        return m_first;
    return m_first + static_cast<int>(static_cast<double>(m_last - m_first) / m_width * x);
}

// Posted, not sent: the mouse handler carries on before the parent reacts, and the markers may
// have moved again by then.
void CWaveRulerControl::Post(UINT message, int param)
{
    HWND parent = ::GetParent(m_hWnd);
    if (parent != nullptr)
        ::PostMessage(parent, message, static_cast<WPARAM>(GetDlgCtrlID()), param);
}

// ---- Mouse ----------------------------------------------------------------------------

void CWaveRulerControl::Press(CPoint point)
{
    // Capture keeps the moves and the button release coming here when the pointer leaves the
    // ruler.
    SetCapture();
    SetFocus();
    m_pressX = point.x;
    m_pressMarkers = m_markers;
}

void CWaveRulerControl::OnLButtonDown(UINT flags, CPoint point)
{
    Press(point);
    // Where markers overlap, the first match wins: the offset, then the loop start, then the loop
    // end.
    if (Hit(m_offsetRect, point))
        m_drag = kRulerDragOffset;
    else if (Hit(m_loopStartRect, point))
        m_drag = kRulerDragLoopStart;
    else if (Hit(m_loopEndRect, point))
        m_drag = kRulerDragLoopEnd;
    else
        m_drag = kRulerDragNone;
    if (m_drag != kRulerDragNone)
        Post(UWM_VALUE_EDIT_BEGIN, MarkerDragParam(m_drag));
    CXS3BaseWnd::OnLButtonDown(flags, point);
}

void CWaveRulerControl::OnRButtonDown(UINT flags, CPoint point)
{
    // No undo record for a right drag: the whole loop moves as a quick adjustment.
    Press(point);
    if (Hit(m_offsetRect, point))
        m_drag = kRulerDragOffset;
    else if (Hit(m_loopStartRect, point) || Hit(m_loopEndRect, point))
        m_drag = kRulerDragLoop;
    else
        m_drag = kRulerDragNone;
    CXS3BaseWnd::OnRButtonDown(flags, point);
}

void CWaveRulerControl::OnMouseMove(UINT flags, CPoint point)
{
    // Both are reset by EndDrag, so plain hovering goes straight to the base class.
    if (m_drag == kRulerDragNone || m_pressX < 0) {
        CXS3BaseWnd::OnMouseMove(flags, point);
        return;
    }
    // Back at the pressed column the markers return exactly to where they were. Converting the
    // column would lose the frames within a pixel: at 4 frames per pixel from frame 0, a marker at
    // 1003 sits at x 250, which converts back to 1000.
    if (point.x == m_pressX) {
        m_markers = m_pressMarkers;
    } else {
        // Ctrl moves a frame per pixel, where a pixel holds more than a frame.
        const bool relative = ::GetKeyState(VK_CONTROL) < 0 && m_last - m_first >= m_width;
        long long value = 0;
        // For the whole loop the value is a distance, for a single marker an absolute frame. At 4
        // frames per pixel, a move from x 100 to 110 shifts the loop by 40 frames, or by 10 with
        // Ctrl.
        if (m_drag == kRulerDragLoop) {
            value = relative ? point.x - m_pressX
                             : static_cast<long long>(FrameOfX(point.x)) - FrameOfX(m_pressX);
        } else {
            int atPress = m_pressMarkers.offset;
            if (m_drag == kRulerDragLoopStart)
                atPress = m_pressMarkers.loopStart;
            else if (m_drag == kRulerDragLoopEnd)
                atPress = m_pressMarkers.loopEnd;
            // With Ctrl the marker moves on from its frame at the press, so 1003 dragged 10 pixels
            // right becomes 1013; otherwise it jumps to the frame under the pointer.
            value = relative ? static_cast<long long>(atPress) + (point.x - m_pressX) : FrameOfX(point.x);
        }
        // Starting from the markers at the press, not from the previous move, keeps rounding and
        // limits met on the way from adding up.
        m_markers = ApplyMarkerDrag(m_drag, m_pressMarkers, value, m_total, m_maxOffset);
    }
    Post(UWM_LOOP_CHANGED, MarkerDragParam(m_drag));
    Redraw(false);
}

void CWaveRulerControl::EndDrag()
{
    // Capture may already have gone to another window, which must not lose it here.
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    m_drag = kRulerDragNone;
    m_pressX = -1;
}

void CWaveRulerControl::OnLButtonUp(UINT flags, CPoint point)
{
    EndDrag();
}

void CWaveRulerControl::OnRButtonUp(UINT flags, CPoint point)
{
    EndDrag();
}

void CWaveRulerControl::OnSize(UINT type, int cx, int cy)
{
    m_width = cx;
    m_height = cy;
    CXS3BaseWnd::OnSize(type, cx, cy);
}

// ---- Drawing --------------------------------------------------------------------------

void CWaveRulerControl::LayoutMarkers()
{
    // Emptied first, so a marker that is no longer shown cannot be hit at its old place.
    m_loopStartRect = {};
    m_loopEndRect = {};
    m_offsetRect = {};
    Gdiplus::Bitmap* start = Images().GetImage(kImageLoopStart);
    Gdiplus::Bitmap* end = Images().GetImage(kImageLoopEnd);
    Gdiplus::Bitmap* offset = Images().GetImage(kImageOffset);
    // A loop end of 0 or less means there is no loop, and neither loop marker is laid out.
    if (m_markers.loopEnd > 0) {
        const int xs = XOfFrame(m_markers.loopStart);
        m_loopStartRect = {xs, 0, xs + toolkit::ImageWidth(start), toolkit::ImageHeight(start)};
        // The picture's last column falls on the loop end's own column: at x 200 a picture 9 wide
        // covers 192 to 200.
        const int xe = XOfFrame(m_markers.loopEnd) - toolkit::ImageWidth(end) + 1;
        m_loopEndRect = {xe, 0, xe + toolkit::ImageWidth(end), toolkit::ImageHeight(end)};
    }
    if (m_markers.offset < 0)
        return;
    const int xo = XOfFrame(m_markers.offset);
    m_offsetRect = {xo, 0, xo + toolkit::ImageWidth(offset), toolkit::ImageHeight(offset)};
}

void CWaveRulerControl::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    toolkit::ClipTo(graphics, clip);
    // The height is held to at least 1 because a gradient between two equal points is invalid.
    Gdiplus::LinearGradientBrush gradient(Gdiplus::Point(0, 0), Gdiplus::Point(0, std::max(m_height, 1)),
                                          Gdiplus::Color(kGradientTop), Gdiplus::Color(kGradientBottom));
    graphics->FillRectangle(&gradient, 0, 0, m_width, m_height);
    const int span = m_last - m_first;
    if (span <= 0 || m_sampleRate <= 0 || m_width <= 0)
        return;

    // At 44100 frames a second, 88200 frames across 500 pixels give 250 pixels per second.
    const double pixelsPerSecond = static_cast<double>(m_sampleRate) * m_width / span;
    const tRulerTicks ticks = ComputeRulerTicks(pixelsPerSecond);
    if (!ticks.drawn)
        return;
    Gdiplus::Pen ink(Gdiplus::Color(kInk), 1.0F);
    Gdiplus::Pen minor(Gdiplus::Color(ticks.minorColour), 1.0F);
    Gdiplus::SolidBrush text{Gdiplus::Color(kInk)};
    const double firstSecond = static_cast<double>(m_first) / m_sampleRate;
    const double lastSecond = static_cast<double>(m_last) / m_sampleRate;
    const double pixelsPerFrame = static_cast<double>(m_width) / span;
    auto xOfSecond = [&](double seconds) {
        return static_cast<int>(pixelsPerFrame * (seconds * m_sampleRate - m_first));
    };
    const int bottom = m_height - 1;
    // Counted in whole units, so that long rulers do not gather rounding errors.
    for (auto step = static_cast<long long>(std::floor(firstSecond / ticks.unit));
         static_cast<double>(step) * ticks.unit < lastSecond; ++step) {
        // The first step can lie left of the view: from 2.3 s with a unit of 0.5, counting starts
        // at 2.0 s, so that its label and later minor ticks still reach into view.
        const double major = static_cast<double>(step) * ticks.unit;
        const int x = xOfSecond(major);
        graphics->DrawLine(&ink, x, bottom, x, bottom - kMajorTick);
        char label[32];
        std::snprintf(label, sizeof label, ticks.format, major);
        wchar_t wide[32];
        int n = 0;
        // Stopping at 31 leaves room for the terminator.
        for (; label[n] != '\0' && n < 31; ++n)
            wide[n] = static_cast<wchar_t>(label[n]);
        wide[n] = L'\0';
        graphics->DrawString(wide, -1, m_font, Gdiplus::PointF(static_cast<Gdiplus::REAL>(x), kLabelY),
                             &text);
        for (int tenth = 1; tenth < 10; ++tenth) {
            const int mx = xOfSecond(major + ticks.unit * tenth / 10.0);
            // The half tick stands out only where the minor ticks are far enough apart.
            const int h = tenth == 5 && ticks.minorPixels > kMiddleTickSpacing ? kMiddleTick : kMinorTick;
            graphics->DrawLine(&minor, mx, bottom, mx, bottom - h);
        }
    }

    // Laid out on each full draw, so the rectangles follow the current view, width and markers.
    LayoutMarkers();
    Gdiplus::ImageAttributes attributes;
    attributes.SetColorKey(Gdiplus::Color(kTransparentKey), Gdiplus::Color(kTransparentKey));
    // The offset comes last and so lies on top, which matches the button handlers testing it
    // first.
    const struct
    {
        size_t image;
        const RECT* rect;
    } markers[] = {
        {kImageLoopStart, &m_loopStartRect}, {kImageLoopEnd, &m_loopEndRect}, {kImageOffset, &m_offsetRect}};
    for (const auto& marker : markers) {
        Gdiplus::Bitmap* image = Images().GetImage(marker.image);
        const RECT& r = *marker.rect;
        if (image == nullptr || r.right <= r.left)
            continue;
        const int w = r.right - r.left;
        const int h = r.bottom - r.top;
        graphics->DrawImage(image, Gdiplus::Rect(r.left, r.top, w, h), 0, 0, w, h, Gdiplus::UnitPixel,
                            &attributes);
    }
    // The edge lines come last, so the marker pictures do not cover them.
    graphics->DrawLine(&ink, 0, 0, m_width - 1, 0);
    graphics->DrawLine(&ink, 0, bottom, m_width - 1, bottom);
}
