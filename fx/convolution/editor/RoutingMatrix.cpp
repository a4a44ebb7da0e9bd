/*
 * Builds a grid of routing cells over the model's parameters and carries changes both ways:
 * clicks, menu choices, knob moves and typed numbers go to the model, and OnParamChanged brings
 * model values back to the controls. Create builds the controls once, with the bus count read at
 * that time, and then replays parameter 1 to settle which rows show. Two pieces of state tie a
 * cell to its parameter: m_columns, the width of a row, and m_rowMics, the microphone behind each
 * row. Control ids count by row while routing parameters count by microphone, so ids have to pass
 * through ControlToParam and parameters through RowOfMic.
 */
#include "fx/convolution/editor/RoutingMatrix.h"

#include <algorithm>
#include <cstdio>

#include "fx/convolution/model/VPulseUIData.h"
#include "fx/convolution/model/VPulseText.h"
#include "ui/toolkit/Adornments.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/EditTextControl.h"
#include "ui/toolkit/controls/KnobControl.h"
#include "ui/toolkit/Fonts.h"

namespace {

constexpr int kCellWidth = 14;
constexpr int kCellHeight = 12;
constexpr int kCellPitchX = 16;
constexpr int kCellPitchY = 14;
constexpr int kCellTop = 28;
constexpr int kMatrixPanelInside = 4; // the frame's width
constexpr int kKnobTop = 54;
constexpr int kMatrixFieldWidth = 33;

struct tStereoKnob
{
    const wchar_t* label;
    int knobId;
    int fieldId;
    int parameter;
    uint32_t flags;
};
// The order matters: the index of an entry is also the index into m_knobs and m_fields, and
// OnParamChanged and OnTextCommitted use 0 for the width and 1 for the image.
const tStereoKnob kStereoKnobs[2] = {
    {L"Width", CRoutingMatrix::kWidthKnobId, CRoutingMatrix::kWidthFieldId, vpid::kStereoWidth,
     CKnobControl::kArcMirrored},
    {L"Image", CRoutingMatrix::kImageKnobId, CRoutingMatrix::kImageFieldId, vpid::kStereoImage,
     CKnobControl::kArcReference | CKnobControl::kReferenceMarker},
};

void ShowControl(CXS3BaseWnd* wnd, bool shown)
{
    // A control without a window is left wholly alone, its m_drawingEnabled included; otherwise
    // the window's visibility and that flag change together.
    if (wnd == nullptr || wnd->m_hWnd == nullptr)
        return;
    wnd->ShowWindow(shown ? SW_SHOW : SW_HIDE);
    wnd->m_drawingEnabled = shown;
}

} // namespace

const wchar_t* const CRoutingMatrix::kModeNames[3] = {L"True Stereo", L"Sim Stereo", L"7-channel"};

BEGIN_MESSAGE_MAP(CRoutingMatrix, CVipPanel)
ON_MESSAGE(UWM_CONTROL_CLICKED, OnControlClicked)
ON_MESSAGE(UWM_BUTTON_STATE, OnButtonState)
ON_MESSAGE(UWM_VALUE_CHANGED, OnValueChanged)
ON_MESSAGE(UWM_TEXT_COMMITTED, OnTextCommitted)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CRoutingMatrix::CRoutingMatrix(const tXS3WndStyle* style, const wchar_t* caption, CVPulseUIData* model,
                               const Gdiplus::Font* font, bool pairs)
    : CVipPanel(style, CGroupControl::kFramed, caption, font), m_model(model),
      m_captionCopy(caption != nullptr ? caption : L""), m_pairs(pairs)
{
    if (font != nullptr)
        m_font.reset(font->Clone());
}

CRoutingMatrix::~CRoutingMatrix()
{
    // The panel owns its controls through plain pointers. With a null model none were built: the
    // lists are empty and m_mode is null, which delete accepts.
    for (CKnobControl* knob : m_knobs)
        delete knob;
    for (CEditTextControl* field : m_fields)
        delete field;
    for (CButtonControl* cell : m_cells)
        delete cell;
    delete m_mode;
}

