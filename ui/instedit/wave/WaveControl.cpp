/*
 * Draws a sample's waveform with its loop and offset markers and one envelope or LFO curve, and
 * reports mouse edits to the parent window as messages. The setters only store values and do not
 * redraw. Draw takes the waveform from a small picture cache and puts the overlay, name, frame and
 * graph strip on top. Drawing and mouse code share one zoom, kept in m_first, m_last and
 * m_pixelsPerFrame, so a handle is grabbed where it is drawn. A drag changes no point here: the
 * curve moves once SetEnvelope or SetLfo stores new values.
 */
#include "ui/instedit/wave/WaveControl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <vector>

#include "ui/instedit/wave/WaveOverlayGeometry.h"
#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/Fonts.h"

namespace {

// Light enough to read on the near-black background.
constexpr Gdiplus::ARGB kMessageColour = 0xFFC8C8A8;
constexpr Gdiplus::ARGB kNoSampleColour = 0xFFA8A8A8;
constexpr Gdiplus::ARGB kNameColour = 0xFFFFF0F0;
constexpr Gdiplus::ARGB kFrameDark = 0xFF404040;
constexpr Gdiplus::ARGB kFrameLight = 0xFFC0C0C0;
constexpr Gdiplus::ARGB kStripFill = 0xB4000000;
constexpr Gdiplus::ARGB kStripLine = 0x64FFFFFF;
constexpr Gdiplus::ARGB kCentreLine = 0x645C805C;
constexpr Gdiplus::ARGB kChannelTop = 0xFF28283F;
constexpr Gdiplus::ARGB kChannelBottom = 0xFF505067;
constexpr Gdiplus::ARGB kWaveInk = 0xFFCDCDCD;
constexpr Gdiplus::ARGB kChannelDivider = 0xFF000000;
constexpr Gdiplus::ARGB kOffsetColour = 0xFF000000;
constexpr Gdiplus::ARGB kHatchFore = 0x40FFFFFF;
constexpr Gdiplus::ARGB kHatchBack = 0x40000000;
constexpr Gdiplus::REAL kSmallFontPoints = 8.0F;
constexpr Gdiplus::REAL kLargeFontPoints = 24.0F;
constexpr int kTextInset = 15;
constexpr int kNameInset = 5;
constexpr int kHitHalf = 4;     // a point is grabbed within 4 pixels
constexpr int kLevelMargin = 2; // levels span the height less 2 pixels each side
constexpr int kDotSize = 8;
constexpr int kFrameSquare = 6; // marks each frame when zoomed in past 10 pixels a frame
constexpr double kFrameSquareZoom = 10.0;
// Limits the LFO curve to 1.5 points per pixel of width. At 800 pixels that is 1200 points, about
// 150 periods; a denser curve would only fill the area and is left out.
constexpr double kLfoPointsPerWidth = 1.5;
constexpr int kLfoStepsPerPeriod = 8;
constexpr double kSine45 = 0.707;

struct tGraphLook
{
    const wchar_t* label;
    Gdiplus::ARGB curve;
};
const tGraphLook kGraphs[kGraphCount] = {
    {L"A-ENV", 0xB0FFFF00}, {L"F-ENV", 0x80FF00FF}, {L"P-ENV", 0x8000FFFF},
    {L"A-LFO", 0xB0FFFF00}, {L"F-LFO", 0x80FF00FF}, {L"P-LFO", 0x8000FFFF},
};
// Label colours by row modulo 3, without their alpha.
const Gdiplus::ARGB kLabelColours[3] = {0xFFFFA0, 0xFFA0FF, 0xA0FFFF};

// The LFO curve's heights in eighths of a period, upward positive: the filter LFO
// starts as a sine, the amplitude and pitch LFOs at their top.
const double kSineSteps[kLfoStepsPerPeriod] = {0, kSine45, 1, kSine45, 0, -kSine45, -1, -kSine45};
const double kCosineSteps[kLfoStepsPerPeriod] = {1, kSine45, 0, -kSine45, -1, -kSine45, 0, kSine45};

int Round(double v)
{
    return static_cast<int>(std::lround(v));
}

// The caller owns the font; the control deletes both of its fonts in its destructor.
Gdiplus::Font* MakeFont(Gdiplus::REAL points)
{
    return new Gdiplus::Font(toolkit::UsableFace(L"Arial"), points, Gdiplus::FontStyleRegular,
                             Gdiplus::UnitPoint);
}

// Where the LFO handle sits in periods after the sample start.
double HandlePeriods(int graph)
{
    // Both places lie where the curve crosses the centre line, so the handle sits on it at half
    // height. The filter LFO's sine is back at 0 after 8 steps, one period; the others reach
    // kCosineSteps[2], which is 0, at step 10, or 1.25 periods.
    return graph == kGraphFilterLfo ? 1.0 : 1.25;
}

} // namespace

