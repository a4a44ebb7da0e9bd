/*
 * Keeps a scroll bar, a ruler and a waveform control in step on one wave, with the edit model as
 * the source of the wave, the markers and the graph parameters. User edits arrive as messages from
 * the children; the handlers write the model, then read it back into the controls. The shown frame
 * range is not in the model: the scroll control holds it, and it is copied from there to the other
 * two. Changes made elsewhere enter through OnUpdate. The controls exist from Create until
 * OnDestroy, which resets their pointers to null.
 */
#include "ui/instedit/wave/WaveWnd.h"
#include "ui/instedit/model/EditUpdate.h"

#include <cwchar>

#include "ui/instedit/model/EditModel.h"
#include "ui/instedit/wave/WaveControl.h"
#include "ui/instedit/wave/WaveLoopWrite.h"
#include "ui/instedit/wave/WaveRulerControl.h"
#include "ui/instedit/wave/WaveScrollControl.h"
#include "ui/instedit/wave/WaveViewLogic.h"
#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/controls/ButtonControl.h"

namespace {

constexpr int kButtonImageStyle = 3;
constexpr Gdiplus::REAL kBoldFontPixels = 10.0F;
constexpr Gdiplus::REAL kSmallFontPixels = 9.0F;
constexpr double kPitchHoldSeconds = 120.0; // the pitch envelope's last point
// The children draw into the edit page's back buffer like the view itself: the page and
// the view clip their children, so an unbuffered child would never reach the screen.
const tXS3WndStyle kChildStyle = kBufferedWndStyle;
// Index i belongs to the button with id kFirstButtonId + i, so "<" is 3 and ">" is 6. These ids
// must stay equal to the kWaveButton values that OnControlClicked passes to PageOrZoom.
const wchar_t* const kButtonCaptions[4] = {L"<", L"+", L"-", L">"};

// The cast drops the fraction toward zero, so a stored 99.9 gives frame 99.
int ParamInt(const CEditModel* model, int id)
{
    return static_cast<int>(model->GetParamValue(id));
}

} // namespace

BEGIN_MESSAGE_MAP(CWaveWnd, CXS3BaseWnd)
ON_MESSAGE(UWM_CONTROL_CLICKED, OnControlClicked)
ON_MESSAGE(UWM_BUTTON_STATE, OnButtonState)
ON_MESSAGE(UWM_VALUE_EDIT_BEGIN, OnValueEditBegin)
ON_MESSAGE(UWM_GRAPH_POINT_MOVED, OnGraphPointMoved)
ON_MESSAGE(UWM_VIEW_RANGE_CHANGED, OnViewRangeChanged)
ON_MESSAGE(UWM_LOOP_CHANGED, OnLoopChanged)
ON_MESSAGE(UWM_DECODE_WAVE, OnDecodeWave)
ON_MESSAGE(UWM_SELECT_GRAPH, OnSelectGraph)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CWaveWnd::CWaveWnd(const tXS3WndStyle* style, CEditModel* model, CWnd* editorWnd)
    : CXS3BaseWnd(style), m_model(model), m_editorWnd(editorWnd)
{}

// The buttons, ruler and wave control were constructed with these font pointers. OnDestroy deletes
// those controls, so after a normal window teardown the fonts go last. Both are still null if
// Create never got as far as CreateControls.
CWaveWnd::~CWaveWnd()
{
    delete m_boldFont;
    delete m_smallFont;
}

BOOL CWaveWnd::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    if (!CXS3BaseWnd::Create(nullptr, TEXT("WaveWnd"), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, *rect, parent,
                             id, nullptr, owner))
        return FALSE;
    // The child controls need this window as their parent, so they come after the base Create.
    // They are created with drawing off, which leaves the first drawing to DrawOnCreate or a later
    // redraw.
    CreateControls();
    if (drawNow)
        DrawOnCreate();
    return TRUE;
}

