/*
 * Implements the effect panels: the common window with its controls, the check that an effect
 * still exists, the transfer of values, and the delay and EQ additions. A moved control sends a
 * message that is resolved to a control id, then to a byte offset, and written into the block;
 * Refresh takes the same path the other way. Both directions pass through Reach, so a panel whose
 * effect is gone leaves the block alone. Make comes first, then Create, then Refresh, because
 * Create only gives the controls placeholder values.
 */
#include "ui/window/effects/FxSlotWnd.h"

#include <algorithm>

#include "ui/window/base/EditorTexture.h"
#include "ui/window/effects/ConfirmDlg.h"
#include "ui/window/effects/FxSlotVPulseWnd.h"
#include "ui/toolkit/Adornments.h"
#include "ui/toolkit/SkinColors.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/KnobControl.h"
#include "ui/toolkit/controls/SliderControl.h"
#include "ui/toolkit/graphs/QfxEqGraph.h"
#include "ui/toolkit/Fonts.h"

namespace {

const tXS3WndStyle kSlotControlStyle = kBufferedWndStyle;
// Captions and the title sit on the slot's grey-blue ground: white reads on it.
constexpr Gdiplus::ARGB kCaptionColour = 0xFFFFFFFF;
// Alpha 0x40 is 64 of 255, so the band lightens the ground by about a quarter and lets it show
// through.
constexpr Gdiplus::ARGB kTitleBand = 0x40FFFFFF;
constexpr Gdiplus::ARGB kTitleText = 0xFFFFFFFF;
constexpr int kSliderX = 131;
constexpr int kFirstSliderY = 17;
constexpr int kSliderGap = 3;
constexpr int kOnOffWidth = 30; // wide enough for "OFF" in the caption font
// Reach searches slots 0 to 3 when any place will do; a larger strip needs this number raised with
// it.
constexpr int kStripSlots = 4;  // an effect-insert strip's own slots

// Accepts a control that is null or has no window yet, so callers need not check.
void Show(CWnd* control, bool show)
{
    if (control != nullptr && control->m_hWnd != nullptr)
        control->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

} // namespace

BEGIN_MESSAGE_MAP(CFxSlotWnd, CXS3BaseWnd)
ON_WM_DESTROY()
ON_MESSAGE(UWM_VALUE_CHANGED, OnValueChanged)
ON_MESSAGE(UWM_CONTROL_CLICKED, OnControlClicked)
END_MESSAGE_MAP()

CFxSlotWnd::CFxSlotWnd(const tXS3WndStyle* style, int kind, IFxEngine* engine, IFxHost* host, int insertIndex,
                       tFxEffectItem* effect)
    : CXS3BaseWnd(style), m_kind(kind), m_engine(engine), m_host(host), m_insertIndex(insertIndex),
      m_effect(effect)
{}

CFxSlotWnd::~CFxSlotWnd()
{
    delete m_captionFont;
    delete m_titleFont;
}

// Picks the panel class by the effect's kind. The result has no window yet: the caller still has
// to call Create on it.
CFxSlotWnd* CFxSlotWnd::Make(uint32_t typeId, IFxEngine* engine, IFxHost* host, int stripIndex,
                             int insertIndex, tFxEffectItem* effect)
{
    const tXS3WndStyle* s = &kSlotControlStyle;
    CFxSlotWnd* panel = nullptr;
    switch (FxSlotKindOfType(typeId)) {
    case kFxSlotReverb:
        panel = new CFxSlotReverbWnd(s, engine, host, insertIndex, effect);
        break;
    case kFxSlotChorus:
        panel = new CFxSlotChorusWnd(s, engine, host, insertIndex, effect);
        break;
    case kFxSlotDelay:
        panel = new CFxSlotDelayWnd(s, engine, host, insertIndex, effect);
        break;
    case kFxSlotEq:
        panel = new CFxSlotEqWnd(s, engine, host, insertIndex, effect);
        break;
    case kFxSlotVPulse:
        panel = new CFxSlotVPulseWnd(s, engine, host, insertIndex, effect);
        break;
    default:
        return nullptr;
    }
    // The constructors do not take the strip, so it is set here; without this, Reach would look on
    // strip 0.
    panel->m_stripIndex = stripIndex;
    return panel;
}

tFxEffectItem* CFxSlotWnd::Reach(tFxEffectItem* effect, int insertIndex) const
{
    // Without an effect or a mixer the strip is not even asked for.
    tFxStripItem* strip =
        effect != nullptr && m_engine->HasMixer() ? m_engine->GetInsertStrip(m_stripIndex) : nullptr;
    if (strip == nullptr)
        return nullptr;
    // Only what the mixer lists now is looked at: the pointer itself may be stale.
    bool held = false;
    // Three cases: an index from 0 up accepts that slot alone, -1 accepts only effects brought by
    // instruments, and kAnyPlace tries the strip's slots before those. An effect that has moved
    // from slot 1 to slot 2 is therefore not found by a panel for slot 1.
    if (insertIndex >= 0) {
        held = m_engine->GetEffect(strip, insertIndex) == effect;
    } else {
        // The condition on insertIndex makes the loop run zero times for -1, which goes straight
        // to the instruments' effects.
        for (int slot = 0; insertIndex == kAnyPlace && slot < kStripSlots && !held; ++slot)
            held = m_engine->GetEffect(strip, slot) == effect;
        if (!held) {
            const std::vector<tFxEffectItem*> brought = m_engine->GetInstrumentEffects(strip);
            held = std::find(brought.begin(), brought.end(), effect) != brought.end();
        }
    }
    // An address the mixer reused for an effect of another kind is not this panel's.
    if (!held || FxSlotKindOfType(m_engine->GetTypeId(effect)) != m_kind)
        return nullptr;
    return effect;
}

BOOL CFxSlotWnd::Create(const RECT& rect, CWnd* parent, UINT id)
{
    // The owner is null when the parent is not a CXS3BaseWnd; the window is still created with the
    // plain parent.
    auto* owner = dynamic_cast<CXS3BaseWnd*>(parent);
    if (!CXS3BaseWnd::Create(nullptr, TEXT("FxSlotWnd"), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rect,
                             parent, id, nullptr, owner))
        return FALSE;
    // The fonts must exist before CreateControls, which passes m_captionFont to the buttons and
    // captions.
    m_captionFont =
        new Gdiplus::Font(toolkit::UsableFace(L"Arial"), 9.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    m_titleFont = new Gdiplus::Font(toolkit::UsableFace(L"Arial"), 10.0f, Gdiplus::FontStyleRegular,
                                    Gdiplus::UnitPixel);
    CreateControls();
    return TRUE;
}

// Builds the switch, the remove button, then whatever the kind's table row asks for. Each control
// is constructed first and asked for its image size, since its rectangle depends on that size.
void CFxSlotWnd::CreateControls()
{
    CRect client;
    GetClientRect(&client);
    int w = 0;
    int h = 0;

    m_onOff = Own(new CButtonControl(&kSlotControlStyle, 4, kOnOffWidth, CButtonControl::kToggle, L"ON",
                                     m_captionFont));
    m_onOff->GetImageSize(&w, &h);
    // The button starts 2 pixels above the client area: one 16 high runs from -2 to 14, and its
    // top rows are cut off.
    const CRect onOff(0, -2, w, h - 2);
    m_onOff->Create(&onOff, this, kFxSlotOnOffId, this, false);
    m_onOff->SetStatePair(true, true);

    m_remove = Own(new CButtonControl(&kSlotControlStyle, 26, 13, CButtonControl::kPush, L"", m_captionFont));
    m_remove->GetImageSize(&w, &h);
    // Placed from the right edge: in a client 220 wide, a 17-pixel button runs from 201 to 218.
    const CRect remove(client.Width() - w - 2, -1, client.Width() - 2, h - 1);
    m_remove->Create(&remove, this, kFxSlotRemoveId, this, false);
    // SetLast may have been called before the window existed; the flag it stored takes effect
    // here.
    m_remove->m_visible = m_last;
    Show(m_remove, m_last);

    const tFxSlotKindInfo& info = FxSlotKindInfo(m_kind);
    if (info.knobs) {
        const wchar_t* captions[2] = {L"Effect", L"Dry"};
        const int xs[2] = {8, 47};
        // The delay's tap buttons take the row under the knobs: its captions go above.
        const bool above = m_kind == kFxSlotDelay;
        // The captions above the delay's knobs need room below the title, so its knobs sit 6
        // pixels lower.
        const int top = above ? 29 : 23;
        const uint32_t place = above ? CLabelAdornment::kAnchorCentreX | CLabelAdornment::kOutside
                                     : CLabelAdornment::kAnchorCentreX | CLabelAdornment::kAnchorBottom |
                                           CLabelAdornment::kOutside;
        for (int k = 0; k < 2; ++k) {
            auto* knob = Own(new CKnobControl(
                &kSlotControlStyle, 0, CKnobControl::kArcReference | CKnobControl::kReferenceMarker, false));
            knob->GetImageSize(&w, &h);
            const CRect r(xs[k], top, xs[k] + w, top + h);
            knob->Create(&r, this, k == 0 ? kFxSlotEffectKnobId : kFxSlotDryKnobId, this, false);
            knob->m_underAdornments.push_back(
                new CLabelAdornment(captions[k], place, Gdiplus::Color(kCaptionColour), m_captionFont));
            knob->SetRange(0.0, 127.0, 1.0, 0.0);
            m_knobs[k] = knob;
        }
    }
    int y = kFirstSliderY;
    for (int s = 0; s < kFxSlotSliderCount; ++s) {
        // A null caption means no slider: the entry in m_sliders stays null and no vertical space
        // is used.
        if (info.sliders[s] == nullptr)
            continue;
        auto* slider = Own(new CSliderControl(&kSlotControlStyle, 1, 75, 11, false));
        slider->GetImageSize(&w, &h);
        const CRect r(kSliderX, y, kSliderX + w, y + h);
        // The id follows the table position s, not the number of sliders made, because RecordOf
        // derives the field from it.
        slider->Create(&r, this, kFxSlotFirstSliderId + UINT(s), this, false);
        slider->m_underAdornments.push_back(
            new CLabelAdornment(info.sliders[s], CLabelAdornment::kAnchorCentreY | CLabelAdornment::kOutside,
                                Gdiplus::Color(kCaptionColour), m_captionFont));
        slider->SetRange(0.0, 127.0, 1.0);
        // 64 is only a starting position; the block is not read until Refresh.
        slider->SetValue(64.0);
        slider->m_hasDefault = true;
        slider->m_defaultValue = 64.0;
        m_sliders[s] = slider;
        // With an 11-pixel slider image the tops fall at 17, 31, 45 and 59.
        y += h + kSliderGap;
    }
    Redraw(true);
}

CWnd* CFxSlotWnd::GetControl(UINT id) const
{
    // The permanent map returns only the CWnd object attached to the handle, never a temporary
    // wrapper, so the dynamic_cast in OnValueChanged sees the control's real class.
    return CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, static_cast<int>(id)));
}

