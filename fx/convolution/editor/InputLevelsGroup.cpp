/*
 * Builds the level controls over a model and keeps both in step. Create makes the window first and
 * the children second, in one of three layouts picked by the option bits; without a model no
 * control is made. Clicks, knob or fader moves and typed numbers arrive as messages and end in the
 * model's SetValue, with ControlToParam linking control ids to parameters. OnParamChanged carries
 * values the other way, and building uses it too for the first level and stereo values. Controls
 * are found by their position in the member vectors, so the order in which they are added matters.
 */
#include "fx/convolution/editor/InputLevelsGroup.h"

#include <algorithm>

#include "fx/convolution/model/VPulseUIData.h"
#include "ui/toolkit/Adornments.h"
#include "ui/toolkit/CellLayout.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/EditTextControl.h"
#include "ui/toolkit/controls/FaderControl.h"
#include "ui/toolkit/controls/KnobControl.h"
#include "ui/toolkit/controls/MeterControl.h"
#include "ui/toolkit/Fonts.h"

namespace {

// Pixels. The centred layout also uses it to place its column, since each field starts at the left
// edge of its knob.
constexpr int kFieldWidth = 33;

// One level: its label, the model parameter it edits and the ids of its controls.
struct tLevelRow
{
    const wchar_t* label;
    int parameter;
    int controlId;
    int fieldId;
    // Negative for a level without a meter; AddLevelFaders tests this before making one.
    int meterId;
};
// The index is the row used throughout: 0 master, 1 left, 2 right. OnParamChanged gets the same
// row by subtracting kInputMaster from the parameter id, and OnTextCommitted by (field id - 1) /
// 3, so field ids 1, 4 and 7 give 0, 1 and 2. Reordering the rows or renumbering the ids breaks
// both.
const tLevelRow kLevels[3] = {
    {L"Master", vpid::kInputMaster, CInputLevelsGroup::kMasterId, CInputLevelsGroup::kMasterFieldId, -1},
    {L"Left", vpid::kInputLeft, CInputLevelsGroup::kLeftId, CInputLevelsGroup::kLeftFieldId,
     CInputLevelsGroup::kLeftMeterId},
    {L"Right", vpid::kInputRight, CInputLevelsGroup::kRightId, CInputLevelsGroup::kRightFieldId,
     CInputLevelsGroup::kRightMeterId},
};

// One simulated-stereo knob with its field; flags holds the knob's drawing options, as the two
// knobs differ in them.
struct tStereoRow
{
    const wchar_t* label;
    int knobId;
    int fieldId;
    int parameter;
    uint32_t flags;
};
// Width must stay at index 0 and image at 1: ShowStereo offsets the number of index 1, and
// OnTextCommitted takes the index from the distance to kWidthFieldId.
const tStereoRow kStereo[2] = {
    {L"Width", CInputLevelsGroup::kWidthKnobId, CInputLevelsGroup::kWidthFieldId, vpid::kStereoWidth,
     CKnobControl::kArcMirrored},
    {L"Image", CInputLevelsGroup::kImageKnobId, CInputLevelsGroup::kImageFieldId, vpid::kStereoImage,
     CKnobControl::kArcReference | CKnobControl::kReferenceMarker},
};

// Gives null for a row that was not built. That is how callers tell the layouts apart: with faders
// m_knobs is empty, so GetKnob returns null and they turn to GetFader.
template <typename T> T* At(const std::vector<T*>& list, int index)
{
    // The sign is tested before the cast, as a negative index would become a huge size_t.
    return index >= 0 && size_t(index) < list.size() ? list[size_t(index)] : nullptr;
}

} // namespace