BEGIN_MESSAGE_MAP(CWaveControl, CXS3BaseWnd)
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_SIZE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CWaveControl::CWaveControl(const tXS3WndStyle* style, int width, int height, const Gdiplus::Font* font)
    : CXS3BaseWnd(style), m_width(width), m_height(height), m_smallFont(toolkit::CopyFont(font)),
      m_largeFont(MakeFont(kLargeFontPoints))
{
    if (m_smallFont == nullptr)
        m_smallFont = MakeFont(kSmallFontPoints);
}

CWaveControl::~CWaveControl()
{
    ClearCache();
    delete m_smallFont;
    delete m_largeFont;
}

BOOL CWaveControl::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    return CreateControl(TEXT("CWaveControl"), rect, parent, id, owner, drawNow);
}

// ---- State ----------------------------------------------------------------------------

void CWaveControl::SetWave(const uint8_t* data, int frames, bool stereo, bool packed, int rate, int wave,
                           const char* name, int bits)
{
    // Only the pointer is kept, so the sample data must stay in place for as long as the control
    // may draw it.
    m_data = data;
    m_frames = std::max(frames, 0);
    m_stereo = stereo;
    m_packed = packed;
    // The rate is a divisor wherever frames become seconds, so it must never be zero.
    m_sampleRate = rate > 0 ? rate : 44100;
    m_bits = bits;
    m_waveIndex = wave;
    // The name field holds 63 characters and its terminator.
    std::memset(m_name, 0, sizeof m_name);
    if (name != nullptr)
        std::strncpy(m_name, name, kNameLength - 1);
    // A last frame of -1 means that no view has been set yet, and the whole wave is shown.
    // Otherwise the current view is kept. SetView reads m_frames, which is why that is stored
    // first.
    if (m_last == -1)
        SetView(0, -1);
    if (wave == -1)
        SetMessage(L"No sample");
    else if (packed)
        SetMessage(L"Accelerated wave - click to display");
    else
        SetMessage(L"");
}

void CWaveControl::SetSource(const void* source)
{
    if (source != m_source)
        ClearCache();
    m_source = source;
}

void CWaveControl::ClearCache()
{
    for (tCacheEntry& entry : m_cache) {
        delete entry.bitmap;
        entry = tCacheEntry();
    }
    // GetWavePicture steps on before it fills a slot, so the next picture goes into slot 0.
    m_lastEntry = kCacheSize - 1;
}

void CWaveControl::SetView(int first, int last)
{
    // Both ends are inclusive frame numbers. A last of -1 stands for the wave's final frame, or 0
    // for an empty wave.
    m_first = first;
    m_last = last == -1 ? std::max(m_frames - 1, 0) : last;
    UpdateScale();
}

void CWaveControl::UpdateScale()
{
    // The span is the distance between the first and last frame, so the last one falls at x =
    // m_width: frames 0 to 1000 on 500 pixels give 0.5 pixels a frame. A view of a single frame
    // has span 0 and takes the full width instead of dividing by zero.
    const int span = m_last - m_first;
    m_pixelsPerFrame = span > 0 ? static_cast<double>(m_width) / span : static_cast<double>(m_width);
}

void CWaveControl::SetMarkers(int loopStart, int loopEnd, int offset)
{
    // A loop end of 0 or less hides both loop lines. A negative offset hides the offset line and
    // counts as 0 wherever times are worked out.
    m_loopStart = loopStart;
    m_loopEnd = loopEnd;
    m_offset = offset;
}

