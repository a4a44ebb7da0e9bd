/*
 * Shows and edits the sample start and the loop of the model's instrument, each value with a knob
 * and a number field. OnWaveChanged takes the wave's length, which sets the loop knobs' ranges and
 * bounds later loop edits. Refresh reads the model and redraws only what differs from the values
 * last shown. In the other direction, a knob or field message is limited, written to the model and
 * announced with UWM_LOOP_CHANGED. Undo records come before the write: at the start of a knob's
 * drag, or with each committed text.
 */
#include "ui/instedit/editpage/WaveEditPanel.h"

#include <algorithm>
#include <cwchar>

#include "ui/instedit/model/EditModel.h"
#include "ui/instedit/wave/WaveLoopWrite.h"
#include "ui/toolkit/Adornments.h"
#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/EditTextControl.h"
#include "ui/toolkit/controls/GroupControl.h"
#include "ui/toolkit/controls/KnobControl.h"

namespace {

constexpr int kKnobStyle = 0;
constexpr int kFieldWidth = 60;
constexpr int kButtonStyle = 4;
constexpr int kLoopEnableWidth = 80;
constexpr Gdiplus::REAL kSmallFontPixels = 9.0F;
constexpr Gdiplus::REAL kGroupFontPixels = 10.0F;
constexpr Gdiplus::ARGB kPanelLabelColour = 0xFFE6E6E6; // on the panel's dark ground
constexpr Gdiplus::ARGB kGroupTextColour = 0xFFF0F0F0;
constexpr Gdiplus::ARGB kGroupFrameColour = 0xFF505860;
constexpr Gdiplus::ARGB kGroupActiveFrameColour = 0xFF707880;
const tXS3WndStyle kGroupStyle = kBufferedWndStyle;
// The base panel builds from a row table; this one holds just the end mark, because CreateChildren
// makes the controls itself.
const tEditLayoutRow kNoRows[] = {{kRowEnd, 0, 0, 0, 0, 0, L""}};

// Knobs and fields are placed by their centre's x and their top.
CRect Centred(const SIZE& size, int cx, int top)
{
    // The right edge is the left edge plus the full width, so odd widths lose no pixel: width 25
    // at centre 94 gives 82 to 107.
    return {cx - size.cx / 2, top, cx - size.cx / 2 + size.cx, top + size.cy};
}

void ShowNumber(CEditTextControl* field, int value)
{
    // Sixteen characters hold any 32-bit number: the longest, -2147483648, takes 11 and the
    // terminator.
    wchar_t text[16];
    std::swprintf(text, 16, L"%d", value);
    field->SetTextW(text);
}

} // namespace

BEGIN_MESSAGE_MAP(CWaveEditPanel, CEditPanel)
ON_MESSAGE(UWM_VALUE_EDIT_BEGIN, OnValueEditBegin)
ON_MESSAGE(UWM_VALUE_CHANGED, OnValueChanged)
ON_MESSAGE(UWM_TEXT_COMMITTED, OnTextCommitted)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CWaveEditPanel::CWaveEditPanel(const tXS3WndStyle* style, CEditModel* model, CWnd* editorWnd)
    : CEditPanel(style, model, editorWnd, kNoRows), m_editorWnd(editorWnd)
{}

CWaveEditPanel::~CWaveEditPanel()
{
    // The controls were given these fonts as plain pointers, so the fonts must outlive them.
    // OnDestroy deletes the controls and leaves the fonts to this destructor.
    delete m_smallFont;
    delete m_groupFont;
}

BOOL CWaveEditPanel::Create(const RECT& rect, CWnd* parent, UINT id, CXS3BaseWnd* owner)
{
    if (!CEditPanel::Create(rect, parent, id, owner))
        return FALSE;
    SetWindowText(TEXT("EditWaveTab"));
    CreateChildren();
    // Set last: until then OnWaveChanged, Refresh and the value handlers return early, so a
    // message sent during creation cannot reach a control that is still null.
    m_created = true;
    return TRUE;
}