BEGIN_MESSAGE_MAP(CInputLevelsGroup, CVipPanel)
ON_MESSAGE(UWM_CONTROL_CLICKED, OnControlClicked)
ON_MESSAGE(UWM_VALUE_CHANGED, OnValueChanged)
ON_MESSAGE(UWM_TEXT_COMMITTED, OnTextCommitted)
ON_MESSAGE(UWM_CONTROL_PARAM, OnControlParam)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CInputLevelsGroup::CInputLevelsGroup(const tXS3WndStyle* style, const wchar_t* caption, CVPulseUIData* model,
                                     uint32_t options, const Gdiplus::Font* font)
    : CVipPanel(style, CGroupControl::kFramed, caption, font), m_model(model),
      m_captionCopy(caption != nullptr ? caption : L""), m_options(options)
{
    // A clone, so the panel does not depend on how long the caller keeps its font.
    if (font != nullptr)
        m_font.reset(font->Clone());
}

// The panel owns its child controls through plain pointers. They are deleted in the body, before
// the members go, so m_font9, whose pointer they were given, outlives them. Without a model the
// buttons are still null and the lists empty, which delete and the loops accept.
CInputLevelsGroup::~CInputLevelsGroup()
{
    delete m_bypass;
    delete m_simStereo;
    for (CKnobControl* knob : m_knobs)
        delete knob;
    for (CFaderControl* fader : m_faders)
        delete fader;
    for (CMeterControl* meter : m_meters)
        delete meter;
    for (CEditTextControl* field : m_fields)
        delete field;
    for (CKnobControl* knob : m_stereoKnobs)
        delete knob;
    for (CEditTextControl* field : m_stereoFields)
        delete field;
}

BOOL CInputLevelsGroup::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    if (!CGroupControl::Create(rect, parent, id, owner, drawNow))
        return FALSE;
    // Only when the constructor was given no font.
    if (m_font == nullptr)
        m_font = std::make_unique<Gdiplus::Font>(toolkit::UsableFace(L"Arial"), 8.0f, Gdiplus::FontStyleBold,
                                                 Gdiplus::UnitPixel);
    // Needs the window to exist, since it reads the client area and creates children of this
    // panel.
    BuildControls();
    return TRUE;
}

// Returns 0 for ids that stand for no parameter, the meters among them, and callers test for that
// 0. The control id 0 is a real one, the master's, so the result has to be tested and not the id.
int CInputLevelsGroup::ControlToParam(int id)
{
    switch (id) {
    case kMasterId:
    case kMasterFieldId:
        return vpid::kInputMaster;
    case kLeftId:
    case kLeftFieldId:
        return vpid::kInputLeft;
    case kRightId:
    case kRightFieldId:
        return vpid::kInputRight;
    case kBypassId:
        return vpid::kBypass;
    case kSimStereoId:
        return vpid::kInputMode;
    case kWidthKnobId:
    case kWidthFieldId:
        return vpid::kStereoWidth;
    case kImageKnobId:
    case kImageFieldId:
        return vpid::kStereoImage;
    default:
        return 0;
    }
}

CKnobControl* CInputLevelsGroup::GetKnob(int row) const
{
    return At(m_knobs, row);
}

CFaderControl* CInputLevelsGroup::GetFader(int row) const
{
    return At(m_faders, row);
}

CEditTextControl* CInputLevelsGroup::GetField(int row) const
{
    return At(m_fields, row);
}

CMeterControl* CInputLevelsGroup::GetMeter(int side) const
{
    return At(m_meters, side);
}

CKnobControl* CInputLevelsGroup::GetStereoKnob(int index) const
{
    return At(m_stereoKnobs, index);
}

CEditTextControl* CInputLevelsGroup::GetStereoField(int index) const
{
    return At(m_stereoFields, index);
}

int CInputLevelsGroup::Int(int id) const
{
    return VipModelInt(m_model, id);
}

void CInputLevelsGroup::Range(int id, double* minimum, double* maximum) const
{
    VipModelRange(m_model, id, minimum, maximum);
}

