/*
 * Builds a page of parameter controls from a layout table and keeps them in step with the edit
 * model. Refresh carries model changes to the controls by comparing each parameter with a cache,
 * and the bindings tell which controls show it. In the other direction, knob and slider moves are
 * queued and written later by Commit, while typed text, buttons and popups are written at once;
 * both ways end in WriteValue, which updates the cache and tells the owner window. Control indexes
 * tie the child ids, bindings and queue together, so controls are appended in creation order and
 * dropped together.
 */
#include "ui/instedit/editpage/EditPanel.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/mfc/Menu.h"
#include "ui/instedit/model/EditModel.h"
#include "ui/toolkit/Adornments.h"
#include "ui/toolkit/PanelShade.h"
#include "ui/toolkit/SkinColors.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/EditTextControl.h"
#include "ui/toolkit/controls/GroupControl.h"
#include "ui/toolkit/controls/KnobControl.h"
#include "ui/toolkit/controls/LabelControl.h"
#include "ui/toolkit/controls/SliderControl.h"
#include "ui/toolkit/graphs/FilterGraphControl.h"
#include "ui/toolkit/Fonts.h"

namespace {

// Replies to UWM_BUTTON_STATE: let the press go on, or end it and put the look back.
constexpr LRESULT kPanelReplyGoOn = 0;
constexpr LRESULT kPanelReplyRestore = 2;

// Names and button texts are light: the panels' texture and shade are dark.
constexpr Gdiplus::ARGB kPanelTextColour = 0xFFE6E6E6;
constexpr Gdiplus::ARGB kGroupTextColour = 0xFFF0F0F0;
constexpr Gdiplus::ARGB kGroupFrameColour = 0xFF505860;
constexpr Gdiplus::ARGB kGroupActiveFrameColour = 0xFF707880;
constexpr int kButtonWidth = 10;
constexpr int kButtonImageStyle = 24;
constexpr int kLabelHeight = 14;
constexpr int kLargeKnobStyle = 2;
constexpr int kSmallKnobStyle = 0;
constexpr uint32_t kKnobOptions = CKnobControl::kArcReference | CKnobControl::kReferenceMarker;

// The filter graph takes the values of the ids it shows under its own codes.
static_assert(CFilterGraphControl::kTypeCode == kParamFilterType);
static_assert(CFilterGraphControl::kCutoffCode == kParamFilterCutoff);
static_assert(CFilterGraphControl::kResonanceCode == kParamFilterResonance);

bool IsOneOf(int id, std::initializer_list<int> ids)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

int TaperOf(int id)
{
    if (IsOneOf(id, {kParamEg1Attack, kParamEg1Decay1, kParamEg1Decay2, kParamEg1Release, kParamEg2Attack,
                     kParamEg2Decay1, kParamEg2Decay2, kParamEg2Release, kParamEg3Attack}))
        return CTaperedKnobControl::kSlowerStart;
    if (id == kParamVolume)
        return CTaperedKnobControl::kSlowEnd;
    return CTaperedKnobControl::kLinear;
}

// Knobs of these ids post only when their reported value changes; the others post every
// move, so that a slow drag through a small range still reaches the model.
bool NotifiesAlways(int id)
{
    return !IsOneOf(id, {kParamLfo1InternalDepth, kParamLfo1ExternalDepth, kParamLfo2InternalDepth,
                         kParamLfo2ExternalDepth, kParamLfo3InternalDepth, kParamLfo3ExternalDepth,
                         kParamVelocityScaling, kParamFilterCutoff, kParamFilterResonance,
                         kParamFilterKeyBreakpoint, kParamFineTuning, kParamPitchBendRange});
}

bool ShowsShortText(int id)
{
    return IsOneOf(id, {kParamVelocityCurveRange, kParamReleaseCurveRange, kParamFilterVelocityRange,
                        kParamEg1AttackModDepth, kParamEg1DecayModDepth, kParamEg1ReleaseModDepth,
                        kParamEg2AttackModDepth, kParamEg2DecayModDepth, kParamEg2ReleaseModDepth});
}

// The blank is part of the suffix, so ShowValue can append it directly; for parameters without a
// unit the appended text is empty.
const char* UnitSuffix(int id)
{
    if (IsOneOf(id, {kParamLfo1Frequency, kParamLfo2Frequency, kParamLfo3Frequency}))
        return " Hz";
    if (id == kParamFineTuning)
        return " ct";
    return "";
}

std::wstring Widen(const char* text)
{
    std::wstring wide;
    // The step through unsigned char keeps bytes above 127 from being sign-extended: 0xE9 becomes
    // 0x00E9, where a signed char would give 0xFFE9.
    for (const char* c = text; *c != 0; ++c)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    return wide;
}

// Typed text as a number: the whole text (blanks around it aside) must be one, else
// nothing is written.
bool ParseTypedNumber(const char* text, double* value)
{
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    // No digits at all ("abc" or an empty field) leave end at the start; a number too large for a
    // double, such as 1e999, sets ERANGE.
    if (end == text || errno == ERANGE)
        return false;
    // strtod skips leading blanks by itself, so only trailing ones are passed over here: "12 " is
    // taken, "12x" stops at the x and is refused.
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != 0)
        return false;
    *value = parsed;
    return true;
}