void CWaveControl::SetEnvelope(const double* times, const double* levels, int count, int graph)
{
    m_graph = graph;
    m_pointCount = std::clamp(count, 0, kMaxPoints);
    // Times come in seconds after the sample start and levels in percent; they are stored as
    // seconds from frame 0 and as 0 to 1. With offset 4410 at 44100 Hz, time 0.25 and level 50
    // become 0.35 and 0.5. The offset is added here and not when drawing, so SetWave and
    // SetMarkers must be called before this.
    const double start = static_cast<double>(std::max(m_offset, 0)) / m_sampleRate;
    for (int i = 0; i < m_pointCount; ++i)
        m_points[i] = {start + times[i], levels[i] / 100.0};
}

void CWaveControl::SetLfo(double frequency, int graph)
{
    m_graph = graph;
    m_lfoFrequency = frequency;
    // An LFO has a single handle, placed by LayoutPoints. At a frequency of 0 or less neither
    // curve nor handle is shown, and nothing can be grabbed.
    m_pointCount = 1;
}

void CWaveControl::SetMessage(const wchar_t* text)
{
    std::wcsncpy(m_message, text, 63);
    // wcsncpy writes no terminator when the text fills all 63 places.
    m_message[63] = L'\0';
}

int CWaveControl::XOfFrame(double frame) const
{
    // Truncated toward zero like the columns; a frame far outside stays far outside.
    return ClampPixel(std::trunc((frame - m_first) * m_pixelsPerFrame));
}

int CWaveControl::ShownEnd() const
{
    // One past the last frame to draw, limited to the wave's length. The sum is done in 64 bits so
    // that a very large m_last cannot overflow.
    return static_cast<int>(std::min<long long>(m_frames, static_cast<long long>(m_last) + 1));
}

// Works out the points' places for the current view, and is called again before each use because
// the setters do not do it. m_plotPoints keeps the unclamped places, so lines to points far
// outside keep their slope; m_pixelPoints holds clamped integers for the dots and the hit test.
void CWaveControl::LayoutPoints()
{
    if (m_graph >= kGraphAmpEnvelope && m_graph <= kGraphPitchEnvelope) {
        for (int i = 0; i < m_pointCount; ++i) {
            // Level 1 is at the top. In a height of 104, 100 pixels are usable, so level 0.25
            // gives y = 0.75 * 100 + 2 = 77.
            const tPoint& p = m_points[i];
            m_plotPoints[i] = {std::round(m_pixelsPerFrame * (p.time * m_sampleRate - m_first)),
                               std::round((1.0 - p.level) * (m_height - 2 * kLevelMargin) + kLevelMargin)};
            m_pixelPoints[i] = {ClampPixel(m_plotPoints[i].x), ClampPixel(m_plotPoints[i].y)};
        }
    } else if (m_graph >= kGraphAmpLfo && m_graph <= kGraphPitchLfo && m_lfoFrequency > 0.0) {
        // The period in frames: 2 Hz at 44100 Hz is 22050, which puts the amplitude LFO's handle
        // 27562.5 frames after the sample start.
        const double period = m_sampleRate / m_lfoFrequency;
        const double frame = std::max(m_offset, 0) + HandlePeriods(m_graph) * period;
        m_pixelPoints[0] = {XOfFrame(frame), m_height / 2};
        m_plotPoints[0] = {static_cast<double>(m_pixelPoints[0].x), static_cast<double>(m_pixelPoints[0].y)};
    }
}

POINT CWaveControl::GetPixelPoint(int i)
{
    LayoutPoints();
    return i >= 0 && i < kMaxPoints ? m_pixelPoints[i] : POINT{};
}

// ---- Mouse ----------------------------------------------------------------------------

