// The wave view over a wave-file instrument held in memory: paging and zoom, the
// smallest and largest sample of a column, the parameters each graph point edits, the
// point-moved maths sent as messages and dragged with the mouse, the picture cache (a
// picture of another instrument's wave is never shown), pixel probes of the markers,
// pictures of every graph zoomed out and in, "No sample" and "Working...", and a packed
// wave of our own codec decoded on a click and drawn from its samples.
#include "tests/support/TextContrast.h"
#include "tests/ui/instedit/editpage/EditPageTestSupport.h"
#include "tests/ui/instedit/wave/WaveTestSupport.h"
#include "instfile/InstrWave.h"
#include "ui/instedit/model/InstrParamTable.h"
#include "ui/instedit/wave/WaveControl.h"
#include "ui/instedit/wave/WaveOverlayGeometry.h"
#include "ui/instedit/wave/WaveRulerControl.h"
#include "ui/instedit/wave/WaveScrollControl.h"
#include "ui/instedit/wave/WaveViewLogic.h"
#include "ui/instedit/wave/WaveWnd.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

// Names of its own: the sources of this program are compiled in batches.
namespace waveviewtest {

using wavetest::tWaveInstrument;

namespace {

constexpr UINT kViewId = 101;
constexpr int kViewWidth = 500;
constexpr int kViewHeight = 116;
constexpr int kWaveTop = CWaveWnd::kScrollHeight + CWaveWnd::kRulerHeight; // 36
constexpr int kWaveHeight = kViewHeight - kWaveTop;                        // 80
constexpr int kSecond = 44100;

// ---- Without windows ----------------------------------------------------------------------

TEST(WaveViewLogic, PagingAndZoomKeepTheirOwnRangeEnds)
{
    struct Case
    {
        int button;
        tFrameRange range;
        int frames;
        tFrameRange want;
    } cases[] = {
        {kWaveButtonIn, {0, 1000}, 1000, {0, 500}},
        {kWaveButtonIn, {100, 112}, 1000, {101, 111}},
        {kWaveButtonIn, {0, 15}, 1000, {0, 10}},
        {kWaveButtonIn, {200, 280}, 1000, {220, 260}},
        {kWaveButtonOut, {900, 1000}, 1000, {799, 999}},
        {kWaveButtonOut, {0, 100}, 1000, {0, 200}},
        {kWaveButtonOut, {100, 900}, 1000, {0, 999}},
        {kWaveButtonLeft, {100, 300}, 1000, {0, 200}},
        {kWaveButtonLeft, {40, 240}, 1000, {0, 200}},
        {kWaveButtonRight, {900, 1000}, 1000, {950, 1050}}, // not held at the end
    };
    for (const Case& c : cases) {
        const tFrameRange got = PageOrZoom(c.button, c.range, c.frames);
        EXPECT_EQ(c.want, got) << c.button << " on [" << c.range.first << ", " << c.range.last << "]";
    }
}

TEST(WaveViewLogic, ColumnPeaksOfStereo16And24BitSamples)
{
    // Interleaved left, right.
    const std::vector<uint8_t> pcm16 = Pcm16({100, -1000, -200, 2000, 300, 0, 50, 5});
    struct Case
    {
        int channel;
        int64_t first, count;
        int min, max;
    } cases16[] = {
        {0, 0, 4, -200, 300}, {1, 0, 4, -1000, 2000},
        {0, 2, 2, 50, 300},   {1, 3, 10, 5, 5}, // held at the last frame
        {0, 4, 2, 0, 0},                        // nothing left to read
    };
    for (const Case& c : cases16) {
        const tColumnPeak p = ColumnPeak(pcm16.data(), 16, true, c.channel, 4, c.first, c.count);
        EXPECT_EQ(c.min, p.min) << c.channel << "@" << c.first;
        EXPECT_EQ(c.max, p.max) << c.channel << "@" << c.first;
    }
    // Of a 24-bit sample the upper two bytes count: 0x123456 reads 0x1234.
    const std::vector<uint8_t> pcm24 = Pcm24({0x123456, -0x123456, -0x7FFFFF, 0x0000FF});
    const tColumnPeak left = ColumnPeak(pcm24.data(), 24, true, 0, 2, 0, 2);
    const tColumnPeak right = ColumnPeak(pcm24.data(), 24, true, 1, 2, 0, 2);
    EXPECT_EQ(-0x8000, left.min);
    EXPECT_EQ(0x1234, left.max);
    EXPECT_EQ(-0x1235, right.min); // 0xEDCBAA: upper bytes 0xEDCB
    EXPECT_EQ(0, right.max);
    EXPECT_EQ(0x1234, SampleAt(pcm24.data(), 24, true, 0, 0));
}

TEST(WaveViewLogic, EachGraphPointRecordsTheParametersItEdits)
{
    struct Case
    {
        int graph, point;
        bool edits;
        int first, appended;
    } cases[] = {
        {0, 0, true, kParamEg1PreAttack, -1},
        {0, 1, true, kParamEg1Attack, -1},
        {0, 2, true, kParamEg1Decay1, kParamEg1Sustain},
        {0, 3, true, kParamEg1Decay2, kParamEg1Sustain},
        {0, 4, true, kParamEg1Release, -1},
        {1, 0, true, kParamEg2PreAttack, -1},
        {1, 1, true, kParamEg2Attack, -1},
        {1, 2, true, kParamEg2Decay1, kParamEg2Sustain},
        {1, 3, true, kParamEg2Decay2, kParamEg2Sustain},
        {1, 4, true, kParamEg2Release, -1},
        {2, 1, true, kParamEg3Attack, -1},
        {2, 0, false, -1, -1},
        {2, 2, false, -1, -1},
        {3, 0, true, kParamLfo1Frequency, -1},
        {4, 0, true, kParamLfo2Frequency, -1},
        {5, 0, true, kParamLfo3Frequency, -1},
        {6, 0, false, -1, -1},
        {0, 5, false, -1, -1},
    };
    for (const Case& c : cases) {
        int first = 0;
        int appended = 0;
        EXPECT_EQ(c.edits, GraphPointUndoIds(c.graph, c.point, &first, &appended))
            << c.graph << "/" << c.point;
        EXPECT_EQ(c.first, first) << c.graph << "/" << c.point;
        EXPECT_EQ(c.appended, appended) << c.graph << "/" << c.point;
    }
}

// Lines and bends are cut to the shown columns; a bend's points lie on its curve, one
// about every column, and none is taken from a part outside.
TEST(WaveOverlayGeometry, LinesAndBendsKeepToTheShownColumns)
{
    struct ClipCase
    {
        tPlotPoint a, b;
        bool shown;
        tPlotPoint from, to;
    } clips[] = {
        {{0, 78}, {18761, 2}, true, {0, 78}, {800, 78 - 76.0 * 800 / 18761}},
        {{-1000, 10}, {1000, 30}, true, {0, 20}, {800, 28}},
        {{18949, 2}, {2307823, 2}, false, {}, {}},
        {{-50, 5}, {-1, 5}, false, {}, {}},
        {{100, 40}, {100, 60}, true, {100, 40}, {100, 60}},
    };
    for (const ClipCase& c : clips) {
        tPlotPoint from{};
        tPlotPoint to{};
        EXPECT_EQ(c.shown, ClipSegmentToColumns(c.a, c.b, 0, 800, &from, &to)) << c.a.x << " " << c.b.x;
        if (!c.shown)
            continue;
        EXPECT_NEAR(c.from.x, from.x, 1e-9);
        EXPECT_NEAR(c.from.y, from.y, 1e-9);
        EXPECT_NEAR(c.to.x, to.x, 1e-9);
        EXPECT_NEAR(c.to.y, to.y, 1e-9);
    }

    // Wholly past the view (the decay of a minute-long envelope), and backwards.
    EXPECT_TRUE(BendOverColumns({18949, 2}, {2307823, 40}, 0, 800).empty());
    EXPECT_TRUE(BendOverColumns({500, 2}, {100, 40}, 0, 800).empty());
    // Inside the view: from end to end, a point about every column.
    std::vector<tPlotPoint> inside = BendOverColumns({100, 2}, {300, 78}, 0, 800);
    ASSERT_GE(inside.size(), 200u);
    EXPECT_LE(inside.size(), 202u);
    EXPECT_NEAR(100, inside.front().x, 1e-9);
    EXPECT_NEAR(2, inside.front().y, 1e-9);
    EXPECT_NEAR(300, inside.back().x, 1e-9);
    EXPECT_NEAR(78, inside.back().y, 1e-9);
    // Halfway along the curve: 1/8 a + 3/8 of each control point + 1/8 b.
    EXPECT_NEAR(162.5, inside[inside.size() / 2].x, 1e-9);
    EXPECT_NEAR(54.25, inside[inside.size() / 2].y, 1e-9);
    // Crossing the view from far left to far right: only the columns, no gap.
    std::vector<tPlotPoint> across = BendOverColumns({-1e6, 2}, {1e6, 78}, 0, 800);
    ASSERT_GE(across.size(), 2u);
    EXPECT_LE(across.size(), 803u);
    EXPECT_NEAR(0, across.front().x, 1e-3);
    EXPECT_NEAR(800, across.back().x, 1e-3);
    for (size_t i = 1; i < across.size(); ++i) {
        EXPECT_LE(across[i].x - across[i - 1].x, 2.0) << i;
        EXPECT_GE(across[i].y, across[i - 1].y) << i; // it falls (downward on screen) all along
    }
    EXPECT_EQ(1 << 24, ClampPixel(1e12));
    EXPECT_EQ(-(1 << 24), ClampPixel(-1e12));
    EXPECT_EQ(-3, ClampPixel(-3.2));
}

// ---- The view over an instrument ------------------------------------------------------

class WaveViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ramp.written);
        ramp.SetLoop(11025, 11025); // 0.25 s to 0.5 s
        model.SetInstrument(&ramp.instrument);
        model.SetChangeMode(0);
        ASSERT_TRUE(tktest::CreateHost(editor));
        root = tktest::MakeRoot<tktest::CRecordingWnd>(host, tktest::kHostColour, kViewWidth, kViewHeight);
        ASSERT_NE(root, nullptr);
        const tXS3WndStyle style = tktest::Style(0);
        view = std::make_unique<CWaveWnd>(&style, &model, &editor);
        const CRect rect(0, 0, kViewWidth, kViewHeight);
        ASSERT_TRUE(view->Create(&rect, root.get(), kViewId, root.get(), false));
        view->ReloadWave();
        root->RenderAll();
    }
    void TearDown() override
    {
        if (::GetCapture() != nullptr)
            ::ReleaseCapture();
        tktest::Pump();
        view.reset();
        root.reset();
    }
    CWaveControl& Wave() const { return *view->GetWaveControl(); }
    std::pair<int, int> Shown() const { return {Wave().GetFirst(), Wave().GetLast()}; }
    std::string Shot(const std::wstring& name)
    {
        root->RenderAll();
        const std::wstring path = editpagetest::SaveScreenshot(*root, name);
        return std::string(path.begin(), path.end());
    }
    // A pixel of the wave control as the root drew it.
    DWORD WavePixel(int x, int y) const { return tktest::Probe(*root, x, kWaveTop + y); }

    CTempDir dir;
    tWaveInstrument ramp{dir, "ramp.wav", kSecond};
    CEditModel model;
    wavetest::CEditorStandIn editor;
    CWnd host;
    std::unique_ptr<tktest::CRecordingWnd> root;
    std::unique_ptr<CWaveWnd> view;
};