// Finds the effect and its block anew on each call. The result is -1 if the kind lacks the
// control, the effect is gone or there is no block; otherwise it is 0 to 127.
int CFxSlotWnd::ReadField(UINT control) const
{
    const int offset = FxSlotParamOffset(m_kind, control, GetTap());
    tFxEffectItem* effect = offset >= 0 ? Reach() : nullptr;
    uint8_t* block = effect != nullptr ? m_engine->GetParamBlock(effect) : nullptr;
    if (block == nullptr)
        return -1;
    // Dropping the top bit keeps the result within 0 to 127. For the EQ's split frequency, a
    // stored 27 is shown as 100.
    const int stored = block[offset] & 0x7F;
    return FxSlotParamInverted(m_kind, control) ? 127 - stored : stored;
}

bool CFxSlotWnd::WriteField(UINT control, int shown)
{
    const int offset = FxSlotParamOffset(m_kind, control, GetTap());
    tFxEffectItem* effect = offset >= 0 ? Reach() : nullptr;
    uint8_t* block = effect != nullptr ? m_engine->GetParamBlock(effect) : nullptr;
    if (block == nullptr)
        return false;
    // The limit comes before the inversion: 130 becomes 127 and is stored inverted as 0, whereas
    // 127 - 130 would wrap to 253 in the byte.
    const int value = shown < 0 ? 0 : shown > 127 ? 127 : shown;
    block[offset] = uint8_t(FxSlotParamInverted(m_kind, control) ? 127 - value : value);
    return true;
}