void CWaveEditPanel::CreateChildren()
{
    // The fonts come first because the helpers below pass them to the controls they make.
    m_smallFont = toolkit::MakeCaptionFont(kSmallFontPixels);
    m_groupFont = toolkit::MakeCaptionFont(kGroupFontPixels);
    const tXS3WndStyle style = GetStyleRecord();
    auto makeGroup = [&](const wchar_t* caption, const CRect& r, UINT childId) {
        auto* group = new CGroupControl(&kGroupStyle, CGroupControl::kFramed, caption, m_groupFont,
                                        kGroupTextColour, kGroupFrameColour, kGroupActiveFrameColour);
        group->Create(&r, this, childId, this, false);
        return group;
    };
    auto makeKnob = [&](CGroupControl* group, const wchar_t* label, int cx, UINT childId) {
        auto* knob = new CTaperedKnobControl(&style, kKnobStyle, CKnobControl::kIntegerValues);
        SIZE size{};
        int w = 0;
        int h = 0;
        knob->GetImageSize(&w, &h);
        size = {w, h};
        // The centre is in the group's coordinates, since the group is the knob's parent. In the
        // 250-wide loop group the centres 85 and 165 lie 40 to either side of the middle, 125.
        const CRect r = Centred(size, cx, 25);
        knob->Create(&r, group, childId, group, false);
        knob->m_underAdornments.push_back(new CLabelAdornment(
            label, CLabelAdornment::kAnchorCentreX, Gdiplus::Color(kPanelLabelColour), m_smallFont));
        return knob;
    };
    auto makeField = [&](CGroupControl* group, int cx, UINT childId) {
        auto* field = new CEditTextControl(&style, kFieldWidth, L"0", m_smallFont, 0);
        int w = 0;
        int h = 0;
        field->GetImageSize(&w, &h);
        // Only the height is taken from the control; the width is fixed, so a field centred at 94
        // runs from 64 to 124.
        const CRect r = Centred(SIZE{kFieldWidth, h}, cx, 59);
        field->Create(&r, group, childId, group, false);
        return field;
    };

    m_startGroup = makeGroup(L"SAMPLE START", CRect(5, 3, 195, 82), kStartGroupId);
    m_offsetKnob = makeKnob(m_startGroup, L"Offset", 94, kOffsetKnobId);
    // This range comes from the parameter table and stays. The loop knobs get theirs in
    // OnWaveChanged, as it depends on the wave.
    m_offsetKnob->SetRange(0.0, CInstrParamTable::GetMax(kParamSampleStart), 1.0, 0.0);
    m_offsetField = makeField(m_startGroup, 94, kOffsetFieldId);

    m_loopGroup = makeGroup(L"LOOP", CRect(200, 3, 450, 82), kLoopGroupId);
    // The loop has no switch of its own: the button stays hidden.
    m_loopEnable = new CButtonControl(&style, kButtonStyle, kLoopEnableWidth, CButtonControl::kToggle,
                                      L"Loop enable", m_smallFont);
    const CRect enable(85 - kLoopEnableWidth / 2, 45, 85 + kLoopEnableWidth / 2, 63);
    m_loopEnable->Create(&enable, m_loopGroup, kLoopEnableId, m_loopGroup, false);
    m_loopEnable->ShowWindow(SW_HIDE);
    m_loopEnable->m_visible = false;
    m_loopStartKnob = makeKnob(m_loopGroup, L"Loop start", 85, kLoopStartKnobId);
    m_loopStartField = makeField(m_loopGroup, 85, kLoopStartFieldId);
    m_loopEndKnob = makeKnob(m_loopGroup, L"Loop end", 165, kLoopEndKnobId);
    m_loopEndField = makeField(m_loopGroup, 165, kLoopEndFieldId);
    // EnableLoopControls returns at once when the state is unchanged, so the flag is set to the
    // opposite first to make the call below really disable the controls.
    m_loopEnabled = true;
    EnableLoopControls(false);
}