void CWaveControl::OnLButtonDown(UINT flags, CPoint point)
{
    // With the capture, moves and the button's release reach the control even when the pointer
    // leaves it during a drag.
    SetCapture();
    m_dragging = true;
    SetFocus();
    const auto id = static_cast<WPARAM>(GetDlgCtrlID());
    HWND parent = ::GetParent(m_hWnd);
    if (point.x > m_width - kGraphStripWidth && m_height > 0) {
        const int row = (point.y + 1) * kGraphCount / m_height;
        if (row >= 0 && row < kGraphCount) {
            // The capture stays until the button goes up.
            if (parent != nullptr)
                ::SendMessage(parent, UWM_SELECT_GRAPH, id, row);
            return;
        }
    }
    m_dragPoint = -1;
    const bool lfo = m_graph >= kGraphAmpLfo && m_graph <= kGraphPitchLfo;
    // The number of points that can be grabbed: one for a running LFO, the stored ones for an
    // envelope, none without a graph.
    const int count = lfo ? (m_lfoFrequency > 0.0 ? 1 : 0) : (m_graph >= 0 ? m_pointCount : 0);
    LayoutPoints();
    // The loop does not stop at the first hit, so of overlapping points the last wins, which is
    // also the one drawn on top.
    for (int i = 0; i < count; ++i) {
        const POINT& p = m_pixelPoints[i];
        if (p.x - kHitHalf <= point.x && point.x < p.x + kHitHalf && p.y - kHitHalf <= point.y &&
            point.y < p.y + kHitHalf)
            m_dragPoint = i;
    }
    if (m_dragPoint >= 0) {
        // The high word carries the point and the low word the graph: point 3 of graph 1 is
        // 0x30001.
        if (parent != nullptr)
            ::PostMessage(parent, UWM_VALUE_EDIT_BEGIN, id, static_cast<LPARAM>(m_dragPoint) << 16 | m_graph);
    } else if (m_packed) {
        // A click on a packed wave that hits no handle asks the parent to decode it; the control
        // cannot do so itself.
        if (parent != nullptr)
            ::PostMessage(parent, UWM_DECODE_WAVE, id, 0);
        Redraw(false);
    }
    CXS3BaseWnd::OnLButtonDown(flags, point);
}

void CWaveControl::OnMouseMove(UINT flags, CPoint point)
{
    if (!m_dragging || m_dragPoint < 0 || m_graph < 0) {
        CXS3BaseWnd::OnMouseMove(flags, point);
        return;
    }
    // The pointer is held inside the plot, so a drag cannot take a point beyond the shown view and
    // the level stays within 0 to 1.
    const int x = std::clamp(static_cast<int>(point.x), 0, m_width);
    const int y = std::clamp(static_cast<int>(point.y), kLevelMargin, m_height - kLevelMargin);
    const double k = m_pixelsPerFrame > 0.0 ? m_pixelsPerFrame : 1.0;
    const double offset = std::max(m_offset, 0);
    double time = 0.0;
    double level = 0.0;
    if (m_graph <= kGraphPitchEnvelope) {
        // The reverse of LayoutPoints, counted from the sample start as SetEnvelope expects. With
        // no offset, a view from frame 0 and 0.5 pixels a frame, x = 441 is frame 882, or 0.02
        // seconds at 44100 Hz. Left of the sample start the time is negative and is passed on like
        // that.
        time = (m_first - offset + x / k) / m_sampleRate;
        level = 1.0 - static_cast<double>(y - kLevelMargin) / std::max(m_height - 2 * kLevelMargin, 1);
    } else {
        // For an LFO the time sent is the length of one period, so the distance is divided by the
        // periods up to the handle: 27562.5 frames at 1.25 periods give 0.5 seconds at 44100 Hz.
        // The level stays 0.
        time = (m_first + x / k - offset) / m_sampleRate / HandlePeriods(m_graph);
    }
    // Point in the top byte, graph in the next and level in percent in the low word: point 2 of
    // graph 1 at 75 percent is 0x0201004B. The time goes separately, in milliseconds.
    const auto wParam =
        static_cast<WPARAM>(static_cast<uint32_t>(m_dragPoint) << 24 | static_cast<uint32_t>(m_graph) << 16 |
                            static_cast<uint32_t>(Round(level * 100.0)));
    HWND parent = ::GetParent(m_hWnd);
    if (parent != nullptr)
        ::PostMessage(parent, UWM_GRAPH_POINT_MOVED, wParam, static_cast<LPARAM>(Round(time * 1000.0)));
}

void CWaveControl::OnLButtonUp(UINT flags, CPoint point)
{
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    m_dragging = false;
    m_dragPoint = -1;
}

void CWaveControl::OnSize(UINT type, int cx, int cy)
{
    m_width = cx;
    m_height = cy;
    // Pictures of the old size would be stretched or cut: draw them again.
    ClearCache();
    // The scale depends on m_width, so it has to follow the new size before the next drawing or
    // hit test.
    UpdateScale();
    CXS3BaseWnd::OnSize(type, cx, cy);
}

void CWaveControl::OnDestroy()
{
    ClearCache();
    CXS3BaseWnd::OnDestroy();
}

