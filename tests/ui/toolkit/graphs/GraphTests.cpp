// The filter response graph and the three-band EQ graph: the cutoff and resonance from
// parameter values, the grid, each filter type's outline and where it is filled, and
// the EQ graph's band edges, bar tops, value bounds and plot repaints.
#include "tests/ui/toolkit/ControlHost.h"

#include "ui/toolkit/graphs/FilterGraphControl.h"
#include "ui/toolkit/graphs/QfxEqGraph.h"

#include "engine/core/dsp/StripEqCoefficients.h"

#include <cmath>
#include <memory>

using tktest::ControlHost;
using tktest::Probe;
using tktest::Style;

namespace {

constexpr int kGraphLeft = 20;
constexpr int kGraphTop = 20;
constexpr int kGraphWidth = 240;
constexpr int kGraphHeight = 90;
constexpr DWORD kCurve = 0x505020;
constexpr DWORD kEmpty = 0x141414;

class FilterGraph : public ControlHost
{
protected:
    void SetUp() override
    {
        ControlHost::SetUp();
        const tXS3WndStyle style = Style(kWndBuffered);
        graph = std::make_unique<CFilterGraphControl>(&style, kGraphWidth, kGraphHeight, nullptr);
        const CRect rect(kGraphLeft, kGraphTop, kGraphLeft + kGraphWidth, kGraphTop + kGraphHeight);
        ASSERT_TRUE(graph->Create(&rect, root.get(), 40, root.get(), false));
    }
    void TearDown() override
    {
        graph.reset();
        ControlHost::TearDown();
    }

    // The row of a level in decibels.
    static int Row(double db) { return static_cast<int>(kGraphHeight / 2.0 - db * kGraphHeight / 30.0); }
    DWORD At(int x, double db) const { return Probe(*root, kGraphLeft + x, kGraphTop + Row(db)); }

    std::unique_ptr<CFilterGraphControl> graph;
};

} // namespace

TEST_F(FilterGraph, CutoffAndResonanceFromParameterValues)
{
    graph->SetParameter(CFilterGraphControl::kCutoffCode, 127);
    EXPECT_DOUBLE_EQ(10000.0, graph->m_cutoff);
    graph->SetParameter(CFilterGraphControl::kCutoffCode, 0);
    EXPECT_DOUBLE_EQ(78.125, graph->m_cutoff);
    graph->SetParameter(CFilterGraphControl::kResonanceCode, 127);
    EXPECT_DOUBLE_EQ(24.0, graph->m_resonance);
    graph->SetParameter(CFilterGraphControl::kTypeCode, 2);
    EXPECT_EQ(CFilterGraphControl::kHighPass, graph->m_filterType);
    graph->SetParameter('A', 5); // no such code
    EXPECT_EQ(CFilterGraphControl::kHighPass, graph->m_filterType);
    EXPECT_DOUBLE_EQ(24.0, graph->m_resonance);
}

TEST_F(FilterGraph, TenKilohertzLandsOnItsGridLine)
{
    const double l = std::log(1000.0);
    EXPECT_EQ(static_cast<int>(std::floor(std::log(5.0) / l * kGraphWidth + 0.5)), graph->GridX(0));
    EXPECT_EQ(static_cast<int>(std::floor(std::log(50.0) / l * kGraphWidth + 0.5)), graph->GridX(1));
    EXPECT_EQ(216, graph->GridX(2)); // 215.97 rounded
    graph->SetParameter(CFilterGraphControl::kCutoffCode, 127);
    EXPECT_EQ(graph->GridX(2), graph->CutoffX());
    // Each octave of cutoff is the same distance.
    graph->m_cutoff = 1000.0;
    const int x1 = graph->CutoffX();
    graph->m_cutoff = 2000.0;
    EXPECT_NEAR(graph->GetPixelsPerOctave(), graph->CutoffX() - x1, 1.0);
    EXPECT_NEAR(std::log(2.0) / l * kGraphWidth, graph->GetPixelsPerOctave(), 1e-9);
}