void CWaveEditPanel::OnDestroy()
{
    // The groups hold the knobs and fields: children first.
    CXS3BaseWnd* children[] = {m_offsetKnob,  m_offsetField,  m_loopEnable, m_loopStartKnob, m_loopStartField,
                               m_loopEndKnob, m_loopEndField, m_startGroup, m_loopGroup};
    for (CXS3BaseWnd* child : children) {
        if (child != nullptr && child->m_hWnd != nullptr)
            child->DestroyWindow();
        // Deleting null does nothing, so this also works when only some of the children were made.
        delete child;
    }
    m_offsetKnob = nullptr;
    m_offsetField = nullptr;
    m_loopEnable = nullptr;
    m_loopStartKnob = nullptr;
    m_loopStartField = nullptr;
    m_loopEndKnob = nullptr;
    m_loopEndField = nullptr;
    m_startGroup = nullptr;
    m_loopGroup = nullptr;
    // With the pointers null, this flag makes later refreshes and wave changes return before they
    // touch a control.
    m_created = false;
    CEditPanel::OnDestroy();
}

CTaperedKnobControl* CWaveEditPanel::GetKnob(UINT id) const
{
    switch (id) {
    case kOffsetKnobId:
        return m_offsetKnob;
    case kLoopStartKnobId:
        return m_loopStartKnob;
    case kLoopEndKnobId:
        return m_loopEndKnob;
    default:
        return nullptr;
    }
}

CEditTextControl* CWaveEditPanel::GetField(UINT id) const
{
    switch (id) {
    case kOffsetFieldId:
        return m_offsetField;
    case kLoopStartFieldId:
        return m_loopStartField;
    case kLoopEndFieldId:
        return m_loopEndField;
    default:
        return nullptr;
    }
}

// ---- Showing the model ----------------------------------------------------------------

bool CWaveEditPanel::HasInstrument() const
{
    return GetModel() != nullptr && GetModel()->GetInstrument() != nullptr;
}

void CWaveEditPanel::ShowOffset(int offset)
{
    // Refresh compares the model with this number, so it must be stored with every display change;
    // otherwise the next pass would redraw for nothing or miss a change.
    m_shownOffset = offset;
    m_offsetKnob->SetTaperedValue(offset);
    ShowNumber(m_offsetField, offset);
    m_offsetKnob->Redraw(false);
    m_offsetField->Redraw(false);
}

// Changes the display only; writing the pair to the model is left to the caller. Both ends are
// stored together because a field edit takes the other end from these members.
void CWaveEditPanel::ShowLoop(int start, int end)
{
    m_shownStart = start;
    m_shownEnd = end;
    m_loopStartKnob->SetTaperedValue(start);
    m_loopEndKnob->SetTaperedValue(end);
    ShowNumber(m_loopStartField, start);
    ShowNumber(m_loopEndField, end);
    for (CXS3BaseWnd* control :
         {static_cast<CXS3BaseWnd*>(m_loopStartKnob), static_cast<CXS3BaseWnd*>(m_loopEndKnob),
          static_cast<CXS3BaseWnd*>(m_loopStartField), static_cast<CXS3BaseWnd*>(m_loopEndField)})
        control->Redraw(false);
}

void CWaveEditPanel::EnableLoopControls(bool on)
{
    // Refresh calls this on every pass, so an unchanged state must not cause four redraws.
    if (m_loopEnabled == on)
        return;
    m_loopEnabled = on;
    m_loopStartKnob->m_disabled = !on;
    m_loopEndKnob->m_disabled = !on;
    m_loopStartField->m_disabled = !on;
    m_loopEndField->m_disabled = !on;
    for (CXS3BaseWnd* control :
         {static_cast<CXS3BaseWnd*>(m_loopStartKnob), static_cast<CXS3BaseWnd*>(m_loopEndKnob),
          static_cast<CXS3BaseWnd*>(m_loopStartField), static_cast<CXS3BaseWnd*>(m_loopEndField)})
        control->Redraw(false);
}