BOOL CRoutingMatrix::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    if (!CGroupControl::Create(rect, parent, id, owner, drawNow))
        return FALSE;
    if (m_font == nullptr)
        m_font = std::make_unique<Gdiplus::Font>(toolkit::UsableFace(L"Arial"), 8.0f, Gdiplus::FontStyleBold,
                                                 Gdiplus::UnitPixel);
    BuildControls();
    // Needed after building: ApplyInputMode only shows or hides columns from 2 on, so it is this
    // pass that hides the first two cells of rows without a microphone.
    OnParamChanged(1, tFXValue(), drawNow);
    return TRUE;
}

int CRoutingMatrix::Int(int id) const
{
    return VipModelInt(m_model, id);
}

void CRoutingMatrix::Range(int id, double* minimum, double* maximum) const
{
    VipModelRange(m_model, id, minimum, maximum);
}

int CRoutingMatrix::StereoCentre(int id, double minimum, double maximum)
{
    // The image is displayed as an offset from the middle of its range, the width as it is, hence
    // 0. ShowStereoValue subtracts this number and OnTextCommitted adds it back, so both must take
    // it from here.
    return id == vpid::kStereoImage ? VipRangeCentre(minimum, maximum) : 0;
}

CButtonControl* CRoutingMatrix::GetCell(int row, int column) const
{
    if (row < 0 || row >= kRows || column < 0 || column >= m_columns)
        return nullptr;
    // Row-major, matching the order in which BuildControls appends the cells. With 8 columns, row
    // 2, column 3 is index 19. The size test covers the time when m_columns is already set but the
    // cell is not yet appended.
    const size_t index = size_t(row * m_columns + column);
    return index < m_cells.size() ? m_cells[index] : nullptr;
}

CLabelAdornment* CRoutingMatrix::GetRowLabel(int row) const
{
    return row >= 0 && size_t(row) < m_rowLabels.size() ? m_rowLabels[size_t(row)] : nullptr;
}

std::vector<std::wstring> CRoutingMatrix::ColumnLabels() const
{
    std::vector<std::wstring> labels;
    // A column without a label still gives an entry, so an index in the result stays a column
    // number.
    for (CLabelAdornment* label : m_columnLabels)
        labels.push_back(label != nullptr ? label->GetText() : std::wstring());
    return labels;
}

void CRoutingMatrix::MapRows()
{
    // One mapping for building, refreshing and clicking: row k shows the microphone of
    // the k-th channel that has one, so a click routes the microphone the row names.
    std::fill(std::begin(m_rowMics), std::end(m_rowMics), -1);
    if (m_model == nullptr)
        return;
    // Rows fill from the top without gaps, and those left over keep -1. If channel 0 has
    // microphone 2, channel 1 none and channel 2 microphone 0, the rows become 2, 0, -1 and so on.
    const int mics = std::min(m_model->GetMicCount(), kRows);
    int row = 0;
    for (int channel = 0; channel < kRows && row < mics; ++channel) {
        const int mic = m_model->GetChannelMic(channel);
        if (mic >= 0 && mic < kRows)
            m_rowMics[row++] = mic;
    }
}

int CRoutingMatrix::RowOfMic(int mic) const
{
    for (int row = 0; row < kRows; ++row) {
        // The test for mic >= 0 keeps a search for -1 from matching an empty row, which holds -1
        // too. OnParamChanged relies on this when no microphone belongs to an id.
        if (m_rowMics[row] == mic && mic >= 0)
            return row;
    }
    return -1;
}

int CRoutingMatrix::ControlToParam(int id) const
{
    // The knob and the field of one value lead to the same parameter, so a right click on either
    // reaches the model with the same id.
    if (id == kModeId)
        return vpid::kInputMode;
    if (id == kWidthKnobId || id == kWidthFieldId)
        return vpid::kStereoWidth;
    if (id == kImageKnobId || id == kImageFieldId)
        return vpid::kStereoImage;
    if (id >= kFirstCellId && m_columns > 0) {
        if (id >= kFirstCellId + kRows * m_columns)
            return vpid::kRouting;
        // The row has to be turned into its microphone first. With 8 columns, id 16 is cell 11, so
        // row 1, column 3; if that row shows microphone 4, the parameter is kRouting + 4 * 8 + 3.
        const int row = (id - kFirstCellId) / m_columns;
        const int column = (id - kFirstCellId) % m_columns;
        const int mic = RowMic(row);
        return vpid::kRouting + std::max(mic, 0) * m_columns + column;
    }
    return 0;
}

