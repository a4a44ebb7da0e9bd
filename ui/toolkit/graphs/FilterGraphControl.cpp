/*
 * Draws a filter's response as a filled spline and holds the settings that shape it. Create works
 * out the pixel scales of the logarithmic axis, so it has to run before CutoffX, CurvePoints or
 * Draw can place anything. SetParameter and the two MIDI setters only store values; the next Draw
 * asks CurvePoints for an outline in x pixels and decibels, and a transform turns the decibels
 * into rows. Labels and frame are then drawn in plain pixels on top.
 */
#include "ui/toolkit/graphs/FilterGraphControl.h"

#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/Fonts.h"

#include <cmath>
#include <string>

namespace {

constexpr Gdiplus::ARGB kGraphBackground = 0xFF141414;
constexpr Gdiplus::ARGB kCurveFill = 0xFF505020;
constexpr Gdiplus::ARGB kGrid = 0xC88C8C00;
constexpr Gdiplus::ARGB kLabels = 0xFFC8C800;
constexpr Gdiplus::ARGB kFrameDark = 0xFF404040;
constexpr Gdiplus::ARGB kFrameLight = 0xFFC0C0C0;
// The ratio between the two ends of the axis. Its natural logarithm, about 6.908, is the length of
// the axis in log units.
constexpr double kDecades = 1000.0; // 20 Hz to 20 kHz
constexpr float kLabelPoints = 6.0F;

Gdiplus::PointF At(int x, int db)
{
    return {static_cast<float>(x), static_cast<float>(db)};
}

// Positions on the graph are never below 0 here.
int RoundHalfUp(double x)
{
    return static_cast<int>(std::floor(x + 0.5));
}

} // namespace

BEGIN_MESSAGE_MAP(CFilterGraphControl, CXS3BaseWnd)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CFilterGraphControl::CFilterGraphControl(const tXS3WndStyle* style, int width, int height,
                                         const Gdiplus::Font* font)
    : CXS3BaseWnd(style), m_graphWidth(width), m_graphHeight(height), m_font(toolkit::CopyFont(font))
{}

CFilterGraphControl::~CFilterGraphControl()
{
    delete m_font;
}

BOOL CFilterGraphControl::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    if (m_font == nullptr)
        m_font = new Gdiplus::Font(toolkit::UsableFace(L"Arial"), kLabelPoints, Gdiplus::FontStyleRegular,
                                   Gdiplus::UnitPoint);
    // The grid and scale come before the first picture, which uses them.
    const double l = std::log(kDecades);
    // The grid lines are placed from the rectangle's width but the curve from the width given to
    // the constructor, so the two line up only when these are equal. 100 Hz is 5 times 20 Hz: on
    // 200 pixels it lies at 1.609 / 6.908 * 200, rounded to 47; 1 kHz comes to 113 and 10 kHz to
    // 180.
    const double w = rect->right - rect->left;
    m_gridX[0] = RoundHalfUp(std::log(5.0) / l * w);
    m_gridX[1] = RoundHalfUp(std::log(50.0) / l * w);
    m_gridX[2] = RoundHalfUp(std::log(500.0) / l * w);
    m_pixelsPerOctave = std::log(2.0) / l * m_graphWidth;
    m_pixelsPerLogUnit = m_graphWidth / l;
    return CreateControl(TEXT("CFilterGraphControl"), rect, parent, id, owner, drawNow);
}

void CFilterGraphControl::SetParameter(int code, int value)
{
    switch (code) {
    case kTypeCode:
        m_filterType = value;
        break;
    case kCutoffCode:
        SetCutoffFromMidi(value);
        break;
    case kResonanceCode:
        SetResonanceFromMidi(value);
        break;
    default:
        break;
    }
}

void CFilterGraphControl::SetCutoffFromMidi(int value)
{
    // Spreads the values over seven octaves below 10 kHz: 127 gives 10000 Hz, 0 gives 10000 / 128
    // = 78.125 Hz.
    m_cutoff = 10000.0 / std::pow(2.0, (127.0 - value) / 127.0 * 7.0);
}