// A control whose field cannot be read keeps its present position, since -1 is not passed to it.
void CFxSlotWnd::Refresh()
{
    for (int k = 0; k < 2; ++k) {
        if (m_knobs[k] != nullptr) {
            const int v = ReadField(m_knobs[k]->GetDlgCtrlID());
            if (v >= 0)
                m_knobs[k]->SetValue(v);
        }
    }
    for (CSliderControl* slider : m_sliders) {
        if (slider != nullptr) {
            const int v = ReadField(UINT(slider->GetDlgCtrlID()));
            if (v >= 0)
                slider->SetValue(v);
        }
    }
    ApplyBypassState();
    Redraw(true);
}

void CFxSlotWnd::ApplyBypassState()
{
    tFxEffectItem* effect = m_onOff != nullptr ? Reach() : nullptr;
    if (effect == nullptr)
        return;
    bool up = true;
    bool lit = false;
    m_onOff->GetStatePair(&up, &lit);
    // The switch is the reverse of the bypass flag: lit means the effect is processing.
    const bool on = !m_engine->IsBypassed(effect);
    // State and caption are changed together, so when the light already agrees there is nothing to
    // set.
    if (on == lit)
        return;
    m_onOff->SetStatePair(true, on);
    m_onOff->SetTextW(on ? L"ON" : L"OFF");
}