void CRoutingMatrix::BuildControls()
{
    m_font9 = std::make_unique<Gdiplus::Font>(toolkit::UsableFace(L"Arial"), 9.0f, Gdiplus::FontStyleBold,
                                              Gdiplus::UnitPixel);
    m_font5 = std::make_unique<Gdiplus::Font>(toolkit::UsableFace(L"Arial"), 5.0f, Gdiplus::FontStyleBold,
                                              Gdiplus::UnitPixel);
    // Without a model no control is made and m_columns stays 0, so the message handlers test
    // m_model before they touch a control.
    if (m_model == nullptr)
        return;
    CXS3BaseWnd* owner = m_owner != nullptr ? m_owner : this;
    const int mode = Int(vpid::kInputMode);
    // The knobs stand where the cells of the third and later columns are. The two never show
    // together: the knobs need mode 1, those cells mode 2. The first two columns end at x = 78,
    // left of the knobs.
    int x = 108;
    for (const tStereoKnob& row : kStereoKnobs) {
        double minimum = 0;
        double maximum = 0;
        Range(row.parameter, &minimum, &maximum);
        auto* knob = new CKnobControl(&kVipControlStyle, 0, row.flags, false);
        knob->SetRange(minimum, maximum, 1, 0);
        // The reference is the middle of the range: for 0 to 100 it is 50.
        knob->SetReferenceValue(minimum + (maximum - minimum) / 2);
        int width = 0;
        int height = 0;
        knob->GetImageSize(&width, &height);
        // A picture that reports no size would give an empty rectangle, so 31 pixels stand in for
        // it.
        width = width > 0 ? width : 31;
        height = height > 0 ? height : 31;
        const RECT knobRect{x, kKnobTop, x + width, kKnobTop + height};
        knob->Create(&knobRect, this, UINT(row.knobId), owner, false);
        knob->m_underAdornments.push_back(
            new CLabelAdornment(row.label, Gdiplus::PointF(0.0f, 2.0f),
                                CLabelAdornment::kAnchorCentreX | CLabelAdornment::kOutside,
                                Gdiplus::Color(kVipLabelColour), m_font9.get()));
        auto* field = new CEditTextControl(&kVipControlStyle, kMatrixFieldWidth, L"0", m_font9.get(), 2, 0);
        int fieldWidth = 0;
        int fieldHeight = 0;
        field->GetImageSize(&fieldWidth, &fieldHeight);
        // Starts one pixel under the knob, whose bottom edge is at kKnobTop + height, and is at
        // least 14 pixels high.
        const RECT fieldRect{x, height + 55, x + kMatrixFieldWidth, height + 55 + std::max(fieldHeight, 14)};
        field->Create(&fieldRect, this, UINT(row.fieldId), owner, false);
        m_knobs.push_back(knob);
        m_fields.push_back(field);
        // Has to follow the two push_back calls, because ShowStereoValue finds the knob and the
        // field through the lists.
        ShowStereoValue(int(m_knobs.size()) - 1, Int(row.parameter), false);
        x += 56;
    }

    const int first = Int(vpid::kFirstBus);
    // The clamp also keeps a negative count out of the size_t conversion below, where it would
    // become a huge size. From here on m_columns is the stride for both cell ids and routing
    // parameters.
    m_columns = std::clamp(Int(vpid::kBusCount), 0, kVpRoutingColumnsMax);

    // The mode button stands right of the last column's label, so that it hides none.
    m_mode = new CButtonControl(&kVipControlStyle, 15, 70, CButtonControl::kPush, L"Mode", m_font9.get());
    int modeWidth = 0;
    int modeHeight = 0;
    m_mode->GetImageSize(&modeWidth, &modeHeight);
    // In pairs only even columns have a label. With 8 columns in pairs the last labelled one is 6,
    // labelRight is 9 * 16 + 7 + 8 + 14 = 173 and the button starts at 177. With 6 single columns
    // labelRight is 149, so the minimum of 162 applies.
    const int lastLabelled = m_pairs ? (m_columns - 1) / 2 * 2 : m_columns - 1;
    const int labelRight = (lastLabelled + 3) * kCellPitchX + kCellWidth / 2 + (m_pairs ? 8 : 0) + 14;
    const int modeX = std::max(162, labelRight + 4);
    const RECT modeRect{modeX, 16, modeX + 70, 16 + std::max(modeHeight, 14)};
    m_mode->Create(&modeRect, this, kModeId, owner, false);

    // Must come before the loop, which takes the names, the lit states and the enabled states from
    // RowMic.
    MapRows();
    m_columnLabels.assign(size_t(m_columns), nullptr);
    for (int r = 0; r < kRows; ++r) {
        const int mic = RowMic(r);
        for (int c = 0; c < m_columns; ++c) {
            auto* cell = new CButtonControl(&kVipControlStyle, 7, kCellWidth, CButtonControl::kToggle, L"",
                                            m_font5.get());
            // Cells of their own size: the toolkit's switch pictures are taller than a row.
            cell->SetImageFiles(L"res\\pngs\\RoutingCellOff", L"res\\pngs\\RoutingCellOn",
                                L"res\\pngs\\RoutingCellDim", 0, 0, 0, 0, L"PNG");
            const int cx = (c + 3) * kCellPitchX;
            const int cy = kCellTop + kCellPitchY * r;
            const RECT rect{cx, cy, cx + kCellWidth, cy + kCellHeight};
            // The id encodes the cell's position, not its microphone, so it stays valid when
            // MapRows later gives the row to another microphone.
            cell->Create(&rect, this, UINT(kFirstCellId + r * m_columns + c), owner, false);
            if (c == 0) {
                // Left of the row, 2 pixels off, its middle on the row's middle; a long
                // name is cut short of the panel's edge.
                auto* label = new CLabelAdornment(
                    mic >= 0 ? m_model->GetMicName(mic, 2).c_str() : L"", Gdiplus::PointF(0.0f, 0.0f),
                    CLabelAdornment::kAnchorCentreY | CLabelAdornment::kOutside, Gdiplus::StringAlignmentFar,
                    Gdiplus::Color(kVipLabelColour), m_font9.get());
                // The first cell starts at x = 48, which leaves 48 - 2 - 4 = 42 pixels for the
                // name.
                label->SetMaxWidth(cx - 2 - kMatrixPanelInside);
                cell->m_underAdornments.push_back(label);
                // Kept beside the cell's own list so that OnParamChanged can change the text when
                // the microphones change.
                m_rowLabels.push_back(label);
            }
            if (r == 0 && (!m_pairs || c % 2 == 0)) {
                wchar_t text[16];
                // An effects bus is named by its own number, counted from the first
                // effects-bus strip.
                const int busStrip =
                    first >= vpid::kEffectsBusFirstStrip ? first - vpid::kEffectsBusFirstStrip : first;
                // A pair shares one number: if the first bus is the first effects-bus strip,
                // columns 4 and 5 are both under "FX3". Single columns count from the strip
                // itself, so column 3 with first at 0 reads "4".
                if (m_pairs)
                    swprintf(text, 16, L"FX%d", busStrip / 2 + c / 2 + 1);
                else
                    swprintf(text, 16, L"%d", c + first + 1);
                // In pairs the label moves right by 8, half the column pitch, which centres it
                // between the pair's two cells.
                auto* label = new CLabelAdornment(text, Gdiplus::PointF(m_pairs ? 8.0f : 0.0f, 0.0f),
                                                  CLabelAdornment::kAnchorCentreX | CLabelAdornment::kOutside,
                                                  Gdiplus::Color(kVipLabelColour), m_font9.get());
                cell->m_underAdornments.push_back(label);
                m_columnLabels[size_t(c)] = label;
            }
            tFXValue lit;
            if (mic >= 0)
                m_model->GetValue(vpid::kRouting + mic * m_columns + c, lit);
            // The three states are up, lit and normal: lit is the route, normal is whether the
            // microphone is enabled. An empty row gets neither.
            cell->SetStateTriple(true, mic >= 0 && FxByte(lit) != 0, mic >= 0 && m_model->IsMicEnabled(mic));
            m_cells.push_back(cell);
        }
    }
    ApplyInputMode(mode, false);
}