// Makes the bypass button, measures, places the levels, then adds the optional stereo part. The
// font comes first because the controls are handed its pointer, and the button object must exist
// before MeasureControls asks for its image size.
void CInputLevelsGroup::BuildControls()
{
    m_font9 = std::make_unique<Gdiplus::Font>(toolkit::UsableFace(L"Arial"), 9.0f, Gdiplus::FontStyleBold,
                                              Gdiplus::UnitPixel);
    if (m_model == nullptr)
        return;
    RECT client{};
    GetClientRect(&client);
    const int width = client.right;
    const int height = client.bottom;
    const int captionHeight = GetCaptionHeight();
    const int bypassWidth = (m_options & kSimStereo) != 0 ? 70 : 50;
    m_bypass = new CTextButtonControl(&kVipControlStyle, 4, bypassWidth, CButtonControl::kToggle, L"BYPASS",
                                      m_font9.get());
    const tSizes sizes = MeasureControls();

    // The levels: three knobs down the middle, three knobs in a row, or three faders; the
    // bypass button above them or to their left.
    POINT bypassAt{16, 0};
    if ((m_options & kCentred) != 0) {
        // The spare height is split into five gaps, never below 0. With height 400, caption 20,
        // button 14 and rows of 65 the gap is (400 - 20 - 14 - 195) / 5 = 34. The button then sits
        // at 54 and the first knob at 20 + 14 + 68 + 16 + 2 = 120, where 16 + 2 leaves room for
        // its label. The row step is 65 + 34 = 99.
        const int gap = std::max(0, (height - captionHeight - sizes.bypassHeight - 3 * sizes.rowHeight) / 5);
        bypassAt = {(width - 50) / 2, captionHeight + gap};
        const int x = (width - kFieldWidth) / 2;
        const int y = captionHeight + sizes.bypassHeight + 2 * gap + sizes.fieldHeight + 2;
        const RECT column{x, y, x + sizes.knobWidth, height};
        for (int row = 0; row < 3; ++row)
            AddLevelKnob(row, RowOf(column, sizes.knobHeight, sizes.rowHeight + gap, row), sizes);
    } else if ((m_options & kKnobs) != 0) {
        // With the stereo switch the bypass button is 70 wide and ends at 16 + 70 = 86, where the
        // knobs begin.
        const int x = (m_options & kSimStereo) != 0 ? 86 : 92;
        bypassAt.y = captionHeight + 12;
        const RECT row{x, bypassAt.y, width, bypassAt.y + sizes.knobHeight};
        for (int level = 0; level < 3; ++level)
            AddLevelKnob(level, ColumnOf(row, sizes.knobWidth, 56, level), sizes);
    } else {
        bypassAt.y = 14;
        AddLevelFaders(height);
    }

    const RECT bypassRect{bypassAt.x, bypassAt.y, bypassAt.x + bypassWidth, bypassAt.y + sizes.bypassHeight};
    m_bypass->Create(&bypassRect, this, kBypassId, Owner(), false);
    tFXValue bypass;
    m_model->GetValue(vpid::kBypass, bypass);
    m_bypass->m_lit = FxByte(bypass) != 0;
    if ((m_options & kLiveBypass) == 0) {
        // Shown inactive: the effect's bypass is the host's here.
        m_bypass->SetState(false);
        m_bypass->m_disabled = true;
        m_bypass->m_drawingEnabled = false;
    }
    if ((m_options & kSimStereo) != 0)
        AddStereoControls(sizes);
    // Meters are made only with the faders, so in the knob layouts this loop has nothing to visit.
    if ((m_options & kMeters) != 0) {
        for (CMeterControl* meter : m_meters) {
            meter->SetLevel(0);
            meter->Redraw(true);
        }
    }
}

// The owner handed to each child: the panel's own owner, or the panel itself when it has none.
CXS3BaseWnd* CInputLevelsGroup::Owner()
{
    return m_owner != nullptr ? m_owner : this;
}

