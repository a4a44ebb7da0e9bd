/*
 * Paints three level bars over a grid and keeps the four values behind them. Create fixes the plot
 * rectangle as the client area less a margin for the labels, and the edge and bar calculations all
 * derive from it. Each setter goes through Store, which limits the value and repaints the plot
 * straight to the window. Draw tells such a repaint from a full one by its clip and then leaves
 * the axes alone.
 */
#include "ui/toolkit/graphs/QfxEqGraph.h"

#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/Fonts.h"

#include <gdiplus.h>

namespace {

constexpr Gdiplus::ARGB kWindowBackground = 0xFFC8C8C8;
constexpr Gdiplus::ARGB kPlotBackground = 0xFF505050;
constexpr Gdiplus::ARGB kBarLeft = 0xFFC8C864;
constexpr Gdiplus::ARGB kBarRight = 0xFF969632;
constexpr Gdiplus::ARGB kBoundary = 0x80FFFF00;
constexpr Gdiplus::ARGB kEqGrid = 0x30FFFFFF;
constexpr Gdiplus::ARGB kInk = 0xFF000000;
constexpr Gdiplus::ARGB kEqFrameLight = 0xFFE0E0E0;
constexpr Gdiplus::ARGB kEqFrameDark = 0xFF202020;
constexpr int kRightMargin = 12;
constexpr int kBottomMargin = 9;

void Line(Gdiplus::Graphics* graphics, Gdiplus::ARGB colour, int x0, int y0, int x1, int y1)
{
    Gdiplus::Pen pen(Gdiplus::Color(colour), 1.0F);
    graphics->DrawLine(&pen, x0, y0, x1, y1);
}

} // namespace

CQfxEqGraph::CQfxEqGraph(const tXS3WndStyle* style) : CXS3BaseWnd(style) {}

BOOL CQfxEqGraph::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    if (!CXS3BaseWnd::Create(nullptr, TEXT("QfxEqGraph"), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, *rect,
                             parent, id, nullptr, owner))
        return FALSE;
    ::GetClientRect(m_hWnd, &m_plot);
    // The plot keeps the client's origin at 0, 0, which lets Draw use its width and height
    // directly as coordinates. It has to be set before DrawOnCreate, since the bars are measured
    // from it.
    m_plot.right -= kRightMargin;
    m_plot.bottom -= kBottomMargin;
    if (drawNow)
        DrawOnCreate();
    return TRUE;
}

void CQfxEqGraph::Store(int32_t* field, int value)
{
    *field = value > 126 ? 127 : value < 1 ? 0 : value;
    // Before the window exists there is nothing to paint.
    if (m_hWnd == nullptr)
        return;
    // Only the plot is rendered and copied, and this happens even when the value has not changed.
    Render(false, &m_plot);
    BlitToWindow(&m_plot);
}

void CQfxEqGraph::SetLowGain(int value)
{
    Store(&m_low, value);
}

void CQfxEqGraph::SetMidGain(int value)
{
    Store(&m_mid, value);
}

void CQfxEqGraph::SetHighGain(int value)
{
    Store(&m_high, value);
}

void CQfxEqGraph::SetSplitFrequency(int value)
{
    Store(&m_split, value);
}

int CQfxEqGraph::MidHighEdge() const
{
    // A plot 200 pixels wide gives 140 + 1 = 141.
    return (m_plot.right - m_plot.left) * 70 / 100 + 1;
}

int CQfxEqGraph::LowMidEdge() const
{
    // Scales the split over the width left of the mid/high edge. With that edge at 141, a split of
    // 10 gives 1410 / 127 + 1 = 12. A split of 127 gives 142, one past the edge, which leaves no
    // room for the mid bar.
    return MidHighEdge() * m_split / 127 + 1;
}

int CQfxEqGraph::BarTop(int level) const
{
    // Rows count downwards, so a higher level gives a smaller top. With a height of 100, level 127
    // gives 1, level 64 gives 50 and level 0 gives 101, which is below the plot, so no bar shows.
    return (127 - level) * (m_plot.bottom - m_plot.top) / 127 + 1;
}