void CFxSlotWnd::SetLast(bool last)
{
    // Forced to false before it is stored, so IsLast also reports false for a convolution panel.
    if (m_kind == kFxSlotVPulse)
        last = false;
    m_last = last;
    // Before Create there is no button, and storing m_last is enough.
    if (m_remove != nullptr) {
        m_remove->m_visible = last;
        Show(m_remove, last);
        RedrawControl(m_remove);
    }
}

void RedrawChildArea(CXS3BaseWnd* wnd, CWnd* control)
{
    // Does nothing for a missing control, one without a window, or while the parent's drawing is
    // switched off.
    if (control == nullptr || control->m_hWnd == nullptr || !wnd->m_drawingEnabled)
        return;
    CRect r;
    // The rectangle comes in screen coordinates and has to be made relative to wnd: a control at
    // screen x 320 in a window whose client starts at 300 gives x 20.
    control->GetWindowRect(&r);
    wnd->ScreenToClient(&r);
    wnd->RenderRect(&r, true);
    wnd->Present();
}

void CFxSlotWnd::RedrawControl(CWnd* control)
{
    RedrawChildArea(this, control);
}

// wParam is the control's id. Only knobs and sliders carry a value; a message from another control
// ends here without a write.
LRESULT CFxSlotWnd::OnValueChanged(WPARAM wParam, LPARAM)
{
    const UINT id = UINT(wParam);
    CWnd* control = GetControl(id);
    double value = 0.0;
    if (auto* knob = dynamic_cast<CKnobControl*>(control))
        value = knob->GetValue();
    else if (auto* slider = dynamic_cast<CSliderControl*>(control))
        value = slider->GetValue();
    else
        return 0;
    // The fraction is cut off, not rounded: 63.9 is written as 63.
    const int shown = int(value);
    // OnFieldWritten runs only after a successful write, so the EQ's graph does not follow a
    // slider whose effect is gone.
    if (WriteField(id, shown))
        OnFieldWritten(id, shown);
    return 0;
}

LRESULT CFxSlotWnd::OnControlClicked(WPARAM wParam, LPARAM lParam)
{
    // A click with a zero low word is dropped; the high word goes on to OnButton as the toggle's
    // state.
    if (LOWORD(lParam) != 0)
        OnButton(UINT(wParam), lParam);
    return 0;
}