// Needs m_bypass and m_font9. The knob and field here are locals that never get a window; they are
// asked for their image size and dropped. Sizes reported as 0 or too small are replaced by usable
// minimums, so the layout does not collapse.
CInputLevelsGroup::tSizes CInputLevelsGroup::MeasureControls() const
{
    tSizes sizes;
    int bypassWidth = 0;
    m_bypass->GetImageSize(&bypassWidth, &sizes.bypassHeight);
    sizes.bypassHeight = std::max(sizes.bypassHeight, 14);
    // Measured only: the size of a knob row.
    CKnobControl knob(&kVipControlStyle, 0, CKnobControl::kArcReference | CKnobControl::kReferenceMarker,
                      false);
    knob.GetImageSize(&sizes.knobWidth, &sizes.knobHeight);
    CEditTextControl field(&kVipControlStyle, kFieldWidth, L"0", m_font9.get(), 2, 0);
    int fieldWidth = 0;
    field.GetImageSize(&fieldWidth, &sizes.fieldHeight);
    sizes.knobWidth = sizes.knobWidth > 0 ? sizes.knobWidth : 31;
    sizes.knobHeight = sizes.knobHeight > 0 ? sizes.knobHeight : 31;
    sizes.fieldHeight = std::max(sizes.fieldHeight, 14);
    // Counts the field height twice, once for the label above and once for the field below: 31 + 2
    // * 16 + 2 = 65.
    sizes.rowHeight = sizes.knobHeight + 2 * sizes.fieldHeight + 2;
    return sizes;
}

CLabelAdornment* CInputLevelsGroup::LabelAbove(const wchar_t* text) const
{
    return new CLabelAdornment(text, Gdiplus::PointF(0.0f, 2.0f),
                               CLabelAdornment::kAnchorCentreX | CLabelAdornment::kOutside,
                               Gdiplus::Color(kVipLabelColour), m_font9.get());
}

// The caller must store the result in m_fields or m_stereoFields, as the destructor frees fields
// through those lists. The width is the fixed kFieldWidth whatever the image measures; only the
// height follows the image, with at least 14.
CEditTextControl* CInputLevelsGroup::AddField(int x, int y, int id)
{
    auto* field = new CEditTextControl(&kVipControlStyle, kFieldWidth, L"0", m_font9.get(), 2, 0);
    int w = 0;
    int h = 0;
    field->GetImageSize(&w, &h);
    const RECT rect{x, y, x + kFieldWidth, y + std::max(h, 14)};
    field->Create(&rect, this, UINT(id), Owner(), false);
    return field;
}

// Call it for rows 0, 1, 2 in that order, because the knob and field are appended and later looked
// up by row.
void CInputLevelsGroup::AddLevelKnob(int row, const RECT& cell, const tSizes& sizes)
{
    const tLevelRow& level = kLevels[row];
    double minimum = 0;
    double maximum = 0;
    Range(level.parameter, &minimum, &maximum);
    auto* knob = new CKnobControl(&kVipControlStyle, 0,
                                  CKnobControl::kArcReference | CKnobControl::kReferenceMarker, false);
    knob->SetRange(minimum, maximum, 1, 0);
    knob->SetReferenceValue(0);
    const RECT rect{cell.left, cell.top, cell.left + sizes.knobWidth, cell.top + sizes.knobHeight};
    knob->Create(&rect, this, UINT(level.controlId), Owner(), false);
    knob->m_underAdornments.push_back(LabelAbove(level.label));
    m_knobs.push_back(knob);
    m_fields.push_back(AddField(cell.left, cell.top + sizes.knobHeight + 1, level.fieldId));
    // Comes after both push_backs, or ShowLevel would not find the controls. For the master it
    // also replaces the range set above with 0 to the widened ceiling.
    OnParamChanged(level.parameter, tFXValue::Int(Int(level.parameter)), false);
}