// A control's name, drawn beneath it in the adornment order and placed centred above it,
// or at its left beside it.
CLabelAdornment* MakeLabel(const wchar_t* text, bool beside, const Gdiplus::Font* font)
{
    const uint32_t flags = beside ? CLabelAdornment::kAnchorCentreY : CLabelAdornment::kAnchorCentreX;
    return new CLabelAdornment(text, flags, Gdiplus::Color(kPanelTextColour), font);
}

// The width a label needs for its text on one line in a font, the padding that GDI+
// draws it with included.
int LabelWidth(const wchar_t* text, const Gdiplus::Font* font)
{
    // Nothing is drawn on this bitmap; it only provides a Graphics to measure with, so the width
    // can be found before a window is painted.
    Gdiplus::Bitmap scratch(1, 1, PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(&scratch);
    Gdiplus::RectF box;
    graphics.MeasureString(text, -1, font, Gdiplus::PointF(0, 0), &box);
    // Rounded up with a pixel to spare, since a width cut short could wrap or clip the text: 41.2
    // gives 43.
    return static_cast<int>(std::ceil(box.Width)) + 1;
}

CSharedImages& Texture()
{
    // Created on the first call and then shared by the panels, whose constructor takes it from
    // here.
    static CSharedImages texture({L"res\\pngs\\BackgroundTexture.png"});
    return texture;
}

} // namespace

// Tells which envelope or LFO graph a parameter belongs to, or -1 for none; WriteValue sends the
// answer to the owner window. The LFO tests are ranges, so they rely on each LFO's ids being
// consecutive from its frequency to its external depth, and an id inserted between those would
// join that graph.
int GetParamGraph(int id)
{
    if (IsOneOf(id, {kParamEg1PreAttack, kParamEg1Attack, kParamEg1Decay1, kParamEg1Sustain, kParamEg1Decay2,
                     kParamEg1Release}))
        return 0;
    if (IsOneOf(id, {kParamEg2PreAttack, kParamEg2Attack, kParamEg2Decay1, kParamEg2Sustain, kParamEg2Decay2,
                     kParamEg2Release}))
        return 1;
    if (id == kParamEg3Depth || id == kParamEg3Attack)
        return 2;
    if (id >= kParamLfo1Frequency && id <= kParamLfo1ExternalDepth)
        return 3;
    if (id >= kParamLfo2Frequency && id <= kParamLfo2ExternalDepth)
        return 4;
    if (id >= kParamLfo3Frequency && id <= kParamLfo3ExternalDepth)
        return 5;
    return -1;
}

BEGIN_MESSAGE_MAP(CEditPanel, CXS3BaseWnd)
ON_MESSAGE(UWM_VALUE_EDIT_BEGIN, OnValueEditBegin)
ON_MESSAGE(UWM_VALUE_CHANGED, OnValueChanged)
ON_MESSAGE(UWM_BUTTON_STATE, OnButtonState)
ON_MESSAGE(UWM_TEXT_COMMITTED, OnTextCommitted)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CEditPanel::CEditPanel(const tXS3WndStyle* style, CEditModel* model, CWnd* ownerWindow,
                       const tEditLayoutRow* table)
    : CXS3BaseWnd(style), m_model(model), m_ownerWindow(ownerWindow), m_table(table),
      m_contentHeight(GetEditTableContentHeight(table)), m_texture(Texture())
{
    CInstrParamTable::AddRef();
    // The marker stands in each slot until the model has been read, so that the first Refresh sees
    // a difference and fills the controls.
    std::fill(std::begin(m_cache), std::end(m_cache), kUnknownValue);
}