void CFxSlotWnd::OnButton(UINT id, LPARAM state)
{
    if (id == kFxSlotOnOffId) {
        // A state of 0x10001 has a non-zero high word, so the switch is lit and bypass is set to
        // false.
        const bool lit = (state >> 16) != 0;
        if (tFxEffectItem* effect = Reach())
            m_engine->SetBypass(effect, !lit);
        m_onOff->SetTextW(lit ? L"ON" : L"OFF");
        RedrawControl(m_onOff);
        return;
    }
    // -1 marks an effect brought by an instrument, which cannot be removed from here, so the user
    // is not even asked.
    if (id != kFxSlotRemoveId || m_insertIndex == -1)
        return;
    // After a yes the request is posted, not sent: the parent handles it once this click handler
    // has returned, so the panel is not taken down while its own code is still running.
    if (!CConfirmDlg::Confirm("Are you sure you want to remove this effect?", kVxiFlagNoAskRemoveEffect,
                              this))
        return;
    ::PostMessage(::GetParent(m_hWnd), UWM_REMOVE_FX_SLOT, reinterpret_cast<WPARAM>(this), m_insertIndex);
}

// WM_DESTROY reaches a parent while its child windows still exist, so each control can be
// destroyed properly before its object is deleted.
void CFxSlotWnd::OnDestroy()
{
    for (CWnd* c : m_controls) {
        c->DestroyWindow();
        delete c;
    }
    m_controls.clear();
    // These pointers referred to the objects just deleted; as null they make SetLast, Refresh and
    // ApplyBypassState skip them.
    m_onOff = m_remove = nullptr;
    m_knobs[0] = m_knobs[1] = nullptr;
    for (CSliderControl*& s : m_sliders)
        s = nullptr;
    CXS3BaseWnd::OnDestroy();
}

// Paints the whole panel from back to front whatever the clip is: ground colour, optional texture,
// gradient, edges, title band, title.
void CFxSlotWnd::Draw(Gdiplus::Graphics* graphics, const RECT*)
{
    CRect client;
    GetClientRect(&client);
    const int w = client.Width();
    const int h = client.Height();
    const CSkinColors* colours = GetSkinColors();
    // The strips' background (or the editor's texture), shaded by the strip gradient.
    Gdiplus::SolidBrush base{Gdiplus::Color(colours->GetColor(CSkinColors::kStripsBackground))};
    graphics->FillRectangle(&base, 0, 0, w, h);
    if (Gdiplus::TextureBrush* texture = GetEditorTextureBrush())
        graphics->FillRectangle(texture, 0, 0, w, h);
    // The end point is kept at least 1 pixel below the start, because a gradient brush cannot be
    // made from a line of zero length.
    Gdiplus::LinearGradientBrush fill(
        Gdiplus::Point(0, 0), Gdiplus::Point(0, h > 0 ? h : 1),
        Gdiplus::Color(colours->GetColor(CSkinColors::kStripDefaultGradientStart)),
        Gdiplus::Color(colours->GetColor(CSkinColors::kStripDefaultGradientEnd)));
    graphics->FillRectangle(&fill, 0, 0, w, h);
    Gdiplus::Pen light{Gdiplus::Color(0x60FFFFFF)};
    // A light left edge and dark bottom and right edges give a raised look; w - 1 and h - 1 are
    // the last pixels inside the client.
    graphics->DrawLine(&light, 0, 0, 0, h - 1);
    Gdiplus::Pen dark{Gdiplus::Color(0xA0000000)};
    graphics->DrawLine(&dark, 0, h - 1, w - 1, h - 1);
    graphics->DrawLine(&dark, w - 1, 0, w - 1, h - 1);

    Gdiplus::SolidBrush band{Gdiplus::Color(kTitleBand)};
    graphics->FillRectangle(&band, 0, 0, w, kTitleHeight);
    Gdiplus::StringFormat format;
    format.SetAlignment(Gdiplus::StringAlignmentCenter);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    Gdiplus::SolidBrush text{Gdiplus::Color(kTitleText)};
    // Length -1 tells GDI+ that the title ends at its terminating null.
    graphics->DrawString(FxSlotKindInfo(m_kind).title, -1, m_titleFont,
                         Gdiplus::RectF(0.0f, 0.0f, float(w), float(kTitleHeight)), &format, &text);
}

// ---- Delay ----------------------------------------------------------------------------