// Columns start at x = 92, 142 and 182. The field, 33 wide from x + 10, has its middle near x +
// 27, where the label is centred.
void CInputLevelsGroup::AddLevelFaders(int height)
{
    int x = 92;
    const int y = 14;
    for (int row = 0; row < 3; ++row) {
        const tLevelRow& level = kLevels[row];
        double minimum = 0;
        double maximum = 0;
        Range(level.parameter, &minimum, &maximum);
        auto* fader = new CFaderControl(&kVipControlStyle, 0, height - 19, false);
        fader->SetRange(minimum, maximum, 1);
        int fw = 0;
        int fh = 0;
        fader->GetImageSize(&fw, &fh);
        // The master has no meter beside it, so its fader moves 5 pixels towards the middle of the
        // column: 92 + 16 + 5 = 113, against 142 + 16 = 158 for the left one.
        const int fx = x + 16 + (row == 0 ? 5 : 0);
        const RECT rect{fx, y + 12, fx + std::max(fw, 8), y + 12 + std::max(fh, 20)};
        fader->Create(&rect, this, UINT(level.controlId), Owner(), false);
        m_overAdornments.push_back(new CLabelAdornment(level.label, Gdiplus::PointF(float(x + 27), 13.0f), 0,
                                                       Gdiplus::StringAlignmentCenter,
                                                       Gdiplus::Color(kVipLabelColour), m_font9.get()));
        m_faders.push_back(fader);
        if (level.meterId >= 0) {
            auto* meter = new CMeterControl(&kVipControlStyle, 1);
            int mw = 0;
            int mh = 0;
            meter->GetImageSize(&mw, &mh);
            const RECT meterRect{x + 30, y + 12, x + 30 + std::max(mw, 4), y + 12 + std::max(mh, 20)};
            meter->Create(&meterRect, this, UINT(level.meterId), Owner(), false);
            // The master adds none, so index 0 is the left meter and 1 the right, as GetMeter's
            // callers expect.
            m_meters.push_back(meter);
        }
        m_fields.push_back(AddField(x + 10, rect.bottom + 1, level.fieldId));
        OnParamChanged(level.parameter, tFXValue::Int(Int(level.parameter)), false);
        // The master fader stands apart from the two channels.
        x += row == 0 ? 50 : 40;
    }
}

void CInputLevelsGroup::AddStereoControls(const tSizes& sizes)
{
    m_simStereo = new CTextButtonControl(&kVipControlStyle, 4, 70, CButtonControl::kToggle, L"SIM STEREO",
                                         m_font9.get());
    const RECT rect{16, 48, 86, 48 + sizes.bypassHeight};
    m_simStereo->Create(&rect, this, kSimStereoId, Owner(), false);
    m_simStereo->m_lit = Int(vpid::kInputMode) == 1;
    // Width and image side by side under the button.
    const RECT row{16, 83, 16 + 2 * 40, 83 + sizes.knobHeight};
    for (int i = 0; i < 2; ++i) {
        const tStereoRow& stereo = kStereo[i];
        const RECT cell = ColumnOf(row, sizes.knobWidth, 40, i);
        auto* knob = new CKnobControl(&kVipControlStyle, 0, stereo.flags, false);
        knob->SetRange(0, 127, 1, 0);
        // The middle of 0 to 127.
        knob->SetReferenceValue(63.5);
        knob->Create(&cell, this, UINT(stereo.knobId), Owner(), false);
        knob->m_underAdornments.push_back(LabelAbove(stereo.label));
        m_stereoKnobs.push_back(knob);
        // One pixel below the knob, whose row starts at 83.
        m_stereoFields.push_back(AddField(cell.left, sizes.knobHeight + 84, stereo.fieldId));
        OnParamChanged(stereo.parameter, tFXValue::Int(Int(stereo.parameter)), false);
    }
    // Last, once both knobs and fields are in their lists, so that they start hidden unless the
    // input mode is 1.
    ShowStereoControls(Int(vpid::kInputMode) == 1);
}