void CWaveWnd::CreateControls()
{
    CRect client;
    GetClientRect(&client);
    const int width = client.Width();
    const int height = client.Height();
    m_boldFont = toolkit::MakeCaptionFont(kBoldFontPixels);
    m_smallFont = toolkit::MakeCaptionFont(kSmallFontPixels);

    // The buttons from the right end of the top row: ">", "-", "+", "<". They keep to
    // the scroll bar's row so that the ruler below stays whole.
    int right = width;
    // Runs from the last caption to the first because the row is filled from the right. With a
    // width of 400, ">" takes 385 to 400, "-" 370 to 385, "+" 355 to 370 and "<" 340 to 355; right
    // ends at 340, which is the width left for the scroll bar.
    for (int i = 3; i >= 0; --i) {
        auto* button = new CButtonControl(&kChildStyle, kButtonImageStyle, kButtonWidth,
                                          CButtonControl::kPush, kButtonCaptions[i], m_boldFont);
        const CRect r(right - kButtonWidth, 0, right, kScrollHeight);
        button->Create(&r, this, kFirstButtonId + static_cast<UINT>(i), this, false);
        m_buttons[i] = button;
        right -= kButtonWidth;
    }
    m_scroll = new CWaveScrollControl(&kChildStyle, right, kScrollHeight);
    const CRect scroll(0, 0, right, kScrollHeight);
    m_scroll->Create(&scroll, this, kScrollId, this, false);
    m_ruler = new CWaveRulerControl(&kChildStyle, width, kRulerHeight, m_smallFont);
    const CRect ruler(0, kScrollHeight, width, kScrollHeight + kRulerHeight);
    m_ruler->Create(&ruler, this, kRulerId, this, false);
    // The waveform gets all the height below the scroll row and the ruler: it starts at 15 + 21 =
    // 36.
    const int top = kScrollHeight + kRulerHeight;
    m_wave = new CWaveControl(&kChildStyle, width, height - top, m_smallFont);
    const CRect wave(0, top, width, height);
    m_wave->Create(&wave, this, kWaveId, this, false);
}

// Destroys each child's window before deleting its object. The null checks cover controls that
// were never made. Clearing the pointers afterwards matters because ReloadWave, RefreshMarkers and
// ShowGraph test m_wave to see whether there is anything to update.
void CWaveWnd::OnDestroy()
{
    CXS3BaseWnd* children[] = {m_scroll,     m_ruler,      m_wave,      m_buttons[0],
                               m_buttons[1], m_buttons[2], m_buttons[3]};
    for (CXS3BaseWnd* child : children) {
        if (child != nullptr && child->m_hWnd != nullptr)
            child->DestroyWindow();
        delete child;
    }
    m_scroll = nullptr;
    m_ruler = nullptr;
    m_wave = nullptr;
    for (CButtonControl*& button : m_buttons)
        button = nullptr;
    CXS3BaseWnd::OnDestroy();
}

// ---- Updates from the edit page -------------------------------------------------------

void CWaveWnd::OnUpdate(int code, int argument)
{
    switch (code) {
    case kUpdateInstrument:
    case kUpdateSelection:
    case kUpdateDimension:
        ReloadWave();
        break;
    case kUpdateLoop:
        RefreshMarkers();
        break;
    // Here the argument is the graph whose parameter changed, or -1 for the one on show.
    case kUpdateParamValue:
        ShowGraph(argument, true);
        break;
    default:
        break;
    }
}

void CWaveWnd::ReloadWave()
{
    if (m_model == nullptr || m_wave == nullptr)
        return;
    tEditWaveInfo info;
    m_model->GetWaveInfo(&info);
    const auto frames = static_cast<int>(info.frames);
    const auto rate = static_cast<int>(info.sampleRate);
    // Pictures belong to the instrument they were drawn from: another instrument's wave
    // of the same number and range is never shown from the cache.
    m_wave->SetSource(m_model->GetInstrument());
    m_wave->SetWave(info.data, frames, info.stereo, info.packed, rate, info.wave, info.name.c_str(),
                    info.bitsPerSample);
    // The totals and sample rate are set before the markers and the range is redrawn, so that no
    // control draws new markers against the old wave's length.
    m_scroll->SetTotal(frames);
    m_ruler->SetSampleRate(rate);
    m_ruler->SetTotal(frames);
    PushMarkers();
    m_scroll->Redraw(false);
    m_ruler->Redraw(false);
    // The graph is set without a redraw, since the wave control is redrawn once on the next line.
    // With no graph chosen yet this passes -1, which ShowGraph turns into the amplitude envelope.
    ShowGraph(m_wave->GetGraph(), false);
    m_wave->Redraw(false);
}

void CWaveWnd::PushMarkers()
{
    const int loopStart = ParamInt(m_model, kParamLoopStart);
    const int loopEnd = ParamInt(m_model, kParamLoopEnd);
    const int offset = ParamInt(m_model, kParamSampleStart);
    m_wave->SetMarkers(loopStart, loopEnd, offset);
    m_scroll->SetMarkers(loopStart, loopEnd, offset);
    m_ruler->SetMarkers(loopStart, loopEnd, offset);
}