BOOL CFxSlotDelayWnd::Create(const RECT& rect, CWnd* parent, UINT id)
{
    if (!CFxSlotWnd::Create(rect, parent, id))
        return FALSE;
    CRect client;
    GetClientRect(&client);
    for (int i = 0; i < kFxSlotTapCount; ++i) {
        auto* tap =
            Own(new CButtonControl(&kSlotControlStyle, 25, 10, CButtonControl::kToggle, L"", m_captionFont));
        int w = 0;
        int h = 0;
        tap->GetImageSize(&w, &h);
        // At y 59, raised where the panel is too short for the button to fit under it.
        const int y = std::min(59, client.Height() - h - 1);
        // The taps are 15 pixels apart, with left edges at 27, 42, 57 and 72.
        const CRect r(27 + 15 * i, y, 27 + 15 * i + w, y + h);
        tap->Create(&r, this, kFxSlotFirstTapId + UINT(i), this, false);
        // One caption serves the whole row, so only the first button carries it.
        if (i == 0)
            tap->m_underAdornments.push_back(
                new CLabelAdornment(L"TAP", CLabelAdornment::kAnchorCentreY | CLabelAdornment::kOutside,
                                    Gdiplus::Color(kCaptionColour), m_captionFont));
        m_taps[i] = tap;
    }
    // m_tap starts at 0, so the first button is lit before any click.
    LightTaps();
    Redraw(true);
    return TRUE;
}

// Sets every button from m_tap, so exactly one is lit. Clicking the tap that is already chosen
// lights it again even if the toggle has just switched itself off.
void CFxSlotDelayWnd::LightTaps()
{
    for (int i = 0; i < kFxSlotTapCount; ++i)
        if (m_taps[i] != nullptr)
            m_taps[i]->SetStatePair(true, i == m_tap);
}

void CFxSlotDelayWnd::OnButton(UINT id, LPARAM state)
{
    // Ids outside 108 to 111 belong to the base, which handles the on/off and remove buttons.
    if (id < kFxSlotFirstTapId || id >= kFxSlotFirstTapId + kFxSlotTapCount) {
        CFxSlotWnd::OnButton(id, state);
        return;
    }
    // m_tap must change before Refresh, because ReadField asks GetTap which tap's records to read:
    // id 110 selects tap 2, and the four sliders then load that tap's values.
    m_tap = int(id - kFxSlotFirstTapId);
    LightTaps();
    Refresh();
}

// ---- EQ -------------------------------------------------------------------------------

BOOL CFxSlotEqWnd::Create(const RECT& rect, CWnd* parent, UINT id)
{
    if (!CFxSlotWnd::Create(rect, parent, id))
        return FALSE;
    // Own puts the graph in m_controls, so the base's OnDestroy deletes it with the other
    // controls.
    m_graph = Own(new CQfxEqGraph(&kSlotControlStyle));
    const CRect r(7, 16, 100, 67);
    m_graph->Create(&r, this, kFxSlotGraphId, this, false);
    Redraw(true);
    return TRUE;
}

void CFxSlotEqWnd::Refresh()
{
    // The graph is set before the base call, whose final Redraw then shows graph and sliders
    // together.
    if (m_graph != nullptr) {
        const UINT first = kFxSlotFirstSliderId;
        m_graph->SetHighGain(ReadField(first));
        m_graph->SetMidGain(ReadField(first + 1));
        // ReadField has already undone the inversion, so the graph gets the same number as the
        // slider.
        m_graph->SetSplitFrequency(ReadField(first + 2));
        m_graph->SetLowGain(ReadField(first + 3));
    }
    CFxSlotWnd::Refresh();
}

// Keeps the graph in step while a slider moves, using the value shown and not the stored byte,
// without reloading the other controls.
void CFxSlotEqWnd::OnFieldWritten(UINT control, int shown)
{
    if (m_graph == nullptr)
        return;
    // The subtraction is unsigned, so an id below 102 wraps to a huge number and lands in default;
    // the knob ids 106 and 107 give 4 and 5 and land there too.
    switch (control - kFxSlotFirstSliderId) {
    case 0:
        m_graph->SetHighGain(shown);
        break;
    case 1:
        m_graph->SetMidGain(shown);
        break;
    case 2:
        m_graph->SetSplitFrequency(shown);
        break;
    case 3:
        m_graph->SetLowGain(shown);
        break;
    default:
        break;
    }
}