// Changes visibility only; position, size and stacking order stay. Drawing is switched along with
// the window, and the panel is rendered again afterwards so that its picture matches the controls
// now shown.
void CInputLevelsGroup::ShowStereoControls(bool show)
{
    auto apply = [show](CXS3BaseWnd* wnd) {
        if (wnd == nullptr || wnd->m_hWnd == nullptr)
            return;
        wnd->SetWindowPos(nullptr, 0, 0, 0, 0,
                          SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
        wnd->m_drawingEnabled = show;
    };
    for (CKnobControl* knob : m_stereoKnobs)
        apply(knob);
    for (CEditTextControl* field : m_stereoFields)
        apply(field);
    RenderShownControls();
}

// Takes two numbers because the control and the field may differ: the master's knob moves over the
// widened range while its field shows a scaled figure. Building passes redraw as false.
void CInputLevelsGroup::ShowLevel(int row, int value, int shown, bool redraw)
{
    CEditTextControl* field = GetField(row);
    if (field != nullptr) {
        field->SetNumber(shown);
        if (redraw)
            field->Redraw(true);
    }
    if (CKnobControl* knob = GetKnob(row)) {
        knob->SetValue(value);
        if (redraw)
            knob->Redraw(true);
    } else if (CFaderControl* fader = GetFader(row)) {
        fader->SetValue(value);
        if (redraw)
            fader->Redraw(true);
    }
}

void CInputLevelsGroup::ShowStereo(int index, int value, bool redraw)
{
    CKnobControl* knob = GetStereoKnob(index);
    CEditTextControl* field = GetStereoField(index);
    if (knob == nullptr || field == nullptr)
        return;
    knob->SetValue(value);
    // Image is stored from 0 but shown around its centre: 64 shows as 0, 0 as -64 and 127 as 63.
    // Width is shown as stored.
    field->SetNumber(index == 1 ? value - 64 : value);
    if (redraw) {
        knob->Redraw(true);
        field->Redraw(true);
    }
}

// Ids for controls that were not built fall through without effect. The redraw flag governs the
// level and stereo rows only; the buttons and meters redraw at each change.
void CInputLevelsGroup::OnParamChanged(int id, const tFXValue& value, bool redraw)
{
    if (m_model == nullptr)
        return;
    const int v = FxInt(value);
    if (id == vpid::kInputMaster) {
        // The master moves over the widened range of left and right; its field shows it
        // on the scale of one side.
        const int ceiling = std::max(2, m_model->InputExtendedCeiling());
        if (CKnobControl* knob = GetKnob(0))
            knob->SetRange(0, ceiling, 1, 0);
        else if (CFaderControl* fader = GetFader(0))
            fader->SetRange(0, ceiling, 1);
        ShowLevel(0, v, v * kVpInputCeiling / ceiling, redraw);
    } else if (id == vpid::kBypass) {
        if (m_bypass != nullptr) {
            m_bypass->m_lit = FxByte(value) != 0;
            m_bypass->Redraw(true);
        }
    } else if (id == vpid::kInputLeft || id == vpid::kInputRight) {
        // The knob or fader gets the value as it is; only the number is held within one side's
        // scale.
        ShowLevel(id - vpid::kInputMaster, v, std::clamp(v, 0, kVpInputCeiling), redraw);
    } else if ((id == vpid::kMeterLeft || id == vpid::kMeterRight) && (m_options & kMeters) != 0) {
        if (CMeterControl* meter = GetMeter(id == vpid::kMeterLeft ? 0 : 1)) {
            meter->SetLevel(float(v));
            meter->Redraw(true);
        }
    } else if ((id == vpid::kHoldLeft || id == vpid::kHoldRight) && (m_options & kMeters) != 0) {
        if (CMeterControl* meter = GetMeter(id == vpid::kHoldLeft ? 0 : 1)) {
            meter->SetHold(FxByte(value) != 0);
            meter->Redraw(true);
        }
    } else if (id == vpid::kInputMode) {
        if (m_simStereo != nullptr) {
            m_simStereo->m_lit = v == 1;
            m_simStereo->Redraw(true);
            ShowStereoControls(v == 1);
        }
    } else if (id == vpid::kStereoWidth || id == vpid::kStereoImage) {
        ShowStereo(id == vpid::kStereoWidth ? 0 : 1, v, redraw);
    }
}

// --- Input

LRESULT CInputLevelsGroup::OnControlClicked(WPARAM wParam, LPARAM lParam)
{
    // The button's new state is in the bits above the low word: 0x10000 counts as lit, 0xFFFF does
    // not.
    const bool lit = lParam >= 0x10000;
    if (m_model == nullptr)
        return 0;
    if (wParam == WPARAM(kBypassId)) {
        m_model->SetValue(vpid::kBypass, tFXValue::Byte(lit ? 1 : 0), 0);
    } else if (wParam == WPARAM(kSimStereoId)) {
        m_model->SetValue(vpid::kInputMode, tFXValue::Int(lit ? 1 : 0), kFxMark);
        ShowStereoControls(lit);
    }
    return 0;
}

LRESULT CInputLevelsGroup::OnValueChanged(WPARAM wParam, LPARAM lParam)
{
    const int parameter = ControlToParam(int(wParam));
    if (m_model != nullptr && parameter != 0)
        m_model->SetValue(parameter, tFXValue::Int(int32_t(lParam)), kFxMark);
    return 0;
}

// Brings a typed number into the parameter's range, shows the result, then stores it. Showing it
// here replaces an out-of-range entry at once, without waiting for the model to report back.
LRESULT CInputLevelsGroup::OnTextCommitted(WPARAM wParam, LPARAM lParam)
{
    const int id = int(wParam);
    CEditTextControl* field = nullptr;
    uint32_t flags = kFxMark;
    int stereo = -1;
    if (id == kMasterFieldId || id == kLeftFieldId || id == kRightFieldId) {
        field = GetField((id - kMasterFieldId) / 3);
    } else if (id == kWidthFieldId || id == kImageFieldId) {
        stereo = id - kWidthFieldId;
        field = GetStereoField(stereo);
        flags = 0;
    }
    if (field == nullptr || m_model == nullptr)
        return 0;
    const int parameter = ControlToParam(id);
    double minimum = 0;
    double maximum = 0;
    Range(parameter, &minimum, &maximum);
    // Image is typed relative to its centre, so the centre is added before clamping. If the centre
    // is 64 in a range of 0 to 127, typing -10 stores 54, and typing 100 gives 164, stored as 127
    // and shown as 63.
    const int centre = parameter == vpid::kStereoImage ? VipRangeCentre(minimum, maximum) : 0;
    const int v = int(std::clamp(double(field->GetInt() + centre), minimum, maximum));
    if (stereo >= 0)
        ShowStereo(stereo, v, true);
    else
        ShowLevel((id - kMasterFieldId) / 3, v, v - centre, true);
    m_model->SetValue(parameter, tFXValue::Int(v), flags);
    return 0;
}

// Answers which parameter a control stands for, 0 for none. The control id is in lParam here,
// while the other handlers read it from wParam.
LRESULT CInputLevelsGroup::OnControlParam(WPARAM wParam, LPARAM lParam)
{
    return ControlToParam(int(lParam));
}

void CInputLevelsGroup::OnControlRightClick(int controlId, POINT at)
{
    const int parameter = ControlToParam(controlId);
    if (m_model != nullptr && parameter != 0)
        m_model->OnControlRightClick(parameter, at.x, at.y);
}

// The message map calls with a CPoint, while the group's handler takes x and y separately.
void CInputLevelsGroup::OnLButtonDown(UINT flags, CPoint point)
{
    CGroupControl::OnLButtonDown(flags, point.x, point.y);
}