CEditPanel::~CEditPanel()
{
    // Done here and not left to the base class: while this destructor runs, the window still uses
    // this class's message map, so OnDestroy is reached and deletes the controls. The fonts are
    // members and outlive them, and the parameter table is released only afterwards.
    if (m_hWnd != nullptr)
        DestroyWindow();
    CInstrParamTable::Release();
}

BOOL CEditPanel::Create(const RECT& rect, CWnd* parent, UINT id, CXS3BaseWnd* owner)
{
    if (!CXS3BaseWnd::Create(nullptr, TEXT("EditPanel"), WS_CHILD | WS_CLIPCHILDREN, rect, parent, id,
                             nullptr, owner))
        return FALSE;
    // Hidden until its tab shows it.
    m_drawingEnabled = false;
    BuildControls();
    // With an instrument loaded this shows its values at once. Without one it returns early, and
    // the controls keep their initial look until a later Refresh.
    Refresh();
    return TRUE;
}

void CEditPanel::OnPageShow(bool shown)
{
    // Another tab is chosen: this page's refresh stops, so a drag's value is written now.
    if (!shown)
        CommitPending();
    m_drawingEnabled = shown;
    // The controls' names lie outside the controls and are measured by their first
    // drawing; until then a render clipped to a control leaves them out. Drawing the
    // page once here lets the tab control's render show them.
    if (shown && !m_labelsMeasured && m_hWnd != nullptr) {
        m_labelsMeasured = true;
        RenderClient(true);
    }
}

// Only stores the two shade colours; they show at the next Draw, as no redraw is asked for here.
void CEditPanel::SetColours(Gdiplus::ARGB a, Gdiplus::ARGB b)
{
    m_colourA = a;
    m_colourB = b;
}

CXS3BaseWnd* CEditPanel::FindControl(int kind, int id) const
{
    for (const tControl& control : m_controls) {
        if (control.kind == kind && control.id == id)
            return control.wnd;
    }
    // The filter graph is stored with id -1 because it shows several parameters, so a search for
    // it by a parameter id fails above. Any id therefore leads to the first graph. The pointer
    // answered stays valid until OnDestroy deletes the controls.
    if (kind == kRowFilterGraph) {
        for (const tControl& control : m_controls) {
            if (control.kind == kRowFilterGraph)
                return control.wnd;
        }
    }
    return nullptr;
}

// Appends a control whose window was created with kFirstControlId plus the current count as its
// id. ControlOf relies on that match, so a control must be added before the next one is given an
// id. Bindings hold indexes and not pointers, since the vector may move its elements as it grows.
void CEditPanel::AddControl(CXS3BaseWnd* wnd, int kind, int id, bool bind)
{
    m_controls.push_back({wnd, kind, id});
    if (bind && id >= 0 && id < kParamCount)
        m_bindings[id].push_back(static_cast<int>(m_controls.size() - 1));
}