void CFilterGraphControl::SetResonanceFromMidi(int value)
{
    // Linear from 0 dB at 0 to 24 dB at 127.
    m_resonance = value / 127.0 * 24.0;
}

int CFilterGraphControl::CutoffX() const
{
    // Rounded as the grid lines are, so that a cutoff of 10 kHz stands on its line.
    return RoundHalfUp(std::log(m_cutoff / 20.0) * m_pixelsPerLogUnit);
}

std::vector<Gdiplus::PointF> CFilterGraphControl::CurvePoints(float* tension) const
{
    const int p = CutoffX();
    // One octave of width for each 12 dB of resonance. On a graph 200 pixels wide an octave is
    // 20.07 pixels, so 24 dB gives r = 40.
    const int r = static_cast<int>(m_pixelsPerOctave * m_resonance / 12.0);
    // The width in which a slope of 12 dB per octave falls by 22 dB: 36 pixels on a 200 pixel
    // graph. The -22 dB ends lie below the visible range of +/-15 dB, so the slope runs out
    // through the bottom edge.
    const int s = static_cast<int>(m_pixelsPerOctave * 22.0 / 12.0);
    const int w = m_graphWidth;
    const int peak = static_cast<int>(m_resonance);
    switch (m_filterType) {
    case kLowPass:
        *tension = 0.2F;
        // Flat up to 2r before the cutoff, the peak at p - r, back to 0 dB at the cutoff, then
        // down. The last point leads back along -22 dB so that the area under the curve gets
        // filled.
        return {At(0, 0), At(p - 2 * r, 0), At(p - r, peak), At(p, 0), At(p + s, -22), At(0, -22)};
    case kBandPass:
        *tension = 1.0F;
        // More resonance narrows the base: with s = 36 the feet stand at p - 36 and p + 36 for r =
        // 0, and at p - 16 and p + 16 for r = 40.
        return {At(p + r / 2 - s, -22), At(p, 0), At(p - r / 2 + s, -22)};
    case kHighPass:
        *tension = 0.25F;
        return {At(w, 0), At(p + 2 * r, 0), At(p + r, peak), At(p, 0), At(p - s, -22), At(w, -22)};
    case kBandReject:
        *tension = 0.1F;
        // The notch narrows with resonance as the band pass does; the last two points close the
        // area along the bottom edge at -15 dB.
        return {At(0, 0), At(p + r / 2 - s, 0), At(p, -22), At(p - r / 2 + s, 0),
                At(w, 0), At(w, -15),           At(0, -15)};
    case kOff:
        *tension = 0.0F;
        // Tension 0 makes the spline straight lines, so this fills the lower half as a plain
        // rectangle.
        return {At(0, 0), At(w, 0), At(w, -15), At(0, -15)};
    default:
        // A type from a parameter value the graph has no shape for: no curve.
        *tension = 0.0F;
        return {};
    }
}

void CFilterGraphControl::OnLButtonDown(UINT flags, CPoint point)
{
    // With the capture held, the button-up message arrives here even when the mouse has left the
    // control.
    SetCapture();
    m_tracking = true;
    SetFocus();
    CXS3BaseWnd::OnLButtonDown(flags, point);
}

void CFilterGraphControl::OnLButtonUp(UINT flags, CPoint point)
{
    ::ReleaseCapture();
    m_tracking = false;
    Default();
}