TEST_F(WaveViewTest, ReloadShowsTheWholeWaveWithItsMarkersAndTheAmplitudeEnvelope)
{
    EXPECT_EQ(kSecond, Wave().GetFrames());
    EXPECT_STREQ("ramp", Wave().GetWaveName()); // a wave file is named by its file
    EXPECT_EQ(std::make_pair(0, kSecond - 1), Shown());
    EXPECT_EQ(kGraphAmpEnvelope, Wave().GetGraph());
    EXPECT_EQ(5, Wave().GetPointCount());
    int start = 0;
    int end = 0;
    int offset = 0;
    view->GetRulerControl()->GetMarkers(&start, &end, &offset);
    EXPECT_EQ(11025, start);
    EXPECT_EQ(22050, end);
    EXPECT_EQ(0, offset);
    EXPECT_EQ(kSecond, view->GetScrollControl()->GetTotal());
}

TEST_F(WaveViewTest, ButtonsPageAndZoomAllThreeStrips)
{
    // The scroll bar's range of a new wave is [0, frames]: "+" halves its end.
    view->SendMessage(UWM_CONTROL_CLICKED, kWaveButtonIn, 1);
    EXPECT_EQ(std::make_pair(0, 22050), Shown());
    EXPECT_EQ(22050, view->GetRulerControl()->GetLast());
    EXPECT_EQ(22050, view->GetScrollControl()->GetLast());
    view->SendMessage(UWM_CONTROL_CLICKED, kWaveButtonRight, 1);
    EXPECT_EQ(std::make_pair(11025, 33075), Shown());
    // A lit button's report is not a click.
    view->SendMessage(UWM_CONTROL_CLICKED, kWaveButtonOut, 0x10001);
    EXPECT_EQ(std::make_pair(11025, 33075), Shown());
    // The scroll bar's range reaches the ruler and the wave.
    view->GetScrollControl()->SetView(100, 5000);
    view->SendMessage(UWM_VIEW_RANGE_CHANGED, CWaveWnd::kScrollId, 0);
    EXPECT_EQ(std::make_pair(100, 5000), Shown());
    EXPECT_EQ(100, view->GetRulerControl()->GetFirst());
}