void CEditPanel::BuildControls()
{
    // The fonts come first, because the controls and labels below are built with pointers to them.
    m_groupFont = std::make_unique<Gdiplus::Font>(toolkit::UsableFace(L"Arial"), 10.0F,
                                                  Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    m_font = std::make_unique<Gdiplus::Font>(toolkit::UsableFace(L"Arial"), 9.0F, Gdiplus::FontStyleBold,
                                             Gdiplus::UnitPixel);
    const tXS3WndStyle style = GetStyleRecord();
    CWnd* parent = this;
    CXS3BaseWnd* owner = this;
    // Ends at the table's end row or when the control limit is reached; rows beyond the limit get
    // no control.
    for (const tEditLayoutRow* row = m_table; row->kind != kRowEnd && m_controls.size() < kMaxControls;
         ++row) {
        const auto childId = static_cast<UINT>(kFirstControlId + m_controls.size());
        const int id = row->id;
        switch (row->kind) {
        case kRowGroup: {
            auto* group = new CGroupControl(&style, CGroupControl::kFramed, row->label, m_groupFont.get(),
                                            kGroupTextColour, kGroupFrameColour, kGroupActiveFrameColour);
            const CRect rect(row->x, row->y, row->x + row->width, row->y + row->height);
            group->Create(&rect, this, childId, this, false);
            AddControl(group, kRowGroup, -1, false);
            // From here on rows become children of this group until another group row comes, so
            // their coordinates count from the group's corner. Groups themselves are placed on the
            // panel and do not nest.
            parent = group;
            owner = group;
            break;
        }
        case kRowLabel: {
            auto* label = new CLabelControl(&style, row->width, kLabelHeight, CLabelControl::kPlain,
                                            row->label, m_font.get());
            label->m_textColour = kPanelTextColour;
            const CRect rect(row->x, row->y, row->x + row->width, row->y + kLabelHeight);
            label->Create(&rect, parent, childId, owner, false);
            AddControl(label, kRowLabel, id, false);
            break;
        }
        case kRowKnob: {
            // A knob row's width is only a switch: zero picks the small style, anything else the
            // large one. The real size comes from the knob's picture.
            auto* knob = new CTaperedKnobControl(
                &style, row->width != 0 ? kLargeKnobStyle : kSmallKnobStyle,
                kKnobOptions | (id == kParamPitchBendRange ? CKnobControl::kIntegerValues : 0));
            int w = 0;
            int h = 0;
            knob->GetImageSize(&w, &h);
            const CRect rect(row->x, row->y, row->x + w, row->y + h);
            knob->Create(&rect, parent, childId, owner, false);
            knob->m_taperType = TaperOf(id);
            knob->SetRange(CInstrParamTable::GetMin(id), CInstrParamTable::GetMax(id), 1.0, 0.0);
            knob->SetTaperedDefault(CInstrParamTable::GetDefault(id));
            knob->m_hasDefault = true;
            knob->m_alwaysNotify = NotifiesAlways(id);
            if (IsOneOf(id, {kParamLfo1Frequency, kParamLfo2Frequency, kParamLfo3Frequency}))
                knob->m_wheelUnit = 1.0F;
            knob->m_underAdornments.push_back(MakeLabel(row->label, false, m_font.get()));
            AddControl(knob, kRowKnob, id, true);
            break;
        }
        case kRowEditText: {
            // A field has a fixed height, so the row's height serves as a flag here: nonzero makes
            // the field read-only.
            const DWORD flags = row->height != 0 ? CEditTextControl::kEditReadOnly : 0;
            auto* field = new CEditTextControl(&style, row->width, L"0", m_font.get(), flags);
            // Some values are wider than their field ("Infinite", "10.00 Hz" in 33 pixels).
            field->m_optionBits |= CButtonControl::kFitCaption;
            int w = 0;
            int h = 0;
            field->GetImageSize(&w, &h);
            const CRect rect(row->x, row->y, row->x + row->width, row->y + h);
            field->Create(&rect, parent, childId, owner, false);
            AddControl(field, kRowEditText, id, true);
            break;
        }
        case kRowPopup: {
            auto* popup = new CPopupMenuButtonControl(&style, row->width, L"", m_font.get());
            popup->m_optionBits |= CButtonControl::kFitCaption;
            int w = 0;
            int h = 0;
            popup->GetImageSize(&w, &h);
            const CRect rect(row->x, row->y, row->x + row->width, row->y + h);
            popup->Create(&rect, parent, childId, owner, false);
            // The row's height is a flag here as well: nonzero puts the name at the popup's left,
            // zero above it.
            popup->m_underAdornments.push_back(MakeLabel(row->label, row->height != 0, m_font.get()));
            AddControl(popup, kRowPopup, id, true);
            break;
        }
        case kRowButton: {
            auto* button = new CButtonControl(&style, kButtonImageStyle, kButtonWidth,
                                              CButtonControl::kToggle, L"", m_font.get());
            int w = 0;
            int h = 0;
            button->GetImageSize(&w, &h);
            // The button sits two pixels below the row's top, while its text starts at the top:
            // for y = 40 the button begins at 42 and the text covers 40 to 54.
            const CRect rect(row->x, row->y + 2, row->x + kButtonWidth, row->y + 2 + h);
            button->Create(&rect, parent, childId, owner, false);
            AddControl(button, kRowButton, id, true);
            // A button row can use two controls. If the button took the last place, its text is
            // left out, and the loop's own test then ends the building.
            if (m_controls.size() >= kMaxControls)
                break;
            // Its text toggles too: a push label reports its clicks as a button does.
            // Its text starts past the button's picture, which may be wider than the row's 10.
            // and reaches past the row's width when the text needs it.
            const int textLeft = row->x + std::max(kButtonWidth, w) + 1;
            // With x = 100, a picture 14 wide, a row width of 60 and a text 50 wide, the text
            // starts at 115 and ends at the larger of 160 and 165.
            const int textRight =
                std::max(row->x + row->width, textLeft + LabelWidth(row->label, m_font.get()));
            auto* label = new CLabelControl(&style, textRight - textLeft, kLabelHeight, CLabelControl::kPush,
                                            row->label, m_font.get());
            label->m_alignment = Gdiplus::StringAlignmentNear;
            label->m_textColour = kPanelTextColour;
            const CRect textRect(textLeft, row->y, textRight, row->y + kLabelHeight);
            label->Create(&textRect, parent, static_cast<UINT>(kFirstControlId + m_controls.size()), owner,
                          false);
            // The label keeps the parameter's id, so that a click on it finds the parameter, but
            // it is not bound, as it has no value to show.
            AddControl(label, kRowLabel, id, false);
            break;
        }
        case kRowFilterGraph: {
            auto* graph = new CFilterGraphControl(&style, row->width, row->height, nullptr);
            const CRect rect(row->x, row->y, row->x + row->width, row->y + row->height);
            graph->Create(&rect, parent, childId, owner, false);
            // The id -1 makes the message handlers ignore the graph as a source of edits. It is
            // bound by hand to the parameters it draws, so that ShowInOthers still reaches it.
            AddControl(graph, kRowFilterGraph, -1, false);
            for (int bound : {kParamFilterType, kParamFilterCutoff, kParamFilterResonance})
                m_bindings[bound].push_back(static_cast<int>(m_controls.size() - 1));
            break;
        }
        // A row of a kind not handled above also becomes a slider and is recorded as a plain one.
        // A reversed slider gets the same range as a plain one; the mirroring is done in ShowValue
        // and Commit.
        case kRowSlider:
        case kRowReversedSlider:
        default: {
            auto* slider = new CSliderControl(
                &style, 0, row->width, CSliderControl::kFillMarker | CSliderControl::kPostEditBegin, false);
            int w = 0;
            int h = 0;
            slider->GetImageSize(&w, &h);
            const CRect rect(row->x, row->y, row->x + w, row->y + h);
            slider->Create(&rect, parent, childId, owner, false);
            slider->SetRange(CInstrParamTable::GetMin(id), CInstrParamTable::GetMax(id), 1.0);
            slider->m_defaultValue = CInstrParamTable::GetDefault(id);
            slider->m_hasDefault = true;
            slider->m_underAdornments.push_back(MakeLabel(row->label, false, m_font.get()));
            AddControl(slider, row->kind == kRowReversedSlider ? kRowReversedSlider : kRowSlider, id, true);
            break;
        }
        }
    }
}

void CEditPanel::OnDestroy()
{
    // Children first (the groups hold their rows), then the objects.
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it) {
        if (it->wnd->m_hWnd != nullptr)
            it->wnd->DestroyWindow();
        delete it->wnd;
    }
    // Bindings and the queue hold indexes into the controls, so they are emptied with them; an
    // index left behind would point past the end.
    m_controls.clear();
    for (auto& bound : m_bindings)
        bound.clear();
    m_pending.clear();
    CXS3BaseWnd::OnDestroy();
}