void CQfxEqGraph::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const int w = m_plot.right - m_plot.left;
    const int h = m_plot.bottom - m_plot.top;
    toolkit::ClipTo(graphics, clip);
    // A repaint of the plot alone leaves the axes and labels outside it as they are.
    const bool plotOnly = clip != nullptr && clip->right <= m_plot.right && clip->bottom <= m_plot.bottom;
    Gdiplus::SolidBrush window{Gdiplus::Color(kWindowBackground)};
    // Covers the whole client area whatever is being repainted; on a plot-only repaint it is the
    // clip that keeps the labels from being wiped out. The fresh background also stops the
    // translucent grid lines from building up over repeated repaints.
    graphics->FillRectangle(&window, 0, 0, static_cast<int>(client.right), static_cast<int>(client.bottom));
    Gdiplus::SolidBrush plot{Gdiplus::Color(kPlotBackground)};
    graphics->FillRectangle(&plot, 0, 0, w, h);

    const int a = MidHighEdge();
    const int m = LowMidEdge();
    const struct
    {
        int left, right, level;
    } bars[] = {{0, m, m_low}, {m, a, m_mid}, {a, w, m_high}};
    for (const auto& bar : bars) {
        // Happens for the mid bar at the highest split. A linear gradient also needs two different
        // end points.
        if (bar.right <= bar.left)
            continue;
        Gdiplus::LinearGradientBrush fill(Gdiplus::Point(bar.left, 0), Gdiplus::Point(bar.right, 0),
                                          Gdiplus::Color(kBarLeft), Gdiplus::Color(kBarRight));
        const int top = BarTop(bar.level);
        graphics->FillRectangle(&fill, bar.left, top, bar.right - bar.left, h - top);
    }
    Line(graphics, kBoundary, m, 0, m, h);
    Line(graphics, kBoundary, a, 0, a, h);

    for (int i = 1; i <= 5; ++i) {
        // Six equal steps over a range of 36 dB, so the lines lie 6 dB apart and the third one is
        // 0 dB.
        const int y = i * h / 6;
        Line(graphics, kEqGrid, 0, y, w, y);
        if (!plotOnly)
            Line(graphics, kInk, w, y, w + 1, y);
    }
    if (!plotOnly)
        DrawAxes(graphics, w, h);
    // The frame: its dark top and left edges lie inside the plot, so a repaint of the
    // plot alone draws them again.
    Line(graphics, kEqFrameLight, 0, client.bottom - 1, client.right - 1, client.bottom - 1);
    Line(graphics, kEqFrameLight, client.right - 1, 0, client.right - 1, client.bottom - 1);
    Line(graphics, kEqFrameDark, 0, 0, client.right - 1, 0);
    Line(graphics, kEqFrameDark, 0, 0, 0, client.bottom - 1);
}

void CQfxEqGraph::DrawAxes(Gdiplus::Graphics* graphics, int w, int h)
{
    Line(graphics, kEqFrameLight, 0, h, w, h);
    Line(graphics, kEqFrameLight, w, 0, w, h);
    graphics->SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
    Gdiplus::Font font(toolkit::UsableFace(L"Arial"), 7.0F, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    Gdiplus::SolidBrush ink{Gdiplus::Color(kInk)};
    const wchar_t* const frequencies[5] = {L"32", L"125", L"500", L"2K", L"8K"};
    Gdiplus::StringFormat centred;
    centred.SetAlignment(Gdiplus::StringAlignmentCenter);
    for (int i = 1; i <= 9; ++i) {
        // Ten steps of one octave each from 16 Hz, so tick i stands for 16 * 2^i Hz: tick 1 is 32
        // Hz and tick 5 is 512 Hz, labelled 500.
        const int x = i * w / 10;
        Line(graphics, kInk, x, h, x, h + 1);
        // Only odd ticks have a label; the halved index maps 1, 3, 5, 7, 9 to 0..4.
        if (i % 2 == 1)
            graphics->DrawString(frequencies[i / 2], -1, &font,
                                 Gdiplus::PointF(static_cast<float>(x), static_cast<float>(h + 1)), &centred,
                                 &ink);
    }
    Gdiplus::StringFormat left;
    left.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    const wchar_t* const levels[3] = {L"12", L"0", L"12"};
    for (int i = 0; i < 3; ++i) {
        const int y = (1 + 2 * i) * h / 6;
        graphics->DrawString(levels[i], -1, &font,
                             Gdiplus::PointF(static_cast<float>(w + 1), static_cast<float>(y)), &left, &ink);
    }
}