void CWaveEditPanel::OnWaveChanged()
{
    if (!m_created || GetModel() == nullptr)
        return;
    const auto n = static_cast<int>(GetModel()->GetDisplayedWaveFrames());
    // Kept for the edit handlers, which limit the loop with it; 0 means there is no wave.
    m_frames = n;
    if (n >= 1) {
        // The start is a frame of the wave and the end lies one past the last looped frame: 1000
        // frames give 0 to 999 for the start and 1 to 1000 for the end, so a loop over the whole
        // wave can be set.
        m_loopStartKnob->SetRange(0.0, n - 1, 1.0, 0.0);
        m_loopEndKnob->SetRange(1.0, n, 1.0, 0.0);
    } else {
        // With no wave the formula above would give a start range from 0 to -1, so both knobs get
        // a small placeholder range.
        m_loopStartKnob->SetRange(0.0, 1.0, 0.5, 0.0);
        m_loopEndKnob->SetRange(0.0, 1.0, 0.5, 0.0);
    }
    // Without a loop the page shows the whole wave as its loop; the model keeps none.
    if (static_cast<int>(GetModel()->GetParamValue(kParamLoopEnd)) == 0)
        ShowLoop(0, n);
}

// Pulls values from the model and writes nothing back. A knob drag changes the model without
// updating its field, and the field catches up here.
void CWaveEditPanel::Refresh()
{
    if (!m_created || GetModel() == nullptr)
        return;
    const auto offset = static_cast<int>(GetModel()->GetParamValue(kParamSampleStart));
    if (offset != m_shownOffset)
        ShowOffset(offset);
    const auto end = static_cast<int>(GetModel()->GetParamValue(kParamLoopEnd));
    // A loop end of 0 means that there is no loop. The controls are then disabled but keep the
    // numbers they last showed.
    if (end != 0) {
        const auto start = static_cast<int>(GetModel()->GetParamValue(kParamLoopStart));
        if (start != m_shownStart || end != m_shownEnd)
            ShowLoop(start, end);
        EnableLoopControls(true);
    } else {
        EnableLoopControls(false);
    }
}

// ---- Edits ----------------------------------------------------------------------------

void CWaveEditPanel::Notify()
{
    // Sent, not posted, so the receiver has dealt with the change before the edit handler returns.
    if (m_editorWnd != nullptr && m_editorWnd->m_hWnd != nullptr)
        m_editorWnd->SendMessage(UWM_LOOP_CHANGED, 0, 0);
}

// Needs a model; both callers check HasInstrument first. With a loop from 300, an offset of 500
// becomes 300.
int CWaveEditPanel::LimitOffset(int offset) const
{
    offset = std::clamp(offset, 0, static_cast<int>(CInstrParamTable::GetMax(kParamSampleStart)));
    // The sample start never lies inside the loop, as on the ruler.
    if (static_cast<int>(GetModel()->GetParamValue(kParamLoopEnd)) != 0)
        offset = std::min(offset, static_cast<int>(GetModel()->GetParamValue(kParamLoopStart)));
    return offset;
}