bool CEditPanel::HasInstrument() const
{
    return m_model != nullptr && m_model->GetInstrument() != nullptr;
}

// Finds the control a message came from by the child id in wParam, or nullptr for an id that is
// not one of the panel's. The bounds are tested before the subtraction, since WPARAM is unsigned
// and would wrap. The pointer lies inside m_controls, which OnValueChanged uses to get the index
// back.
const CEditPanel::tControl* CEditPanel::ControlOf(WPARAM wParam) const
{
    if (wParam < kFirstControlId || wParam >= kFirstControlId + m_controls.size())
        return nullptr;
    return &m_controls[wParam - kFirstControlId];
}

// Callers do this before they write, while the model still holds the old value.
void CEditPanel::RecordUndo(int id)
{
    m_model->CreateUndoRecord(id);
}

// Puts a value into one control in that control's own form, without touching the model or the
// cache. Callers pass the parameter's real value; tapering, mirroring and text formatting happen
// here.
void CEditPanel::ShowValue(const tControl& control, double value)
{
    const int id = control.id;
    switch (control.kind) {
    case kRowKnob:
        static_cast<CTaperedKnobControl*>(control.wnd)->SetTaperedValue(value);
        break;
    case kRowSlider:
        static_cast<CSliderControl*>(control.wnd)->SetValue(value);
        break;
    case kRowReversedSlider:
        // Mirrored within the range: with limits 0 and 100, a value of 30 puts the slider at 70.
        // Commit applies the same sum, which turns 70 back into 30.
        static_cast<CSliderControl*>(control.wnd)
            ->SetValue(CInstrParamTable::GetMin(id) + CInstrParamTable::GetMax(id) - value);
        break;
    case kRowEditText: {
        // Eight bytes more than a formatted value needs leave room for the unit, and the limit
        // given to strncat keeps a place for the terminator.
        char text[kParamTextSize + 8] = {};
        CInstrParamTable::FormatValue(text, id, value, ShowsShortText(id));
        std::strncat(text, UnitSuffix(id), sizeof(text) - std::strlen(text) - 1);
        static_cast<CEditTextControl*>(control.wnd)->SetTextW(Widen(text).c_str());
        break;
    }
    case kRowPopup: {
        char text[kParamTextSize] = {};
        // List entries are looked up by whole numbers, so a fraction is cut off first: 2.7 looks
        // up 2.
        CInstrParamTable::GetListText(text, id, static_cast<double>(static_cast<int>(value)), false);
        static_cast<CPopupMenuButtonControl*>(control.wnd)->SetTextW(Widen(text).c_str());
        break;
    }
    case kRowButton: {
        auto* button = static_cast<CButtonControl*>(control.wnd);
        // Only the lit half of the state changes; the button's up or down half is passed back as
        // it is, so a refresh does not disturb a press.
        button->SetStatePair(button->m_up, value != 0.0);
        break;
    }
    default:
        return; // labels and groups show nothing; the filter graph takes ids (ShowInOthers)
    }
    // A hidden page is drawn whole when it is shown.
    if (IsWindowVisible())
        control.wnd->Redraw(true);
}