void CWaveWnd::RedrawAllThree()
{
    m_scroll->Redraw(false);
    m_ruler->Redraw(false);
    m_wave->Redraw(false);
}

void CWaveWnd::RefreshMarkers()
{
    if (m_model == nullptr || m_wave == nullptr)
        return;
    PushMarkers();
    ShowGraph(-1, false);
    RedrawAllThree();
}

// Turns the current parameters into points for the wave control. An unknown graph number leaves
// the shown graph as it was and causes no redraw.
void CWaveWnd::ShowGraph(int graph, bool redraw)
{
    if (m_model == nullptr || m_wave == nullptr)
        return;
    if (graph == -1)
        graph = m_wave->GetGraph() >= 0 ? m_wave->GetGraph() : kGraphAmpEnvelope;
    // EnvelopeIds answers null for a graph that is not an envelope. The pitch envelope has ids too
    // but uses only the attack, so it is kept out of this branch and falls to the next one, where
    // ids is still in scope.
    if (const tEnvelopeIds* ids = EnvelopeIds(graph); ids != nullptr && graph != kGraphPitchEnvelope) {
        const double a = m_model->GetParamValue(ids->attack);
        const double d1 = m_model->GetParamValue(ids->decay1);
        const double d2 = m_model->GetParamValue(ids->decay2);
        const double r = m_model->GetParamValue(ids->release);
        const double sustain = m_model->GetParamValue(ids->sustain);
        // The parameters are segment lengths, while the control takes times from the start, hence
        // the running sums. Attack 0.1, decay 1 0.2, decay 2 0.3 and release 0.4 give points at 0,
        // 0.1, 0.3, 0.6 and 1.0 seconds. GraphPointWrites goes the other way when a point is
        // dragged.
        const double times[5] = {0.0, a, a + d1, a + d1 + d2, a + d1 + d2 + r};
        const double levels[5] = {m_model->GetParamValue(ids->preAttack), 100.0, sustain, sustain, 0.0};
        m_wave->SetEnvelope(times, levels, 5, graph);
    } else if (ids != nullptr) {
        // Rises from 0 to 100 over the attack, then a far last point keeps the line level.
        const double times[3] = {0.0, m_model->GetParamValue(ids->attack), kPitchHoldSeconds};
        const double levels[3] = {0.0, 100.0, 100.0};
        m_wave->SetEnvelope(times, levels, 3, graph);
    } else if (const int id = LfoFrequencyId(graph); id >= 0) {
        m_wave->SetLfo(m_model->GetParamValue(id), graph);
    } else {
        return;
    }
    if (redraw)
        m_wave->Redraw(false);
}

// ---- Messages from the children -------------------------------------------------------

LRESULT CWaveWnd::OnControlClicked(WPARAM wParam, LPARAM lParam)
{
    const auto button = static_cast<int>(wParam);
    // Only ids 3 to 6 with an lParam below 0x10000 count as a paging or zoom click; anything else
    // is ignored.
    if (lParam >= 0x10000 || button < kWaveButtonLeft || button > kWaveButtonRight)
        return 0;
    const tFrameRange range =
        PageOrZoom(button, {m_scroll->GetFirst(), m_scroll->GetLast()}, m_wave->GetFrames());
    m_scroll->SetView(range.first, range.last);
    m_ruler->SetView(range.first, range.last);
    m_wave->SetView(range.first, range.last);
    RedrawAllThree();
    return 0;
}

LRESULT CWaveWnd::OnButtonState(WPARAM wParam, LPARAM lParam)
{
    return 0;
}

// Records undo before the first value of a drag is written. From the ruler, lParam is the
// parameter id itself. From the wave control it packs the graph in the low 16 bits and the point
// above them: 0x00020001 is point 2 of graph 1. A second parameter is appended to the same record,
// so one undo takes back both.
LRESULT CWaveWnd::OnValueEditBegin(WPARAM wParam, LPARAM lParam)
{
    if (m_model == nullptr)
        return 0;
    if (wParam == kRulerId) {
        m_model->CreateUndoRecord(static_cast<int>(lParam));
    } else if (wParam == kWaveId) {
        int first = -1;
        int appended = -1;
        if (GraphPointUndoIds(static_cast<int>(lParam & 0xFFFF), static_cast<int>(lParam >> 16), &first,
                              &appended)) {
            m_model->CreateUndoRecord(first);
            if (appended >= 0)
                m_model->AppendUndoRecord(appended);
        }
    }
    return 0;
}