void CRoutingMatrix::ApplyInputMode(int mode, bool redraw)
{
    // A mode outside 0 to 2 leaves the button's text as it was, while the code below still hides
    // the knobs and the cells from column 2 on.
    if (m_mode != nullptr && mode >= 0 && mode < 3)
        m_mode->SetTextW(kModeNames[mode]);
    for (int r = 0; r < kRows; ++r) {
        for (int c = 2; c < m_columns; ++c)
            ShowControl(GetCell(r, c), mode == 2 && RowMic(r) >= 0);
    }
    for (size_t i = 0; i < m_knobs.size(); ++i) {
        ShowControl(m_knobs[i], mode == 1);
        ShowControl(m_fields[i], mode == 1);
    }
    if (redraw)
        RenderShownControls();
}

void CRoutingMatrix::ShowStereoValue(int index, int value, bool redraw)
{
    CKnobControl* knob = GetKnob(index);
    CEditTextControl* field = GetField(index);
    if (knob == nullptr || field == nullptr)
        return;
    const int parameter = kStereoKnobs[index].parameter;
    double minimum = 0;
    double maximum = 0;
    Range(parameter, &minimum, &maximum);
    // The knob takes the model's value and the field the value less the centre. With a centre of
    // 50, an image of 30 sets the knob to 30 and the field to -20.
    knob->SetValue(value);
    field->SetNumber(value - StereoCentre(parameter, minimum, maximum));
    if (redraw) {
        knob->Redraw(true);
        field->Redraw(true);
    }
}