// Shows a value in the controls bound to a parameter, apart from `except`, which is recognised by
// its address and so must point into m_controls. With nullptr none is left out.
void CEditPanel::ShowInOthers(int id, double value, const tControl* except)
{
    if (id < 0 || id >= kParamCount)
        return;
    for (int index : m_bindings[id]) {
        const tControl& control = m_controls[static_cast<size_t>(index)];
        if (&control == except)
            continue;
        if (control.kind == kRowFilterGraph) {
            auto* graph = static_cast<CFilterGraphControl*>(control.wnd);
            graph->SetParameter(id, static_cast<int>(value));
            if (IsWindowVisible())
                graph->Redraw(true);
        } else {
            ShowValue(control, value);
        }
    }
}

double CEditPanel::WriteValue(int id, double value)
{
    m_model->SetParamValue(id, value);
    // Read back because the model may store something other than what it was given. With the
    // stored value in the cache, the next Refresh does not take this write for a change from
    // outside. The id indexes the cache directly, so it must be a valid parameter.
    const double stored = m_model->GetParamValue(id);
    m_cache[id] = stored;
    // SendMessage returns only after the owner has handled the message, so its handler runs in the
    // middle of this write and already finds the new value in the model.
    if (m_ownerWindow != nullptr && m_ownerWindow->m_hWnd != nullptr)
        m_ownerWindow->SendMessage(UWM_PARAM_VALUE_CHANGED, 0, static_cast<LPARAM>(GetParamGraph(id)));
    return stored;
}

// Called repeatedly, it does one of two jobs: on each kCommitPeriod-th call it writes queued drags
// if there are any, otherwise it looks for changed parameters. While a drag waits in the queue,
// the model and the cache still agree on the old value, so the scan does not throw the dragged
// control back.
void CEditPanel::Refresh()
{
    if (!HasInstrument())
        return;
    ++m_idleCounter;
    if (m_idleCounter % kCommitPeriod == 0 && !m_pending.empty()) {
        CommitPending();
        return;
    }
    for (int id = 0; id < kParamCount; ++id) {
        const double value = m_model->GetParamValue(id);
        if (value == m_cache[id])
            continue;
        m_cache[id] = value;
        ShowInOthers(id, value, nullptr);
    }
}