void CFilterGraphControl::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    const int w = m_graphWidth;
    const int h = m_graphHeight;
    const RECT whole{0, 0, w, h};
    toolkit::ClipTo(graphics, clip != nullptr ? clip : &whole);
    Gdiplus::SolidBrush background{Gdiplus::Color(kGraphBackground)};
    graphics->FillRectangle(&background, 0, 0, w, h);

    // The transform serves the curve and grid only; it has to be undone before the text, which it
    // would draw upside down and stretched.
    const Gdiplus::GraphicsState saved = graphics->Save();
    graphics->TranslateTransform(0.0F, static_cast<float>(h) / 2.0F, Gdiplus::MatrixOrderPrepend);
    // Prepended after the translation, the scaling acts on a point first: y = h / 2 - dB * h / 30.
    // With h = 120, 15 dB lands on row 0, 6 dB on row 36 and -15 dB on row 120.
    graphics->ScaleTransform(1.0F, static_cast<float>(h) / -30.0F, Gdiplus::MatrixOrderPrepend);
    float tension = 0.0F;
    const std::vector<Gdiplus::PointF> points = CurvePoints(&tension);
    if (!points.empty()) {
        Gdiplus::GraphicsPath path;
        path.AddCurve(points.data(), static_cast<int>(points.size()), tension);
        Gdiplus::SolidBrush fill{Gdiplus::Color(kCurveFill)};
        // The path is left open; FillPath closes it with a straight line from the last point to
        // the first.
        graphics->FillPath(&fill, &path);
    }
    // A pen of no width draws one pixel whatever the scale.
    Gdiplus::Pen grid(Gdiplus::Color(kGrid), 0.0F);
    for (const int x : m_gridX) {
        graphics->DrawLine(&grid, static_cast<float>(x), -15.0F, static_cast<float>(x), 15.0F);
        for (int db = -12; db <= 12; db += 3) {
            if (db == 0)
                continue;
            const auto y = static_cast<float>(db);
            // These left-edge ticks do not depend on x and are drawn once for each grid line. The
            // grid colour is translucent, so drawing them just once would make them fainter.
            graphics->DrawLine(&grid, 0.0F, y, 2.0F, y);
            graphics->DrawLine(&grid, static_cast<float>(x) - 1.0F, y, static_cast<float>(x) + 1.0F, y);
        }
    }
    graphics->DrawLine(&grid, 0.0F, 0.0F, static_cast<float>(w), 0.0F);
    graphics->Restore(saved);

    Gdiplus::SolidBrush ink{Gdiplus::Color(kLabels)};
    const struct
    {
        int db;
        // The row in thirtieths of the height, which must equal 15 - db to match the transform
        // above.
        int n;
    } levels[] = {{-12, 27}, {-6, 21}, {6, 9}, {12, 3}};
    for (const auto& level : levels) {
        const std::wstring text = std::to_wstring(level.db);
        // The text starts three pixels above its level: with h = 120, the label 6 starts at 120 *
        // 9 / 30 - 3 = 33.
        const int y = h * level.n / 30 - 3; // whole pixels
        graphics->DrawString(text.c_str(), static_cast<int>(text.size()), m_font,
                             Gdiplus::PointF(2.0F, static_cast<float>(y)), &ink);
    }
    const wchar_t* const frequencies[3] = {L"100", L"1k", L"10k"};
    Gdiplus::StringFormat right;
    right.SetAlignment(Gdiplus::StringAlignmentFar);
    for (int i = 0; i < 3; ++i) {
        // The box ends two pixels left of the grid line, and the far alignment sets the text
        // against that end.
        const Gdiplus::RectF box(static_cast<float>(m_gridX[i] - 30), 1.0F, 28.0F, 20.0F);
        graphics->DrawString(frequencies[i], -1, m_font, box, &right, &ink);
    }
    Gdiplus::Pen dark(Gdiplus::Color(kFrameDark), 1.0F);
    Gdiplus::Pen light(Gdiplus::Color(kFrameLight), 1.0F);
    graphics->DrawLine(&dark, 0, 0, w, 0);
    graphics->DrawLine(&dark, 0, 0, 0, h);
    graphics->DrawLine(&light, w - 1, 0, w - 1, h);
    graphics->DrawLine(&light, 0, h - 1, w, h - 1);
}