void CRoutingMatrix::OnParamChanged(int id, const tFXValue& value, bool redraw)
{
    if (m_model == nullptr)
        return;
    // With no columns this range is empty, so the division by m_columns below is never reached
    // with zero.
    if (id >= vpid::kRouting && id < vpid::kRouting + kRows * m_columns) {
        // The reverse of the formula in ControlToParam: with 8 columns, kRouting + 19 is
        // microphone 2, column 3. RowOfMic then finds the row, and a microphone that no row shows
        // ends in a null cell.
        const int mic = (id - vpid::kRouting) / m_columns;
        CButtonControl* cell = GetCell(RowOfMic(mic), (id - vpid::kRouting) % m_columns);
        if (cell == nullptr)
            return;
        bool up = true;
        bool lit = false;
        bool normal = true;
        // The states are read first and written back, so that a route change alters only lit and
        // keeps the enabled look.
        cell->GetStateTriple(&up, &lit, &normal);
        cell->SetStateTriple(up, FxByte(value) != 0, normal);
        if (redraw)
            cell->Redraw(true);
    } else if (id >= vpid::kGroups && id < MicGroupBaseId(kMicGroupMaster)) {
        // Each group has a block of kGpCount ids, so the quotient is the group and the remainder
        // its parameter. Only the on switches pick a microphone; another parameter leaves mic at
        // -1 and changes no cell.
        const int kind = (id - vpid::kGroups) / kGpCount;
        const int parameter = (id - vpid::kGroups) % kGpCount;
        const int first = m_model->GetGroupMic(0, kind, 0);
        int mic = -1;
        if ((parameter == kGpOn && kind == kMicGroupCenter) || parameter == kGpOn + 1)
            mic = first;
        else if (parameter == kGpOn + 2 && kind != kMicGroupCenter && first >= 0)
            mic = first + 1;
        const int row = RowOfMic(mic);
        for (int c = 0; c < m_columns && row >= 0; ++c) {
            CButtonControl* cell = GetCell(row, c);
            bool up = true;
            bool lit = false;
            bool normal = true;
            cell->GetStateTriple(&up, &lit, &normal);
            // Here only the third state changes, across the whole row; the route stays lit while
            // its microphone is off.
            cell->SetStateTriple(up, lit, FxByte(value) != 0);
            if (redraw)
                cell->Redraw(true);
        }
    } else if (id == 1) {
        // The mapping has to be renewed first, as the visibility and the names below both depend
        // on it.
        MapRows();
        const int mode = Int(vpid::kInputMode);
        for (int r = 0; r < kRows; ++r) {
            const int mic = RowMic(r);
            // The first two columns show in every mode, the others only with seven channels, and a
            // row without a microphone shows none.
            for (int c = 0; c < m_columns; ++c)
                ShowControl(GetCell(r, c), mic >= 0 && (c < 2 || mode == 2));
            if (CLabelAdornment* label = GetRowLabel(r))
                label->SetText(mic >= 0 ? m_model->GetMicName(mic, 2).c_str() : L"");
        }
        RenderShownControls();
    } else if (id == vpid::kInputMode) {
        ApplyInputMode(FxInt(value), redraw);
    } else if (id == vpid::kStereoWidth || id == vpid::kStereoImage) {
        ShowStereoValue(id == vpid::kStereoWidth ? 0 : 1, FxInt(value), redraw);
    }
}