void CEditPanel::CommitPending()
{
    // Without an instrument the queue is kept, not dropped.
    if (m_pending.empty() || !HasInstrument())
        return;
    // The list is taken over before the first write, because each write sends a message to the
    // owner. A change queued meanwhile goes into the emptied member and not into the list being
    // walked.
    const std::vector<int> pending = std::move(m_pending);
    m_pending.clear();
    for (int index : pending)
        Commit(index);
}

// Writes the position a knob or slider has now, so the moves since the last commit end in a single
// write of the latest value. No undo record is made here: OnValueEditBegin made it when the edit
// began, so a drag written in several steps does not add a record for each.
void CEditPanel::Commit(int controlIndex)
{
    const tControl& control = m_controls[static_cast<size_t>(controlIndex)];
    const int id = control.id;
    double value = 0.0;
    switch (control.kind) {
    case kRowKnob:
        value = static_cast<CTaperedKnobControl*>(control.wnd)->GetTaperedValue();
        break;
    case kRowSlider:
        value = static_cast<CSliderControl*>(control.wnd)->GetValue();
        break;
    case kRowReversedSlider:
        value = CInstrParamTable::GetMax(id) + CInstrParamTable::GetMin(id) -
                static_cast<CSliderControl*>(control.wnd)->GetValue();
        break;
    default:
        // Fields, popups and buttons write in their own handlers, so there is nothing to commit
        // for them.
        return;
    }
    // The filter graph follows a dragged cutoff or resonance; its type comes from the popup.
    for (int index : m_bindings[id]) {
        const tControl& other = m_controls[static_cast<size_t>(index)];
        if (&other == &control)
            continue;
        if (other.kind == kRowFilterGraph) {
            if (id == kParamFilterCutoff || id == kParamFilterResonance) {
                static_cast<CFilterGraphControl*>(other.wnd)->SetParameter(id, static_cast<int>(value));
                if (IsWindowVisible())
                    other.wnd->Redraw(true);
            }
        } else {
            ShowValue(other, value);
        }
    }
    WriteValue(id, value);
}

LRESULT CEditPanel::OnValueEditBegin(WPARAM wParam, LPARAM lParam)
{
    const tControl* control = ControlOf(wParam);
    if (control != nullptr && HasInstrument() && control->id >= 0)
        RecordUndo(control->id);
    return 0;
}

LRESULT CEditPanel::OnValueChanged(WPARAM wParam, LPARAM lParam)
{
    const tControl* control = ControlOf(wParam);
    if (control == nullptr || !HasInstrument() || control->id < 0)
        return 0;
    // The queue holds a control once, however many moves it reports; the value is not stored with
    // it, as Commit reads it from the control.
    const int index = static_cast<int>(control - m_controls.data());
    if (std::find(m_pending.begin(), m_pending.end(), index) == m_pending.end())
        m_pending.push_back(index);
    return 0;
}

LRESULT CEditPanel::OnTextCommitted(WPARAM wParam, LPARAM lParam)
{
    const tControl* control = ControlOf(wParam);
    if (control == nullptr || !HasInstrument() || control->kind != kRowEditText)
        return 0;
    const int id = control->id;
    auto* field = static_cast<CEditTextControl*>(control->wnd);
    char text[64] = {};
    field->GetTextA(text, sizeof(text));
    double value = 0.0;
    if (!ParseTypedNumber(text, &value)) {
        // Not a number: nothing is written and the field shows the value again.
        ShowValue(*control, m_model->GetParamValue(id));
        return 0;
    }
    RecordUndo(id);
    // The typed field is left alone until the write is done. The second call leaves no control
    // out, so the field too takes the stored value in its usual format: 150 typed where the
    // model's limit is 100 ends as 100 everywhere.
    ShowInOthers(id, value, control);
    const double stored = WriteValue(id, value);
    // The others show what was stored (the model clamps).
    ShowInOthers(id, stored, nullptr);
    return 0;
}