// ---- The wave's picture ---------------------------------------------------------------

Gdiplus::Bitmap* CWaveControl::GetWavePicture()
{
    if (m_data == nullptr || m_frames <= 0 || m_width <= 0 || m_height <= 0)
        return nullptr;
    // A picture is found by wave, view, data address and source. The size is not compared, so
    // OnSize must clear the cache. Samples rewritten at the same address also keep their old
    // picture until ClearCache runs.
    for (const tCacheEntry& entry : m_cache) {
        if (entry.bitmap != nullptr && entry.wave == m_waveIndex && entry.first == m_first &&
            entry.last == m_last && entry.data == m_data && entry.source == m_source)
            return entry.bitmap;
    }
    // Slots are refilled in turn, so the picture rendered longest ago is replaced, however
    // recently it was shown. Its bitmap is used again when the size fits.
    m_lastEntry = (m_lastEntry + 1) % kCacheSize;
    tCacheEntry& entry = m_cache[m_lastEntry];
    if (entry.bitmap == nullptr || static_cast<int>(entry.bitmap->GetWidth()) != m_width ||
        static_cast<int>(entry.bitmap->GetHeight()) != m_height) {
        delete entry.bitmap;
        entry.bitmap = new Gdiplus::Bitmap(m_width, m_height, PixelFormat32bppARGB);
    }
    RenderWave(entry.bitmap);
    // Counts real renderings only; a cache hit returns before this.
    ++m_renderCount;
    entry.wave = m_waveIndex;
    entry.first = m_first;
    entry.last = m_last;
    entry.data = m_data;
    entry.source = m_source;
    return entry.bitmap;
}

void CWaveControl::RenderWave(Gdiplus::Bitmap* bitmap)
{
    Gdiplus::Graphics graphics(bitmap);
    graphics.Clear(Gdiplus::Color(kBackground));
    if (m_stereo) {
        // With an odd height the lower channel gets the extra row: 101 gives 50 and 51.
        const int half = m_height / 2;
        DrawChannel(&graphics, 0, 0, half);
        DrawChannel(&graphics, 1, half, m_height - half);
        Gdiplus::Pen divider(Gdiplus::Color(kChannelDivider), 1.0F);
        graphics.DrawLine(&divider, 0, half, m_width - 1, half);
    } else {
        DrawChannel(&graphics, 0, 0, m_height);
    }
}