// Makes one undo record as a drag begins, while the model still has the old value. OnValueChanged
// makes none, so the many steps of a drag are undone together.
LRESULT CWaveEditPanel::OnValueEditBegin(WPARAM wParam, LPARAM lParam)
{
    if (!HasInstrument())
        return 0;
    switch (wParam) {
    case kOffsetKnobId:
        GetModel()->CreateUndoRecord(kParamSampleStart);
        break;
    case kLoopStartKnobId:
        GetModel()->CreateUndoRecord(kParamLoopStart);
        break;
    case kLoopEndKnobId:
        GetModel()->CreateUndoRecord(kParamLoopEnd);
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CWaveEditPanel::OnValueChanged(WPARAM wParam, LPARAM lParam)
{
    if (!HasInstrument() || !m_created)
        return 0;
    CEditModel* model = GetModel();
    const int n = m_frames;
    switch (wParam) {
    case kOffsetKnobId: {
        const int offset = LimitOffset(static_cast<int>(m_offsetKnob->GetTaperedValue()));
        model->SetParamValue(kParamSampleStart, offset);
        // When the limit cut the value, the knob is set back to what was written; otherwise it
        // would stand inside the loop while the model does not.
        if (offset != static_cast<int>(m_offsetKnob->GetTaperedValue()))
            ShowOffset(offset);
        break;
    }
    case kLoopStartKnobId: {
        // The inner max keeps the bounds in order when there is no wave: n = 0 gives 0 to 0 and
        // not 0 to -1.
        const int start =
            std::clamp(static_cast<int>(m_loopStartKnob->GetTaperedValue()), 0, std::max(n - 1, 0));
        // The end stays where it was unless the start passed it or it lies past the wave.
        const auto end = static_cast<int>(model->GetParamValue(kParamLoopEnd));
        int newEnd = end;
        // With 1000 frames, a start of 100 and an end of 1200 give an end of 1000. A start of 700
        // with an end of 600 gives 701, so the loop keeps at least one frame.
        if (start < end && end > n)
            newEnd = n;
        else if (start >= end)
            newEnd = start + 1;
        WriteLoopParams(model, start, newEnd, n);
        break;
    }
    case kLoopEndKnobId: {
        const int end = std::clamp(static_cast<int>(m_loopEndKnob->GetTaperedValue()), 1, std::max(n, 1));
        const auto start = static_cast<int>(model->GetParamValue(kParamLoopStart));
        // The start gives way to the end: moving the end to 150 with a start of 200 writes 149 and
        // 150. As the end is at least 1, the start cannot fall below 0.
        WriteLoopParams(model, std::min(start, end - 1), end, n);
        break;
    }
    default:
        return 0;
    }
    Notify();
    return 0;
}

// A committed text is a whole edit, so the undo record is made here, just before the write. The
// limited number is also put back into the field, which may hold something else than was typed.
LRESULT CWaveEditPanel::OnTextCommitted(WPARAM wParam, LPARAM lParam)
{
    if (!HasInstrument() || !m_created)
        return 0;
    CEditModel* model = GetModel();
    const int n = m_frames;
    switch (wParam) {
    case kOffsetFieldId: {
        const int offset = LimitOffset(m_offsetField->GetInt());
        model->CreateUndoRecord(kParamSampleStart);
        model->SetParamValue(kParamSampleStart, offset);
        ShowOffset(offset);
        break;
    }
    case kLoopStartFieldId: {
        const int start = std::clamp(m_loopStartField->GetInt(), 0, std::max(n - 1, 0));
        // The other end comes from the display, not the model. A typed start of 700 with a shown
        // end of 600 moves the end to 701.
        const int end = start >= m_shownEnd ? start + 1 : m_shownEnd;
        ShowLoop(start, end);
        model->CreateUndoRecord(kParamLoopStart);
        WriteLoopParams(model, start, end, n);
        break;
    }
    case kLoopEndFieldId: {
        // The lower bound is applied last and so wins when there is no wave: n = 0 gives 1. A
        // clamp from 1 to 0 would be undefined.
        const int end = std::max(std::min(m_loopEndField->GetInt(), n), 1);
        // A typed end of 50 with a shown start of 80 pulls the start to 49.
        const int start = m_shownStart >= end ? end - 1 : m_shownStart;
        ShowLoop(start, end);
        model->CreateUndoRecord(kParamLoopEnd);
        WriteLoopParams(model, start, end, n);
        break;
    }
    default:
        // An unknown id changed nothing, so it leaves without the notification below.
        return 0;
    }
    Notify();
    return 0;
}