LRESULT CEditPanel::OnButtonState(WPARAM wParam, LPARAM lParam)
{
    const tControl* control = ControlOf(wParam);
    if (control == nullptr || !HasInstrument() || control->id < 0)
        return kPanelReplyGoOn;
    // The message packs two states: the low word tells whether this is the pressing half, the high
    // word whether the button is lit.
    const bool on = LOWORD(static_cast<DWORD>(lParam)) != 0;
    const bool lit = HIWORD(static_cast<DWORD>(lParam)) != 0;
    const int id = control->id;
    switch (control->kind) {
    case kRowLabel:
        if (!on)
            return kPanelReplyGoOn;
        RecordUndo(id);
        // The text label has no lit state of its own, so the new value is derived from the model:
        // zero becomes 1 and anything else becomes 0. The button below goes by its own lit state
        // instead.
        WriteValue(id, m_model->GetParamValue(id) == 0.0 ? 1.0 : 0.0);
        ShowInOthers(id, m_cache[id], nullptr);
        return kPanelReplyGoOn;
    case kRowButton:
        if (!on)
            return kPanelReplyGoOn;
        RecordUndo(id);
        WriteValue(id, lit ? 1.0 : 0.0);
        ShowInOthers(id, m_cache[id], nullptr);
        return kPanelReplyGoOn;
    case kRowPopup:
        // The menu opens only on the message whose low word is zero; the other one is just
        // answered.
        if (on)
            return kPanelReplyRestore;
        return ChooseFromPopup(*control);
    default:
        return kPanelReplyRestore;
    }
}

LRESULT CEditPanel::ChooseFromPopup(const tControl& control)
{
    const int id = control.id;
    CMenu menu;
    if (!menu.CreatePopupMenu())
        return kPanelReplyRestore;
    const int count = CInstrParamTable::GetListCount(id);
    for (int position = 0; position < count; ++position) {
        char text[kParamTextSize] = {};
        CInstrParamTable::GetListEntryName(text, id, position, false);
        // Items carry the position plus one, not the entry's key, so a key of 0 stays usable. The
        // third entry is item 3, and choosing it looks up the key at position 2.
        menu.AppendMenu(MF_STRING, static_cast<UINT_PTR>(position + 1), text);
    }
    const int current =
        CInstrParamTable::GetListPosition(id, static_cast<int32_t>(m_model->GetParamValue(id)));
    // A stored value that matches no list entry has no position, and the menu then opens without a
    // default item.
    if (current >= 0)
        menu.SetMenuDefaultItem(static_cast<UINT>(current + 1));
    CRect rect;
    control.wnd->GetClientRect(&rect);
    CPoint corner(rect.right, rect.top);
    // TrackPopupMenu wants screen coordinates, while the client rectangle is relative to the
    // control.
    control.wnd->ClientToScreen(&corner);
    // Items are numbered from 1: 0 is the answer of a dismissed menu.
    const auto chosen = static_cast<int>(
        menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RETURNCMD | TPM_NONOTIFY, corner.x, corner.y, this));
    if (chosen >= 1 && chosen <= count) {
        // Recorded only once an entry is chosen, so a dismissed menu leaves no undo record behind.
        RecordUndo(id);
        WriteValue(id, static_cast<double>(CInstrParamTable::GetListKey(id, chosen - 1)));
        ShowInOthers(id, m_cache[id], nullptr);
    }
    // The same answer with or without a choice, so that the popup button gets its normal look
    // back.
    return kPanelReplyRestore;
}

void CEditPanel::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    CRect client;
    GetClientRect(&client);
    if (clip != nullptr)
        graphics->SetClip(
            Gdiplus::Rect(clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top));
    const Gdiplus::Rect area(0, 0, client.Width(), client.Height());
    if (!GetSkinColors()->m_detailDrawing) {
        Gdiplus::SolidBrush flat(Gdiplus::Color(0xFF949695));
        graphics->FillRectangle(&flat, area);
        // The early way out must drop the clip too, or it would limit whatever is drawn next on
        // this Graphics. ResetClip removes clipping altogether; it does not bring back a clip the
        // caller had set.
        graphics->ResetClip();
        return;
    }
    if (Gdiplus::Bitmap* texture = m_texture.Get().GetImage(0)) {
        Gdiplus::TextureBrush brush(texture);
        graphics->FillRectangle(&brush, area);
    } else {
        // Stands in when the texture image is not available, so that the shade still has an opaque
        // ground.
        Gdiplus::SolidBrush plain(Gdiplus::Color(0xFF8C908D));
        graphics->FillRectangle(&plain, area);
    }
    // Drawn last, over the texture or the plain fill, with the colours given to SetColours.
    FillMirroredShade(graphics, area, m_colourA, m_colourB);
    graphics->ResetClip();
}