TEST_F(WaveViewTest, MovedPointsWriteTheirParametersAndTellTheEditor)
{
    model.SetParamValue(kParamEg1Attack, 0.1);  // attack
    model.SetParamValue(kParamEg1Decay1, 0.2);  // decay 1
    model.SetParamValue(kParamEg1Decay2, 0.3);  // decay 2
    model.SetParamValue(kParamEg1Release, 1.0); // release
    auto move = [&](int graph, int point, int level, LPARAM ms) {
        view->SendMessage(UWM_GRAPH_POINT_MOVED, static_cast<WPARAM>(point << 24 | graph << 16 | level), ms);
    };
    // The release point dragged left of the decay-2 point: no release.
    move(kGraphAmpEnvelope, 4, 0, 400);
    EXPECT_NEAR(CInstrParamTable::GetMin(kParamEg1Release), model.GetParamValue(kParamEg1Release), 0.001);
    // Decay 1 runs from the attack's end; the sustain level comes along.
    move(kGraphAmpEnvelope, 2, 40, 250);
    EXPECT_NEAR(0.15, model.GetParamValue(kParamEg1Decay1), 0.002);
    EXPECT_NEAR(40.0, model.GetParamValue(kParamEg1Sustain), 0.5);
    // The filter LFO's handle a quarter second after the sample start: 4 Hz.
    move(kGraphFilterLfo, 0, 0, 250);
    EXPECT_NEAR(4.0, model.GetParamValue(kParamLfo2Frequency), 0.01);
    // At or before the sample start the period is the smallest one: the highest
    // frequency, never a negative or infinite one.
    move(kGraphPitchLfo, 0, 0, -30);
    const double pitchLfo = model.GetParamValue(kParamLfo3Frequency);
    EXPECT_TRUE(std::isfinite(pitchLfo));
    EXPECT_NEAR(CInstrParamTable::GetMax(kParamLfo3Frequency), pitchLfo, 0.01);
    tktest::Pump();
    ASSERT_EQ(4u, editor.Count(UWM_PARAM_VALUE_CHANGED));
    EXPECT_EQ(kViewId, editor.seen.front().wParam);
    EXPECT_EQ(kGraphFilterLfo, editor.seen[2].lParam);
    EXPECT_EQ(kGraphPitchLfo, Wave().GetGraph());
}