void CWaveControl::DrawChannel(Gdiplus::Graphics* graphics, int channel, int top, int height)
{
    const int s = m_first;
    const int e = ShownEnd();
    const double k = m_pixelsPerFrame;
    const double centre = top + height / 2.0;
    auto yOf = [&](int value) {
        // The 16-bit range spans the channel's height, upward positive: in a height of 200 from
        // top 0, the value 16384 lies 50 pixels above the centre, at y = 50.
        return static_cast<int>(centre - static_cast<double>(height) * value / 65536.0);
    };

    // The shaded background ends with the wave, so a view reaching past the last frame shows where
    // the sound stops. The centre line still crosses the full width.
    const int drawnWidth = std::clamp(static_cast<int>((e - s) * k), 0, m_width);
    Gdiplus::LinearGradientBrush gradient(Gdiplus::Point(0, top),
                                          Gdiplus::Point(0, top + std::max(height, 1)),
                                          Gdiplus::Color(kChannelTop), Gdiplus::Color(kChannelBottom));
    graphics->FillRectangle(&gradient, 0, top, drawnWidth, height);
    Gdiplus::Pen centreLine(Gdiplus::Color(kCentreLine), 1.0F);
    graphics->DrawLine(&centreLine, 0, static_cast<int>(centre), m_width - 1, static_cast<int>(centre));
    if (e <= s || k <= 0.0)
        return;

    Gdiplus::Pen ink(Gdiplus::Color(kWaveInk), 1.0F);
    if (k <= 1.0) {
        // Each column spans 1/k frames: its smallest and largest sample.
        const auto perColumn = static_cast<int64_t>(1.0 / k);
        int previousTop = static_cast<int>(centre);
        int previousBottom = previousTop;
        const Gdiplus::SmoothingMode mode = graphics->GetSmoothingMode();
        for (int i = 0; i < m_width; ++i) {
            // Worked out from the column number and not by adding perColumn, which is cut to a
            // whole number and would drift. At 0.4 pixels a frame the columns start at frames 0,
            // 2, 5 and 7, although perColumn is 2.
            const int64_t frame = s + static_cast<int64_t>(i / k);
            if (frame >= e)
                break;
            const tColumnPeak peak = ColumnPeak(m_data, m_bits, m_stereo, channel, e, frame, perColumn);
            const int bottom = yOf(peak.min);
            const int topY = yOf(peak.max);
            graphics->SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
            // Joins neighbouring columns so that steep waves show no gaps; y grows downward. If
            // this column reaches below the previous top, the line runs from that top to this
            // bottom. Otherwise the column lies at or above that top, and the line runs from the
            // previous bottom up to this top. The joins are smoothed, the upright bars keep the
            // caller's mode.
            if (bottom > previousTop)
                graphics->DrawLine(&ink, i - 1, previousTop, i, bottom);
            else if (topY < previousBottom)
                graphics->DrawLine(&ink, i - 1, previousBottom, i, topY);
            graphics->SetSmoothingMode(mode);
            graphics->DrawLine(&ink, i, bottom - 1, i, topY);
            previousTop = topY;
            previousBottom = bottom;
        }
        return;
    }
    // Zoomed in: a smooth curve through every frame, and a square on each far in.
    std::vector<Gdiplus::Point> points;
    // More than one pixel a frame means fewer frames than pixels, so the list never grows past the
    // control's width.
    points.reserve(static_cast<size_t>(e - s));
    for (int frame = s; frame < e; ++frame)
        points.emplace_back(static_cast<int>((frame - s) * k),
                            yOf(SampleAt(m_data, m_bits, m_stereo, channel, frame)));
    // A single frame makes no curve, but when zoomed in this far it still gets its square below.
    if (points.size() >= 2)
        graphics->DrawCurve(&ink, points.data(), static_cast<INT>(points.size()));
    if (k > kFrameSquareZoom) {
        Gdiplus::SolidBrush square{Gdiplus::Color(kWaveInk)};
        for (const Gdiplus::Point& p : points)
            graphics->FillRectangle(&square, p.X - kFrameSquare / 2, p.Y - kFrameSquare / 2, kFrameSquare,
                                    kFrameSquare);
    }
}

// ---- Drawing --------------------------------------------------------------------------

void CWaveControl::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    toolkit::ClipTo(graphics, clip);
    graphics->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    Gdiplus::Bitmap* picture = GetWavePicture();
    if (picture != nullptr) {
        // The size is given explicitly because GDI+ would otherwise scale the picture by its
        // resolution.
        graphics->DrawImage(picture, 0, 0, m_width, m_height);
    } else {
        Gdiplus::SolidBrush background{Gdiplus::Color(kBackground)};
        graphics->FillRectangle(&background, 0, 0, m_width, m_height);
        // With frames but no picture the stored message appears, such as the one for a packed
        // wave. With no frames the text is fixed, whatever SetMessage was given.
        const bool hasFrames = m_frames != 0;
        Gdiplus::SolidBrush text{Gdiplus::Color(hasFrames ? kMessageColour : kNoSampleColour)};
        graphics->DrawString(hasFrames ? m_message : L"No sample", -1, m_largeFont,
                             Gdiplus::PointF(kTextInset, kTextInset), &text);
    }
    DrawOverlay(graphics);

    wchar_t name[kNameLength];
    size_t n = 0;
    // The cast through unsigned char keeps bytes above 0x7F from being sign-extended: 0xE9 becomes
    // U+00E9. The bound leaves room for the terminator.
    for (; n + 1 < kNameLength && m_name[n] != '\0'; ++n)
        name[n] = static_cast<wchar_t>(static_cast<unsigned char>(m_name[n]));
    name[n] = L'\0';
    Gdiplus::SolidBrush nameInk{Gdiplus::Color(kNameColour)};
    graphics->DrawString(name, -1, m_smallFont, Gdiplus::PointF(kNameInset, kNameInset), &nameInk);

    Gdiplus::Pen dark(Gdiplus::Color(kFrameDark), 1.0F);
    Gdiplus::Pen light(Gdiplus::Color(kFrameLight), 1.0F);
    graphics->DrawLine(&dark, 0, 0, 0, m_height - 1);
    graphics->DrawLine(&dark, 0, 0, m_width - 1, 0);
    graphics->DrawLine(&light, m_width - 1, 0, m_width - 1, m_height - 1);
    graphics->DrawLine(&light, 0, m_height - 1, m_width - 1, m_height - 1);
    // Drawn last, so the strip lies over the wave, the curves and the right edge of the frame.
    DrawGraphStrip(graphics);
}