// --- Input

LRESULT CRoutingMatrix::OnControlClicked(WPARAM wParam, LPARAM lParam)
{
    const int id = int(wParam);
    if (m_model == nullptr || id < kFirstCellId || id >= kFirstCellId + kRows * m_columns)
        return 0;
    CButtonControl* cell = m_cells[size_t(id - kFirstCellId)];
    // A nonzero high word of lParam means the cell has been switched on. Only then does the model
    // get a new route.
    if (lParam >= 0x10000) {
        m_model->SetValue(ControlToParam(id), tFXValue::Byte(1), kFxMark);
    } else {
        // A route is never removed by clicking its cell: every microphone goes somewhere.
        cell->m_lit = true;
        cell->Redraw(true);
    }
    return 0;
}

LRESULT CRoutingMatrix::OnButtonState(WPARAM wParam, LPARAM lParam)
{
    // Only the mode button with a zero low word in lParam opens the menu; other messages return 0.
    if (wParam != WPARAM(kModeId) || (lParam & 0xFFFF) != 0 || m_model == nullptr)
        return 0;
    ShowModeMenu();
    return 2;
}

void CRoutingMatrix::ShowModeMenu()
{
    const int current = Int(vpid::kInputMode);
    RECT rect{};
    ::GetWindowRect(m_mode->m_hWnd, &rect);
    // The menu opens at the button's top right corner, converted from screen to panel coordinates.
    POINT at{rect.right, rect.top};
    ::ScreenToClient(m_hWnd, &at);
    std::vector<std::string> items;
    for (const wchar_t* name : kModeNames)
        items.push_back(NarrowText(name));
    const int chosen = TrackChoiceMenu(items, current, at);
    // Choices count from 1, and 0 or less means that nothing was picked. The third entry gives 3
    // and so mode 2. Picking the current mode again writes nothing to the model.
    if (chosen <= 0 || chosen - 1 == current)
        return;
    m_model->SetValue(vpid::kInputMode, tFXValue::Int(chosen - 1), kFxMark);
    ApplyInputMode(chosen - 1, true);
}

LRESULT CRoutingMatrix::OnValueChanged(WPARAM wParam, LPARAM lParam)
{
    const int id = int(wParam);
    // The field is not touched here; its number follows when OnParamChanged receives the parameter
    // and calls ShowStereoValue.
    if (m_model != nullptr && (id == kWidthKnobId || id == kImageKnobId))
        m_model->SetValue(ControlToParam(id), tFXValue::Int(int32_t(lParam)), kFxMark);
    return 0;
}

LRESULT CRoutingMatrix::OnTextCommitted(WPARAM wParam, LPARAM lParam)
{
    const int id = int(wParam);
    if (m_model == nullptr || (id != kWidthFieldId && id != kImageFieldId))
        return 0;
    const int index = id == kWidthFieldId ? 0 : 1;
    const int parameter = ControlToParam(id);
    double minimum = 0;
    double maximum = 0;
    Range(parameter, &minimum, &maximum);
    const int centre = StereoCentre(parameter, minimum, maximum);
    // The centre is added before clamping, since the limits apply to the model's value. With a
    // range of 0 to 100 and a centre of 50, typing -60 gives -10, which becomes 0, and the field
    // then shows -50.
    const int v = int(std::clamp(double(m_fields[size_t(index)]->GetInt() + centre), minimum, maximum));
    ShowStereoValue(index, v, true);
    m_model->SetValue(parameter, tFXValue::Int(v), 0);
    return 0;
}

void CRoutingMatrix::OnControlRightClick(int controlId, POINT at)
{
    // The model gets the parameter instead of the control id, so the panel's own numbering stays
    // inside it.
    if (m_model != nullptr)
        m_model->OnControlRightClick(ControlToParam(controlId), at.x, at.y);
}

void CRoutingMatrix::OnLButtonDown(UINT flags, CPoint point)
{
    CGroupControl::OnLButtonDown(flags, point.x, point.y);
}