TEST_F(WaveViewTest, DraggingAnLfoHandleSetsItsFrequencyFromThePeriod)
{
    struct Case
    {
        int graph;
        int id;
        double want; // Hz, the handle dropped at 0.25 s
    } cases[] = {{kGraphAmpLfo, kParamLfo1Frequency, 5.0}, {kGraphFilterLfo, kParamLfo2Frequency, 4.0}};
    for (const Case& c : cases) {
        model.SetParamValue(c.id, 2.0);
        view->ShowGraph(c.graph, true);
        const POINT handle = Wave().GetPixelPoint(0);
        ASSERT_GT(handle.x, 0) << c.graph;
        ASSERT_LT(handle.x, kViewWidth) << c.graph;
        tktest::Press(Wave(), handle.x, handle.y);
        tktest::Pump();
        ASSERT_NE(nullptr, model.GetUndoEntry(-1)) << c.graph;
        EXPECT_EQ(c.id, model.GetUndoEntry(-1)->paramId) << c.graph;
        const int x = Wave().XOfFrame(kSecond / 4.0);
        tktest::Move(Wave(), x, handle.y);
        tktest::Release(Wave(), x, handle.y);
        tktest::Pump();
        EXPECT_NEAR(c.want, model.GetParamValue(c.id), 0.02) << c.graph;
    }
}

TEST_F(WaveViewTest, EachGraphPointsUndoRecordIsTheOneItEdits)
{
    struct Case
    {
        int graph, point, first, appended;
    } cases[] = {{0, 2, kParamEg1Decay1, kParamEg1Sustain},
                 {1, 3, kParamEg2Decay2, kParamEg2Sustain},
                 {1, 4, kParamEg2Release, -1},
                 {2, 1, kParamEg3Attack, -1},
                 {5, 0, kParamLfo3Frequency, -1}};
    for (const Case& c : cases) {
        view->SendMessage(UWM_VALUE_EDIT_BEGIN, CWaveWnd::kWaveId, c.point << 16 | c.graph);
        const CUndoRecord* record = model.GetUndoEntry(-1);
        ASSERT_NE(nullptr, record);
        EXPECT_EQ(c.first, record->paramId) << c.graph << "/" << c.point;
        EXPECT_EQ(c.appended, record->next ? record->next->paramId : -1) << c.graph << "/" << c.point;
    }
    // The ruler asks for the marker's parameter (the model's entry of a loop or sample
    // start parameter keeps all three).
    view->SendMessage(UWM_VALUE_EDIT_BEGIN, CWaveWnd::kRulerId, kParamLoopEnd);
    EXPECT_EQ(kParamLoopEnd, model.GetUndoEntry(-1)->paramId);
    EXPECT_EQ(nullptr, model.GetUndoEntry(-1)->next);
    // A point that edits nothing records nothing.
    const int before = model.GetUndoCount();
    view->SendMessage(UWM_VALUE_EDIT_BEGIN, CWaveWnd::kWaveId, 0 << 16 | kGraphPitchEnvelope);
    EXPECT_EQ(before, model.GetUndoCount());
}