void CWaveControl::DrawGraphStrip(Gdiplus::Graphics* graphics)
{
    const int left = m_width - kGraphStripWidth;
    Gdiplus::SolidBrush fill{Gdiplus::Color(kStripFill)};
    graphics->FillRectangle(&fill, left, 0, kGraphStripWidth, m_height);
    Gdiplus::Pen line(Gdiplus::Color(kStripLine), 1.0F);
    graphics->DrawLine(&line, left, 0, left, m_height - 1);
    Gdiplus::StringFormat centred;
    centred.SetAlignment(Gdiplus::StringAlignmentCenter);
    centred.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    // Kept as a fraction so that the six rows fill the height exactly: 100 pixels give rows of
    // 16.67.
    const Gdiplus::REAL rowHeight =
        static_cast<Gdiplus::REAL>(m_height) / static_cast<Gdiplus::REAL>(kGraphCount);
    for (int i = 0; i < kGraphCount; ++i) {
        // The graphs not shown are dimmed, but still read on the dark strip.
        const Gdiplus::ARGB alpha = i == m_graph ? 0xFF000000 : 0xB0000000;
        // The table's colours have no alpha bits, so it can be added with OR. An envelope and the
        // LFO of the same target share a colour: rows 1 and 4 both take entry 1.
        Gdiplus::SolidBrush ink{Gdiplus::Color(alpha | kLabelColours[i % 3])};
        const Gdiplus::RectF row(static_cast<Gdiplus::REAL>(left), rowHeight * static_cast<Gdiplus::REAL>(i),
                                 static_cast<Gdiplus::REAL>(kGraphStripWidth), rowHeight);
        graphics->DrawString(kGraphs[i].label, -1, m_smallFont, row, &centred, &ink);
    }
}