TEST_F(FilterGraph, OutlinesOfEachType)
{
    graph->m_cutoff = 1000.0;
    graph->m_resonance = 12.0;
    const int p = graph->CutoffX();
    const int r = static_cast<int>(graph->GetPixelsPerOctave());
    const int s = static_cast<int>(graph->GetPixelsPerOctave() * 22.0 / 12.0);
    float tension = 0;
    graph->m_filterType = CFilterGraphControl::kLowPass;
    auto points = graph->CurvePoints(&tension);
    ASSERT_EQ(6U, points.size());
    EXPECT_FLOAT_EQ(0.2F, tension);
    EXPECT_FLOAT_EQ(static_cast<float>(p - 2 * r), points[1].X);
    EXPECT_FLOAT_EQ(12.0F, points[2].Y);
    EXPECT_FLOAT_EQ(static_cast<float>(p + s), points[4].X);
    EXPECT_FLOAT_EQ(-22.0F, points[4].Y);
    graph->m_filterType = CFilterGraphControl::kBandPass;
    points = graph->CurvePoints(&tension);
    ASSERT_EQ(3U, points.size());
    const int left = p + r / 2 - s; // a whole-pixel half
    EXPECT_FLOAT_EQ(static_cast<float>(left), points[0].X);
    graph->m_filterType = CFilterGraphControl::kHighPass;
    EXPECT_EQ(6U, graph->CurvePoints(&tension).size());
    EXPECT_FLOAT_EQ(0.25F, tension);
    graph->m_filterType = CFilterGraphControl::kBandReject;
    EXPECT_EQ(7U, graph->CurvePoints(&tension).size());
    graph->m_filterType = 7; // no shape
    EXPECT_TRUE(graph->CurvePoints(&tension).empty());
}

TEST_F(FilterGraph, DrawnCurvesFillWhereTheResponsePasses)
{
    graph->m_cutoff = 1000.0;
    graph->m_resonance = 0.0;
    graph->m_filterType = CFilterGraphControl::kLowPass;
    graph->Redraw(false);
    const int p = graph->CutoffX();
    // Pass band filled down from 0 dB; above the cutoff by more than the slope, empty.
    EXPECT_EQ(kCurve, At(10, -5));
    EXPECT_EQ(kEmpty, At(10, 5));
    EXPECT_EQ(kEmpty, At(std::min(kGraphWidth - 4, p + 60), -5));
    graph->m_filterType = CFilterGraphControl::kHighPass;
    graph->Redraw(false);
    EXPECT_EQ(kEmpty, At(10, -5));
    EXPECT_EQ(kCurve, At(kGraphWidth - 10, -5));
    graph->m_filterType = CFilterGraphControl::kOff; // flat band from 0 to -15 dB
    graph->Redraw(false);
    for (int x : {5, 60, 200})
        EXPECT_EQ(kCurve, At(x, -7)) << x;
    EXPECT_EQ(kEmpty, At(60, 7));
    graph->m_filterType = 9;
    graph->Redraw(false);
    EXPECT_EQ(kEmpty, At(60, -7));
    // The maximum resonance puts the peak above the top of the graph.
    graph->m_filterType = CFilterGraphControl::kLowPass;
    graph->SetParameter(CFilterGraphControl::kResonanceCode, 127);
    graph->Redraw(false);
    const int peakX = p - static_cast<int>(graph->GetPixelsPerOctave() * 2.0);
    EXPECT_EQ(kCurve, At(peakX, 14.0));
    EXPECT_FALSE(tktest::SaveScreenshot(*root, L"filter_graph").empty());
}

namespace {

// The level in dB of a biquad of the engine at frequency f.
double ResponseDb(const tBiquadCoefficients& c, double f)
{
    const double w = 2.0 * 3.14159265358979323846 * f / c.dwSampleRate;
    const double cr1 = std::cos(w);
    const double cr2 = std::cos(2.0 * w);
    const double si1 = -std::sin(w);
    const double si2 = -std::sin(2.0 * w);
    const double nr = c.b0 + c.b1 * cr1 + c.b2 * cr2;
    const double ni = c.b1 * si1 + c.b2 * si2;
    const double dr = 1.0 + c.a1 * cr1 + c.a2 * cr2;
    const double di = c.a1 * si1 + c.a2 * si2;
    return 10.0 * std::log10((nr * nr + ni * ni) / (dr * dr + di * di));
}

} // namespace

// The graph's low-pass and high-pass outlines fall to -22 dB 22/12 of an octave from
// the cutoff (12 dB an octave); the engine's second-order strip EQ filters at the same
// corner are there within two decibels, where the graph shows it (near the top
// of the axis the digital filters fall faster than 12 dB an octave).
TEST_F(FilterGraph, SlopesMatchTheEngineFiltersAtTheSameCutoff)
{
    const double l = std::log(1000.0);
    const double pixelsPerLogUnit = kGraphWidth / l;
    for (int value : {0, 30, 64, 90, 110}) {
        SCOPED_TRACE(value);
        graph->SetParameter(CFilterGraphControl::kCutoffCode, value);
        graph->m_resonance = 0.0;
        float tension = 0.0F;
        tBiquadCoefficients c{};
        c.dwSampleRate = 96000; // far from the top of the graph's axis: little warping
        const float w = static_cast<float>(
            2.0 * c.dwSampleRate * std::tan(3.14159265358979323846 * graph->m_cutoff / c.dwSampleRate));
        graph->m_filterType = CFilterGraphControl::kLowPass;
        auto points = graph->CurvePoints(&tension);
        ComputeLowPassCoefficients(c, w);
        const double lowX = points[4].X; // (P + S, -22)
        if (lowX < kGraphWidth) {
            EXPECT_NEAR(points[4].Y, ResponseDb(c, 20.0 * std::exp(lowX / pixelsPerLogUnit)), 2.0);
        }
        EXPECT_GT(ResponseDb(c, 20.0 * std::exp(points[1].X / pixelsPerLogUnit)), -3.5); // pass band
        graph->m_filterType = CFilterGraphControl::kHighPass;
        points = graph->CurvePoints(&tension);
        ComputeHighPassCoefficients(c, w);
        const double highX = points[4].X; // (P - S, -22)
        if (highX > 0) {
            EXPECT_NEAR(points[4].Y, ResponseDb(c, 20.0 * std::exp(highX / pixelsPerLogUnit)), 2.0);
        }
    }
}