LRESULT CWaveWnd::OnGraphPointMoved(WPARAM wParam, LPARAM lParam)
{
    if (m_model == nullptr)
        return 0;
    // The packing differs from OnValueEditBegin: point in the top byte, graph in the next, level
    // in the low 16 bits, and the time in milliseconds in lParam. A wParam of 0x02000032 with
    // lParam 250 is point 2 of graph 0 at 50 percent and 0.25 seconds.
    const auto word = static_cast<uint32_t>(wParam);
    const auto point = static_cast<int>(word >> 24);
    const auto graph = static_cast<int>((word >> 16) & 0xFF);
    const auto level = static_cast<int>(word & 0xFFFF);
    const double time = static_cast<int>(lParam) * 0.001;
    tParamWrite writes[2];
    // Both new values are worked out from the model's current ones before either is written, so
    // the first write cannot affect the second value.
    const int count = GraphPointWrites(
        graph, point, time, level, [this](int id) { return m_model->GetParamValue(id); }, writes);
    for (int i = 0; i < count; ++i)
        m_model->SetParamValue(writes[i].id, writes[i].value);
    ShowGraph(graph, true);
    // Posted rather than sent, so the edit page handles it after this handler has returned.
    if (m_editorWnd != nullptr && m_editorWnd->m_hWnd != nullptr)
        m_editorWnd->PostMessage(UWM_PARAM_VALUE_CHANGED, static_cast<WPARAM>(GetDlgCtrlID()), graph);
    return 0;
}

LRESULT CWaveWnd::OnViewRangeChanged(WPARAM wParam, LPARAM lParam)
{
    // The scroll control already holds the new range, so only the other two are set and redrawn.
    m_ruler->SetView(m_scroll->GetFirst(), m_scroll->GetLast());
    m_wave->SetView(m_scroll->GetFirst(), m_scroll->GetLast());
    m_ruler->Redraw(false);
    m_wave->Redraw(false);
    return 0;
}

LRESULT CWaveWnd::OnLoopChanged(WPARAM wParam, LPARAM lParam)
{
    if (m_model == nullptr)
        return 0;
    int loopStart = 0;
    int loopEnd = 0;
    int offset = 0;
    // The ruler holds the dragged positions, which the model does not know yet. PushMarkers below
    // then reads the model back, so all three controls show what it kept, not what was dragged.
    m_ruler->GetMarkers(&loopStart, &loopEnd, &offset);
    if (lParam == kParamSampleStart) {
        m_model->SetParamValue(kParamSampleStart, offset);
    } else if (lParam == kParamLoopStart || lParam == kParamLoopEnd) {
        // Start and end go together whichever was dragged, with the wave's length.
        WriteLoopParams(m_model, loopStart, loopEnd, m_wave->GetFrames());
    }
    PushMarkers();
    if (lParam == kParamSampleStart)
        ShowGraph(-1, false); // the graph starts at the sample start
    RedrawAllThree();
    return 0;
}

LRESULT CWaveWnd::OnDecodeWave(WPARAM wParam, LPARAM lParam)
{
    m_wave->SetMessage(L"Working...");
    m_wave->Redraw(false);
    m_progressShown.clear();
    if (m_model == nullptr)
        return 0;
    // A long decode holds the user interface: the message counts up as it goes, drawn at
    // once since no paint message gets through meanwhile.
    m_model->SetDecodeProgressWatcher([this](int percent) {
        wchar_t text[32];
        swprintf(text, 32, L"Working... %d%%", percent);
        m_wave->SetMessage(text);
        m_wave->Redraw(false);
        m_wave->UpdateWindow();
        m_progressShown.push_back(percent);
    });
    const int decoded = m_model->DecodeDisplayedWave();
    // The watcher captures this window, so it is removed as soon as the decode returns.
    m_model->SetDecodeProgressWatcher(nullptr);
    if (decoded != 0)
        ReloadWave();
    return 0;
}

LRESULT CWaveWnd::OnSelectGraph(WPARAM wParam, LPARAM lParam)
{
    ShowGraph(static_cast<int>(lParam), true);
    return 0;
}