TEST_F(WaveViewTest, RulerMarkersWriteTheLoopAndTheStart)
{
    CWaveRulerControl& ruler = *view->GetRulerControl();
    // A loop start dragged right past where the old length would still fit.
    ruler.SetMarkers(40000, 42000, 0);
    view->SendMessage(UWM_LOOP_CHANGED, CWaveWnd::kRulerId, kParamLoopStart);
    EXPECT_EQ(40000u, ramp.Loop().start);
    EXPECT_EQ(2000u, ramp.Loop().length);
    // Undone, the loop is the one before the drag.
    view->SendMessage(UWM_VALUE_EDIT_BEGIN, CWaveWnd::kRulerId, kParamLoopStart);
    ruler.SetMarkers(40500, 42000, 0);
    view->SendMessage(UWM_LOOP_CHANGED, CWaveWnd::kRulerId, kParamLoopStart);
    EXPECT_EQ(1500u, ramp.Loop().length);
    model.Undo();
    EXPECT_EQ(40000u, ramp.Loop().start);
    EXPECT_EQ(2000u, ramp.Loop().length);
    ruler.SetMarkers(40000, 42000, 700);
    view->SendMessage(UWM_LOOP_CHANGED, CWaveWnd::kRulerId, kParamSampleStart);
    EXPECT_EQ(700, static_cast<int>(model.GetParamValue(kParamSampleStart)));
    // The graph starts at the new sample start.
    EXPECT_NEAR(700.0 / kSecond, Wave().GetPoint(0).time, 1e-9);
    int start = 0;
    int end = 0;
    int offset = 0;
    view->GetScrollControl()->GetMarkers(&start, &end, &offset);
    EXPECT_EQ(40000, start);
    EXPECT_EQ(42000, end);
    EXPECT_EQ(700, offset);
}

TEST_F(WaveViewTest, APictureOfAnotherInstrumentsWaveIsNeverShown)
{
    const int drawn = Wave().GetRenderCount();
    EXPECT_GE(drawn, 1);
    root->RenderAll();
    EXPECT_EQ(drawn, Wave().GetRenderCount()); // the same range: from the cache
    // Near its start the ramp is drawn low in the strip, the silence on the middle line.
    auto inkLow = [&] {
        int n = 0;
        for (int y = kWaveHeight / 2 + 12; y < kWaveHeight - 1; ++y)
            n += tktest::Near(0xCDCDCD, WavePixel(10, y), 40) ? 1 : 0;
        return n;
    };
    EXPECT_GT(inkLow(), 0);

    view->SendMessage(UWM_CONTROL_CLICKED, kWaveButtonIn, 1);
    root->RenderAll();
    EXPECT_EQ(drawn + 1, Wave().GetRenderCount());
    Wave().SetView(0, kSecond - 1); // back to the first range: still cached
    root->RenderAll();
    EXPECT_EQ(drawn + 1, Wave().GetRenderCount());

    // Another instrument whose wave 0 has the same length and range.
    tWaveInstrument silence(dir, "silence.wav", kSecond, true);
    ASSERT_TRUE(silence.written);
    model.SetInstrument(&silence.instrument);
    view->ReloadWave();
    ASSERT_EQ(0, Wave().GetWaveIndex());
    ASSERT_EQ(std::make_pair(0, kSecond - 1), Shown());
    root->RenderAll();
    EXPECT_EQ(drawn + 2, Wave().GetRenderCount());
    EXPECT_STREQ("silence", Wave().GetWaveName());
    EXPECT_EQ(0, inkLow());

    // A new size draws again.
    Wave().SetWindowPos(nullptr, 0, 0, kViewWidth - 40, kWaveHeight, SWP_NOMOVE | SWP_NOZORDER);
    root->RenderAll();
    EXPECT_EQ(drawn + 3, Wave().GetRenderCount());
    model.SetInstrument(&ramp.instrument);
}