void CWaveControl::DrawOverlay(Gdiplus::Graphics* graphics)
{
    // Without a valid graph the function ends here, so the loop and offset markers are left out as
    // well.
    if (m_graph < 0 || m_graph >= kGraphCount)
        return;
    LayoutPoints();
    const Gdiplus::SmoothingMode mode = graphics->GetSmoothingMode();
    graphics->SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::Pen curve(Gdiplus::Color(kGraphs[m_graph].curve), 1.0F);
    Gdiplus::SolidBrush dot{Gdiplus::Color(kGraphs[m_graph].curve)};
    // Only what lies over the columns (and a dot's width beyond) is handed to GDI+.
    const double left = -kDotSize;
    const double right = m_width + kDotSize;
    const tPlotPoint* p = m_plotPoints;
    auto line = [&](int a, int b) {
        tPlotPoint from{};
        tPlotPoint to{};
        if (ClipSegmentToColumns(p[a], p[b], left, right, &from, &to))
            graphics->DrawLine(&curve, static_cast<Gdiplus::REAL>(from.x), static_cast<Gdiplus::REAL>(from.y),
                               static_cast<Gdiplus::REAL>(to.x), static_cast<Gdiplus::REAL>(to.y));
    };
    auto bend = [&](int a, int b) {
        // Leaves a point level and arrives at the next one level.
        const std::vector<tPlotPoint> shown = BendOverColumns(p[a], p[b], left, right);
        std::vector<Gdiplus::PointF> points;
        points.reserve(shown.size());
        for (const tPlotPoint& q : shown)
            points.emplace_back(static_cast<Gdiplus::REAL>(q.x), static_cast<Gdiplus::REAL>(q.y));
        if (points.size() >= 2)
            graphics->DrawLines(&curve, points.data(), static_cast<INT>(points.size()));
    };
    // The straight and bent stretches are tied to fixed point numbers, so they are drawn only with
    // the full set of points. With fewer, just the dots appear. The pitch envelope is straight
    // throughout and takes any number of points.
    if ((m_graph == kGraphAmpEnvelope || m_graph == kGraphFilterEnvelope) && m_pointCount == kMaxPoints) {
        line(0, 1);
        bend(1, 2);
        line(2, 3);
        bend(3, 4);
    } else if (m_graph == kGraphPitchEnvelope) {
        for (int i = 1; i < m_pointCount; ++i)
            line(i - 1, i);
    }
    if (m_graph <= kGraphPitchEnvelope) {
        for (int i = 0; i < m_pointCount; ++i) {
            const POINT& q = m_pixelPoints[i];
            if (q.x >= left && q.x <= right)
                graphics->FillEllipse(&dot, q.x - kDotSize / 2, q.y - kDotSize / 2, kDotSize, kDotSize);
        }
    } else if (m_lfoFrequency > 0.0) {
        const double period = m_sampleRate / m_lfoFrequency;
        // Starting a whole number of periods after the offset keeps step 0 of the table in phase.
        // With offset 1000, period 400 and first frame 2100, two full periods have passed and the
        // curve starts at frame 1800. Before the sample start no LFO is drawn.
        const double offset = std::max(m_offset, 0);
        // From the period boundary at or before the first shown frame, counted from the
        // sample start.
        const double start =
            offset > m_first ? offset : offset + std::floor((m_first - offset) / period) * period;
        // The two extra points carry the curve past the last shown frame. From 1800 to 3000 with
        // period 400 there are 24 steps, so 26 points, the last at frame 3050.
        const double count = (m_last - start) / period * kLfoStepsPerPeriod + 2;
        if (count <= kLfoPointsPerWidth * m_width) {
            const double* steps = m_graph == kGraphFilterLfo ? kSineSteps : kCosineSteps;
            // One pixel less than half the height keeps the peaks inside the control: a height of
            // 200 gives y from 1 to 199.
            const double amplitude = m_height / 2.0 - 1.0;
            const double middle = m_height / 2.0;
            std::vector<Gdiplus::PointF> points;
            for (int j = 0; j < static_cast<int>(count); ++j) {
                const double frame = start + j * period / kLfoStepsPerPeriod;
                points.emplace_back(
                    static_cast<Gdiplus::REAL>((frame - m_first) * m_pixelsPerFrame),
                    static_cast<Gdiplus::REAL>(middle - amplitude * steps[j % kLfoStepsPerPeriod]));
            }
            if (points.size() >= 2)
                graphics->DrawCurve(&curve, points.data(), static_cast<INT>(points.size()));
        }
        // The handle is drawn even when the curve was too dense to show, so the frequency can
        // still be dragged.
        const POINT& q = m_pixelPoints[0];
        if (q.x >= left && q.x <= right)
            graphics->FillRectangle(&dot, q.x - kDotSize / 2, q.y - kDotSize / 2, kDotSize, kDotSize);
    }

    // Markers over the full height, crisp, and a hatch over what lies before the start.
    graphics->SetSmoothingMode(Gdiplus::SmoothingModeNone);
    if (m_loopEnd > 0) {
        Gdiplus::Pen start(Gdiplus::Color(kLoopStartColour), 1.0F);
        start.SetDashStyle(Gdiplus::DashStyleDot);
        Gdiplus::Pen end(Gdiplus::Color(kLoopEndColour), 1.0F);
        end.SetDashStyle(Gdiplus::DashStyleDot);
        const int xs = XOfFrame(m_loopStart);
        const int xe = XOfFrame(m_loopEnd);
        graphics->DrawLine(&start, xs, 0, xs, m_height - 1);
        graphics->DrawLine(&end, xe, 0, xe, m_height - 1);
    }
    if (m_offset >= 0) {
        Gdiplus::Pen offsetPen(Gdiplus::Color(kOffsetColour), 1.0F);
        const int xo = XOfFrame(m_offset);
        graphics->DrawLine(&offsetPen, xo, 0, xo, m_height - 1);
        // At 0 or less the sample start is at or left of the view's edge and there is nothing to
        // hatch. A start beyond the right edge hatches the full width.
        if (xo > 0) {
            Gdiplus::HatchBrush hatch(Gdiplus::HatchStyleBackwardDiagonal, Gdiplus::Color(kHatchFore),
                                      Gdiplus::Color(kHatchBack));
            graphics->FillRectangle(&hatch, 0, 0, std::min(xo, m_width), m_height);
        }
    }
    // Draw goes on with the same graphics object, so its smoothing mode is put back.
    graphics->SetSmoothingMode(mode);
}