// ---------------------------------------------------------------------------------------

namespace {

class EqGraph : public ControlHost
{
protected:
    void SetUp() override
    {
        ControlHost::SetUp();
        const tXS3WndStyle style = Style(kWndBuffered);
        graph = std::make_unique<CQfxEqGraph>(&style);
        graph->SetLowGain(50); // before the window: stored, nothing drawn
        EXPECT_EQ(50, graph->GetLowGain());
        const CRect rect(30, 30, 30 + 212, 30 + 109); // plot 200 x 100
        ASSERT_TRUE(graph->Create(&rect, root.get(), 41, root.get(), true));
    }
    void TearDown() override
    {
        graph.reset();
        ControlHost::TearDown();
    }
    std::unique_ptr<CQfxEqGraph> graph;
};

} // namespace

TEST_F(EqGraph, PlotEdgesAndBarTops)
{
    EXPECT_EQ(200, graph->GetPlot().right);
    EXPECT_EQ(100, graph->GetPlot().bottom);
    EXPECT_EQ(141, graph->MidHighEdge());
    EXPECT_EQ(1, graph->BarTop(127));
    EXPECT_EQ(101, graph->BarTop(0));
    graph->SetSplitFrequency(0);
    EXPECT_EQ(1, graph->LowMidEdge());
    graph->SetSplitFrequency(127);
    EXPECT_EQ(142, graph->LowMidEdge());
    graph->SetSplitFrequency(10);
    EXPECT_EQ(141 * 10 / 127 + 1, graph->LowMidEdge());
}

TEST_F(EqGraph, ValuesAreHeldWithin0To127)
{
    const struct
    {
        int in, stored;
    } cases[] = {{200, 127}, {127, 127}, {126, 126}, {1, 1}, {0, 0}, {-5, 0}};
    for (const auto& c : cases) {
        graph->SetLowGain(c.in);
        EXPECT_EQ(c.stored, graph->GetLowGain()) << c.in;
        graph->SetMidGain(c.in);
        EXPECT_EQ(c.stored, graph->GetMidGain()) << c.in;
        graph->SetHighGain(c.in);
        EXPECT_EQ(c.stored, graph->GetHighGain()) << c.in;
    }
}

TEST_F(EqGraph, SettersRepaintTheBarsAtOnce)
{
    graph->SetLowGain(127);
    graph->SetMidGain(0);
    graph->SetHighGain(64);
    const auto barAt = [&](int x, int y) {
        const DWORD c = Probe(*root, 30 + x, 30 + y);
        return c != 0x505050 && c != 0x5F5F5F; // neither the plot nor a grid line
    };
    EXPECT_TRUE(barAt(5, 3));    // low band full
    EXPECT_FALSE(barAt(80, 95)); // mid band empty
    EXPECT_TRUE(barAt(170, 60)); // high band half
    EXPECT_FALSE(barAt(170, 40));
    // The setters' repaint keeps the dark frame along the plot's top and left edges.
    EXPECT_FALSE(tktest::SaveScreenshot(*root, L"eq_graph_after_setters").empty());
    int missing = 0;
    for (int x = 0; x < 200; ++x)
        missing += Probe(*root, 30 + x, 30) != 0x202020 ? 1 : 0;
    for (int y = 0; y < 100; ++y)
        missing += Probe(*root, 30, 30 + y) != 0x202020 ? 1 : 0;
    EXPECT_EQ(0, missing) << "frame pixels missing after the setters";
    graph->RedrawAll();
    EXPECT_FALSE(tktest::SaveScreenshot(*root, L"eq_graph").empty());
    for (int x = 0; x < 212; ++x)
        ASSERT_EQ(0x202020u, Probe(*root, 30 + x, 30)) << x;
}