TEST_F(WaveViewTest, PictureOfEveryGraphZoomedOutAndIn)
{
    model.SetParamValue(kParamEg1PreAttack, 20.0); // pre-attack
    model.SetParamValue(kParamEg1Attack, 0.08);    // attack
    model.SetParamValue(kParamEg1Decay1, 0.15);    // decay 1
    model.SetParamValue(kParamEg1Sustain, 60.0);   // sustain
    model.SetParamValue(kParamEg1Decay2, 0.2);     // decay 2
    model.SetParamValue(kParamEg1Release, 0.3);    // release
    model.SetParamValue(kParamEg2Attack, 0.2);     // filter attack
    model.SetParamValue(kParamEg2Decay1, 0.1);     // filter decay 1
    model.SetParamValue(kParamEg2Sustain, 30.0);   // filter sustain
    model.SetParamValue(kParamEg3Attack, 0.3);     // pitch attack
    model.SetParamValue(kParamLfo1Frequency, 6.0);
    model.SetParamValue(kParamLfo2Frequency, 3.0);
    model.SetParamValue(kParamLfo3Frequency, 9.0);
    model.SetParamValue(kParamSampleStart, 1500); // the sample start, hatched before it
    view->RefreshMarkers();
    const wchar_t* names[kGraphCount] = {L"a-env", L"f-env", L"p-env", L"a-lfo", L"f-lfo", L"p-lfo"};
    for (int graph = 0; graph < kGraphCount; ++graph) {
        view->SendMessage(UWM_SELECT_GRAPH, CWaveWnd::kWaveId, graph);
        EXPECT_EQ(graph, Wave().GetGraph());
        EXPECT_FALSE(Shot(std::wstring(L"wave-view-") + names[graph]).empty());
        // The graph's first point (or the LFO handle) shows in the curve's colour, not
        // the wave's grey or the background.
        // The decay-1 point of the envelopes (the attack's end of the pitch envelope,
        // whose point lies on the top edge), the LFOs' handle.
        const int point = graph <= kGraphFilterEnvelope ? 2 : graph == kGraphPitchEnvelope ? 1 : 0;
        const POINT p = Wave().GetPixelPoint(point);
        const DWORD dot = WavePixel(p.x, std::max(static_cast<int>(p.y), 4));
        const auto r = static_cast<int>((dot >> 16) & 0xFF);
        const auto g = static_cast<int>((dot >> 8) & 0xFF);
        const auto b = static_cast<int>(dot & 0xFF);
        const int expected[kGraphCount][3] = {{1, 1, 0}, {1, 0, 1}, {0, 1, 1},
                                              {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
        const int lit[3] = {r, g, b};
        for (int ch = 0; ch < 3; ++ch) {
            if (expected[graph][ch] != 0)
                EXPECT_GT(lit[ch], 0x60) << graph << " channel " << ch << " " << std::hex << dot;
            else
                EXPECT_LT(lit[ch], 0x60) << graph << " channel " << ch << " " << std::hex << dot;
        }
    }
    // Zoomed in to a few frames a pixel apart: the curve through each frame, squares on
    // them past 10 pixels a frame.
    view->SendMessage(UWM_SELECT_GRAPH, CWaveWnd::kWaveId, kGraphAmpEnvelope);
    view->GetScrollControl()->SetView(20000, 20040);
    view->SendMessage(UWM_VIEW_RANGE_CHANGED, CWaveWnd::kScrollId, 0);
    EXPECT_FALSE(Shot(L"wave-view-zoomed-in").empty());
    // Each frame has its square, in the wave's grey: the one of frame 20020 in the middle.
    const int x = Wave().XOfFrame(20020);
    const int ramp20020 = -30000 + static_cast<int>(60000LL * 20020 / (kSecond - 1));
    const int y = kWaveHeight / 2 - kWaveHeight * ramp20020 / 65536;
    bool square = false;
    for (int dy = -14; dy <= 14 && !square; ++dy)
        for (int dx = -2; dx <= 2 && !square; ++dx)
            square = WavePixel(x + dx, y + dy) == 0xCDCDCD;
    EXPECT_TRUE(square);
    view->GetScrollControl()->SetView(20000, 20100);
    view->SendMessage(UWM_VIEW_RANGE_CHANGED, CWaveWnd::kScrollId, 0);
    view->SendMessage(UWM_SELECT_GRAPH, CWaveWnd::kWaveId, kGraphFilterLfo);
    EXPECT_FALSE(Shot(L"wave-view-f-lfo-zoomed-in").empty());
}

TEST_F(WaveViewTest, NoSampleAndWorkingPictures)
{
    // Both messages are read on the dark background: each picture fails on text below
    // the least contrast.
    // An instrument whose region has no readable wave.
    CTempDir other;
    tWaveInstrument missing(other, "absent.wav", 0);
    missing.instrument.sampleNames[0] = other.File("never-written.wav");
    model.SetInstrument(&missing.instrument);
    view->ReloadWave();
    EXPECT_STREQ(L"No sample", Wave().GetMessageText());
    EXPECT_FALSE(Shot(L"wave-view-no-sample").empty());
    // Plain background away from the text and the graph strip.
    EXPECT_TRUE(tktest::Near(0x0A0A14, WavePixel(300, 70)));
    // The text is drawn: something in its box is lighter than the background.
    bool text = false;
    for (int y = 18; y < 45 && !text; ++y)
        for (int x = 18; x < 150 && !text; ++x)
            text = !tktest::Near(0x0A0A14, WavePixel(x, y), 8);
    EXPECT_TRUE(text);

    // A packed wave clicked: "Working..." while it decodes (here there is nothing to
    // decode, so it stays).
    Wave().SetWave(nullptr, 1000, false, true, 44100, 3, "Packed", 16);
    EXPECT_STREQ(L"Accelerated wave - click to display", Wave().GetMessageText());
    tktest::Press(Wave(), 200, 40);
    tktest::Release(Wave(), 200, 40);
    tktest::Pump();
    EXPECT_FALSE(Shot(L"wave-view-working").empty());
    EXPECT_STREQ(L"Working...", Wave().GetMessageText());
    model.SetInstrument(&ramp.instrument);
}

// A packed wave written by our own codec shows its message and no picture until it is
// clicked; the click decodes it through the model, and the picture drawn is that of the
// decoded samples: in each column the ink runs from the column's smallest sample to its
// largest and no further.
TEST_F(WaveViewTest, APackedWaveIsDecodedOnAClickAndDrawnFromItsSamples)
{
    // A 441 Hz tone growing from silence to nearly full scale.
    constexpr int kFrames = 100000;
    std::vector<int16_t> samples(kFrames);
    for (int i = 0; i < kFrames; ++i)
        samples[static_cast<size_t>(i)] =
            static_cast<int16_t>(std::lround(30000.0 * i / kFrames * std::sin(2.0 * M_PI * i / 100.0)));
    tTestWave plain;
    plain.data = Pcm16(samples);
    ASSERT_TRUE(WriteBytesToFile(dir.File("tone.wav"), BuildWaveFile(plain)));
    CInstrWave packer;
    ASSERT_EQ(1, packer.ImportWavFile(dir.File("tone.wav").c_str(), true, true));
    bool changed = false;
    ASSERT_EQ(1, packer.ConvertFormat(5, false, 0, false, &changed));
    ASSERT_EQ(kCodecKind16Accelerated, packer.GetCodecKind());
    ASSERT_NE(0u, packer.SaveAsWavFile(dir.File("packed.wav").c_str(), 0));

    CTempDir other;
    tWaveInstrument packed(other, "unused.wav", 10);
    packed.instrument.sampleNames[0] = dir.File("packed.wav");
    model.SetInstrument(&packed.instrument);
    view->ReloadWave();
    EXPECT_STREQ(L"Accelerated wave - click to display", Wave().GetMessageText());
    EXPECT_EQ(nullptr, Wave().GetWavePicture());
    // The length shown before decoding is the decoded one, not the coded stream's.
    EXPECT_EQ(kFrames, view->GetScrollControl()->GetTotal());
    EXPECT_EQ(kFrames, Wave().GetFrames());

    tktest::Press(Wave(), 200, 40);
    tktest::Release(Wave(), 200, 40);
    tktest::Pump();
    // The decode of its 49 blocks counted up in the message as it went, to the end.
    const std::vector<int>& shown = view->GetDecodeProgressShown();
    ASSERT_GE(shown.size(), 2u) << "a long decode shows its progress";
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_GT(shown.front(), 0);
    EXPECT_EQ(100, shown.back());
    EXPECT_STREQ(L"", Wave().GetMessageText());
    EXPECT_EQ(kFrames, Wave().GetFrames());
    tEditWaveInfo info;
    ASSERT_TRUE(model.GetWaveInfo(&info));
    EXPECT_FALSE(info.packed);
    ASSERT_NE(nullptr, info.data);
    EXPECT_EQ(static_cast<uint32_t>(kFrames), info.frames);
    EXPECT_EQ(plain.data, std::vector<uint8_t>(info.data, info.data + plain.data.size()));

    // The waveform alone, without a graph over it.
    Wave().SetEnvelope(nullptr, nullptr, 0, -1);
    const int rendered = Wave().GetRenderCount();
    EXPECT_FALSE(Shot(L"wave-view-packed-decoded").empty());
    EXPECT_EQ(rendered + 1, Wave().GetRenderCount());
    const double k = static_cast<double>(kViewWidth) / (kFrames - 1);
    const auto perColumn = static_cast<int64_t>(1.0 / k);
    const DWORD ink = 0xCDCDCD;
    for (int x = 50; x < kViewWidth - CWaveControl::kGraphStripWidth; x += 25) {
        const tColumnPeak peak =
            ColumnPeak(plain.data.data(), 16, false, 0, kFrames, static_cast<int64_t>(x / k), perColumn);
        const int top = static_cast<int>(kWaveHeight / 2.0 - kWaveHeight * peak.max / 65536.0);
        const int bottom = static_cast<int>(kWaveHeight / 2.0 - kWaveHeight * peak.min / 65536.0);
        ASSERT_GE(bottom - top, 2) << x;
        EXPECT_TRUE(tktest::Near(ink, WavePixel(x, (top + bottom) / 2), 8)) << "column " << x;
        if (top - 3 > 0) {
            EXPECT_FALSE(tktest::Near(ink, WavePixel(x, top - 3), 24)) << "above column " << x;
        }
        if (bottom + 3 < kWaveHeight - 1) {
            EXPECT_FALSE(tktest::Near(ink, WavePixel(x, bottom + 3), 24)) << "below column " << x;
        }
    }
    model.SetInstrument(&ramp.instrument);
}

// ---- The waveform alone ---------------------------------------------------------------

class WaveControlProbe : public tktest::ControlHost
{
protected:
    void SetUp() override
    {
        ControlHost::SetUp();
        samples = Pcm16(std::vector<int16_t>(1000, 0));
        const tXS3WndStyle style = tktest::Style(0);
        wave = std::make_unique<CWaveControl>(&style, 400, 80, nullptr);
        ASSERT_TRUE(wave->Create(CRect(0, 0, 400, 80), root.get(), 2, root.get(), false));
        wave->SetWave(samples.data(), 1000, false, false, 44100, 0, "Flat", 16);
        wave->SetMarkers(250, 500, 100); // x 100, 200 and 40
    }
    void TearDown() override
    {
        wave.reset();
        ControlHost::TearDown();
    }
    // How many pixels of a column are mostly the given primary (0 red, 1 green).
    int ColumnOf(int x, int channel)
    {
        int n = 0;
        for (int y = 5; y < 75; ++y) {
            const DWORD c = tktest::Probe(*root, x, y);
            const auto r = static_cast<int>((c >> 16) & 0xFF);
            const auto g = static_cast<int>((c >> 8) & 0xFF);
            const auto b = static_cast<int>(c & 0xFF);
            const int mine = channel == 0 ? r : g;
            const int other = channel == 0 ? g : r;
            n += mine > 0x80 && other < 0x60 && b < 0x60 ? 1 : 0;
        }
        return n;
    }
    int BlackIn(int x)
    {
        int n = 0;
        for (int y = 5; y < 75; ++y)
            n += tktest::Probe(*root, x, y) == 0 ? 1 : 0;
        return n;
    }

    std::vector<uint8_t> samples;
    std::unique_ptr<CWaveControl> wave;
};

TEST_F(WaveControlProbe, MarkersShowOnlyWithAGraph)
{
    root->RenderAll();
    EXPECT_EQ(0, ColumnOf(100, 1));
    EXPECT_EQ(0, ColumnOf(200, 0));
    EXPECT_EQ(0, BlackIn(40));
    const double times[3] = {0.0, 0.001, 120.0};
    const double levels[3] = {0.0, 100.0, 100.0};
    wave->SetEnvelope(times, levels, 3, kGraphPitchEnvelope);
    root->RenderAll();
    EXPECT_GT(ColumnOf(100, 1), 10); // dotted: every other pixel or so
    EXPECT_GT(ColumnOf(200, 0), 10);
    EXPECT_GT(BlackIn(40), 60); // solid
    EXPECT_EQ(0, ColumnOf(150, 1));
}

// An envelope whose decay ends a minute after a short wave's end: its points lie a
// million pixels to the right. What crosses the view is drawn (the sustain level as a
// level line) and nothing else; handing GDI+ the whole bend ran Wine's out of stack.
TEST_F(WaveControlProbe, AnEnvelopeReachingFarPastTheViewDrawsWhatIsShown)
{
    const double times[5] = {0.0, 0.01, 0.0102, 61.5, 61.8};
    const double levels[5] = {0.0, 100.0, 50.0, 50.0, 0.0};
    wave->SetEnvelope(times, levels, 5, kGraphAmpEnvelope);
    EXPECT_GT(wave->GetPixelPoint(3).x, 1000000);
    root->RenderAll();
    auto yellow = [&](int x, int y) {
        const DWORD c = tktest::Probe(*root, x, y);
        return ((c >> 16) & 0xFF) > 0x60 && ((c >> 8) & 0xFF) > 0x60 && (c & 0xFF) < 0x60;
    };
    // The sustain level (50 %) at y 40, between the markers and the graph strip.
    bool level = false;
    for (int y = 38; y <= 42; ++y)
        level = level || yellow(300, y);
    EXPECT_TRUE(level);
    EXPECT_FALSE(yellow(300, 20));
    EXPECT_FALSE(yellow(300, 60));
}

TEST_F(WaveControlProbe, WithoutAWaveTheBackgroundIsPlain)
{
    wave->SetWave(nullptr, 0, false, false, 44100, -1, "", 16);
    root->RenderAll();
    EXPECT_TRUE(tktest::Near(0x0A0A14, tktest::Probe(*root, 300, 70)));
    EXPECT_TRUE(tktest::Near(0x0A0A14, tktest::Probe(*root, 200, 60)));
    EXPECT_EQ(0, wave->GetRenderCount());
}

TEST_F(WaveControlProbe, TheNameIsCutTo63Characters)
{
    const std::string longName(80, 'n');
    wave->SetWave(samples.data(), 1000, false, false, 44100, 0, longName.c_str(), 16);
    EXPECT_EQ(63u, std::string(wave->GetWaveName()).size());
}

TEST_F(WaveControlProbe, TheGraphStripPicksAGraph)
{
    // Rows of 80 / 6 pixels in the 36 pixels at the right.
    struct Case
    {
        int y;
        LPARAM graph;
    } cases[] = {{0, 0}, {14, 1}, {40, 3}, {78, 5}};
    for (const Case& c : cases) {
        tktest::Press(*wave, 390, c.y);
        tktest::Release(*wave, 390, c.y);
    }
    std::vector<LPARAM> want;
    for (const Case& c : cases)
        want.push_back(c.graph);
    EXPECT_EQ(want, Params(UWM_SELECT_GRAPH));
}

} // namespace

} // namespace waveviewtest
