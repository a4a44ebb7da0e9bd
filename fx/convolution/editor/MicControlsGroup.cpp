/*
 * Lays out the microphone group panel, fills it from the group's data and writes the user's edits
 * back to that data. Control ids link the two directions: ControlToParam turns the id in a message
 * into a group parameter, and ParamToSlider with PairOfSlider leads from a parameter back to its
 * slider and field. The message handlers store with SetValue and draw nothing themselves; showing
 * the result is left to OnParamChanged. The controls are made in BuildControls, which Create runs
 * once the window exists; before that the look-ups return null.
 */
#include "fx/convolution/editor/MicControlsGroup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fx/convolution/editor/MicModelPanels.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "ui/toolkit/Adornments.h"
#include "ui/toolkit/BitmapResLoader.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/EditTextControl.h"
#include "ui/toolkit/controls/SliderControl.h"
#include "ui/toolkit/Fonts.h"

namespace {

constexpr Gdiplus::ARGB kTitleColour = 0xFFFFFFFF;
// Rows begin below the column titles, which BuildControls puts at y = 1. The mid/side or
// sum-to-mono switch shares the first row's top.
constexpr int kRowTop = 18;
constexpr int kMuteLeft = 80;
// The left and right rows' bracket ("MicGroupLines") is drawn at (16, 30); its arms end
// 24 pixels in.
constexpr int kLinesLeft = 16;
constexpr int kLinesTop = 30;
constexpr int kLinesRight = kLinesLeft + 24;
constexpr int kPanelInside = 4; // the frame's width
constexpr int kSliderWidth = 60;

// One value column, with the ids and the parameter of its row 0; row r adds r to each of them. The
// right microphone's pre-delay, row 2 of the last column, thus has slider 19, field 31 and
// parameter kGpPreDelay + 2.
struct tColumn
{
    const wchar_t* title;
    int firstSlider;
    int firstField;
    int parameter; // of row 0
    int fieldWidth;
};
// The first ids step by 3 because a column has at most three rows, and a field's id is its
// slider's id plus 12. ControlToParam counts both runs from kGpLevel, so the ids, the order of the
// columns and the order of the parameters have to change together.
const tColumn kColumnTable[CMicControlsGroup::kColumns] = {
    {L"MIC LEVEL", 8, 20, kGpLevel, 25},
    {L"PERSPECTIVE", 11, 23, kGpPerspective, 28},
    {L"WET/DRY MIX", 14, 26, kGpWetDry, 32},
    {L"PRE-DELAY", 17, 29, kGpPreDelay, 25},
};

// The bracket from a pair's master row to its microphone rows.
CVipSharedPictures g_lines({L"res\\pngs\\MicGroupLines.png"});

// Gives the column a parameter belongs to: 0 level, 1 perspective, 2 wet/dry, 3 pre-delay. A
// family is three consecutive parameters, so kGpLevel + 7 gives 7 / 3 = 2, the wet/dry mix of row
// 1. It holds only for parameters that have a slider.
int FamilyOf(int parameter)
{
    return (parameter - kGpLevel) / 3;
}

// The value shown as 0 in perspective and pre-delay fields: the middle of the range.
int CentreOf(double minimum, double maximum)
{
    return VipRangeCentre(minimum, maximum);
}

} // namespace

// The child controls report through the three ON_MESSAGE entries, with their id in wParam. Clicks
// and slider moves carry the new state in lParam; for a committed text the handler reads the field
// itself.
BEGIN_MESSAGE_MAP(CMicControlsGroup, CVipPanel)
ON_MESSAGE(UWM_CONTROL_CLICKED, OnControlClicked)
ON_MESSAGE(UWM_VALUE_CHANGED, OnValueChanged)
ON_MESSAGE(UWM_TEXT_COMMITTED, OnTextCommitted)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CMicControlsGroup::CMicControlsGroup(const tXS3WndStyle* style, const wchar_t* caption, int group,
                                     CVPulseUIData* model, int rowHint, uint32_t options,
                                     const Gdiplus::Font* font, int groupStyle)
    : CVipPanel(style, groupStyle, caption, font), m_captionCopy(caption != nullptr ? caption : L""),
      m_groupIndex(group), m_model(model), m_group(model != nullptr ? model->GetGroup(group) : nullptr),
      m_options(options)
{
    (void)rowHint;
    // m_font is a clone that this panel owns; for a null font it stays empty until Create fills
    // it.
    if (font != nullptr)
        m_font.reset(font->Clone());
    // Paired with the Release in the destructor. Draw takes the bracket from this shared set.
    g_lines.Acquire();
}

CMicControlsGroup::~CMicControlsGroup()
{
    g_lines.Release();
    // The labels in m_rowLabels and m_bothLabel are not deleted here: they sit in the adornment
    // lists of the mute and mid/side buttons, and the panel's own pointers serve only to reach
    // them later.
    delete m_midSide;
    delete m_sumToMono;
    delete m_modelPair;
    for (CTextButtonControl* button : m_mutes)
        delete button;
    for (CTextButtonControl* button : m_ons)
        delete button;
    for (tValuePair& pair : m_pairs) {
        delete pair.slider;
        delete pair.field;
    }
}

BOOL CMicControlsGroup::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    // Stored first because BuildControls, called further down, derives the model pair's id from it
    // as m_ownId + 1.
    m_ownId = int(id);
    if (!CGroupControl::Create(rect, parent, id, owner, drawNow))
        return FALSE;
    if (m_font == nullptr)
        m_font = std::make_unique<Gdiplus::Font>(toolkit::UsableFace(L"Arial"), 8.0f, Gdiplus::FontStyleBold,
                                                 Gdiplus::UnitPixel);
    // The children are created without drawing. RenderAll then paints the finished panel in one
    // go, provided drawing was asked for and the owner has the panel in view.
    BuildControls();
    if (drawNow && m_owner != nullptr && m_owner->IsWindowInView(this))
        RenderAll();
    return TRUE;
}

// Ids 2 to 7 cover the mute and on switches as one run, which relies on kGpOn following kGpMute by
// 3. Slider and field ids lead to the same twelve parameters: 12 and 24 both give kGpLevel + 4,
// the perspective of row 1.
int CMicControlsGroup::ControlToParam(int id)
{
    if (id == kMidSideId)
        return kGpMidSide;
    if (id == kSumToMonoId)
        return kGpSumToMono;
    if (id >= kFirstMuteId && id < kFirstSliderId)
        return kGpMute + (id - kFirstMuteId);
    if (id >= kFirstSliderId && id < kFirstFieldId)
        return kGpLevel + (id - kFirstSliderId);
    if (id >= kFirstFieldId && id < kFirstFieldId + 12)
        return kGpLevel + (id - kFirstFieldId);
    return -1;
}

// Undoes ControlToParam for sliders by a fixed distance of 4, so kGpLevel has to be 12 for it to
// land on kFirstSliderId, 8. Fields have no mapping of their own and are reached through the
// slider of their pair.
int CMicControlsGroup::ParamToSlider(int parameter)
{
    return parameter >= kGpMute && parameter < kGpWetDryPercent ? parameter - 4 : -1;
}

// Null for a row without a switch: with kNoSwitches, for rows 1 and 2 of a single-row group, or
// before the controls are built.
CTextButtonControl* CMicControlsGroup::GetMute(int row) const
{
    return row >= 0 && size_t(row) < m_mutes.size() ? m_mutes[size_t(row)] : nullptr;
}

CTextButtonControl* CMicControlsGroup::GetOn(int row) const
{
    return row >= 0 && size_t(row) < m_ons.size() ? m_ons[size_t(row)] : nullptr;
}

// Labels start at the first microphone row, so row 2 is found at index 1 and row 0 has none.
CLabelAdornment* CMicControlsGroup::GetRowLabel(int row) const
{
    return row >= 1 && size_t(row - 1) < m_rowLabels.size() ? m_rowLabels[size_t(row - 1)] : nullptr;
}

// Searches by window id instead of computing an index, since a single-row group has only the
// sliders 8, 11, 14 and 17. The result points into m_pairs and holds until that vector changes,
// which happens in BuildControls.
const CMicControlsGroup::tValuePair* CMicControlsGroup::PairOfSlider(int sliderId) const
{
    for (const tValuePair& pair : m_pairs) {
        if (pair.slider != nullptr && pair.slider->GetDlgCtrlID() == sliderId)
            return &pair;
    }
    return nullptr;
}

// The row has to lie between 0 and RowCount() - 1. The ids run on from column to column, so row 3
// of column 0 would be id 11, which is row 0 of column 1.
CSliderControl* CMicControlsGroup::GetSlider(int column, int row) const
{
    const tValuePair* pair =
        column >= 0 && column < kColumns ? PairOfSlider(kColumnTable[column].firstSlider + row) : nullptr;
    return pair != nullptr ? pair->slider : nullptr;
}

CEditTextControl* CMicControlsGroup::GetField(int column, int row) const
{
    const tValuePair* pair =
        column >= 0 && column < kColumns ? PairOfSlider(kColumnTable[column].firstSlider + row) : nullptr;
    return pair != nullptr ? pair->field : nullptr;
}

bool CMicControlsGroup::DrawsGroupLines() const
{
    return RowCount() == 3 && m_bothPresent;
}

// The master group counts as present without asking the model, so its switches get their captions.
bool CMicControlsGroup::HasMic(int side)
{
    if (m_groupIndex == kMicGroupMaster)
        return true;
    return m_model != nullptr && m_model->HasGroupMic(m_groupIndex, side);
}

void CMicControlsGroup::Range(int parameter, double* minimum, double* maximum) const
{
    VipModelRange(m_group, parameter, minimum, maximum);
}

int CMicControlsGroup::Value(int parameter) const
{
    return VipModelInt(m_group, parameter);
}

bool CMicControlsGroup::Switch(int parameter) const
{
    tFXValue value;
    if (m_group != nullptr)
        m_group->GetValue(parameter, value);
    return FxByte(value) != 0;
}

// The limits sit where rounding would add a digit: 9.994 shows as 9.99, while 9.995 would become
// 10.00 and so gets one decimal, 10.0. Likewise 99.95 becomes 100.
void CMicControlsGroup::ShowPercent(CEditTextControl* field, double percent)
{
    // Three digits: 5.00, 50.0, 100.
    const int digits = percent < 9.995 ? 2 : percent < 99.95 ? 1 : 0;
    field->SetDecimal(percent, digits);
}

void CMicControlsGroup::ShowField(int parameter, int value, CEditTextControl* field)
{
    double minimum = 0;
    double maximum = 0;
    Range(parameter, &minimum, &maximum);
    // Perspective and pre-delay show the distance from the centre, so lower values appear
    // negative. Wet/dry divides by the number of steps, one more than the span: in a range of 0 to
    // 127, 64 shows as 100 * 64 / 128 = 50.0 and 127 as 99.2.
    switch (FamilyOf(parameter)) {
    case 1:
    case 3:
        field->SetNumber(value - CentreOf(minimum, maximum));
        break;
    case 2:
        ShowPercent(field, 100.0 * (value - minimum) / (maximum - minimum + 1));
        break;
    default:
        field->SetNumber(value);
        break;
    }
}

void CMicControlsGroup::ShowMasterRow(int parameter, int value, const tValuePair& pair)
{
    // A master slider runs from 0 to its family's extended ceiling, which is asked for again on
    // each call. The lower limit of 2 also keeps the division below from meeting a zero.
    const int ceiling = std::max(2, m_group != nullptr ? m_group->ExtendedCeiling(FamilyOf(parameter)) : 2);
    pair.slider->SetRange(0, ceiling, 1);
    pair.slider->SetValue(value);
    // The master of a widened family shows on the scale of its microphones.
    double minimum = 0;
    double maximum = 0;
    // Parameter + 1 is row 1 of the same family, whose range gives the scale. With a ceiling of
    // 254 and a microphone maximum of 127, a master value of 200 shows as 127 * 200 / 254 = 100.
    Range(parameter + 1, &minimum, &maximum);
    const double shown = std::clamp(std::floor(maximum * value / ceiling), minimum, maximum);
    pair.field->SetNumber(int(shown));
}

void CMicControlsGroup::BuildControls()
{
    m_font10 = std::make_unique<Gdiplus::Font>(toolkit::UsableFace(L"Arial"), 10.0f, Gdiplus::FontStyleBold,
                                               Gdiplus::UnitPixel);
    m_font8 = std::make_unique<Gdiplus::Font>(toolkit::UsableFace(L"Arial"), 8.0f, Gdiplus::FontStyleBold,
                                              Gdiplus::UnitPixel);
    // Without a model or a group the panel stays empty. The look-ups then return null, and the
    // input handlers test m_group before they store.
    if (m_group == nullptr || m_model == nullptr)
        return;
    CXS3BaseWnd* owner = m_owner != nullptr ? m_owner : this;
    // Makes a switch as tall as its picture but at least 14 pixels. m_lit can be set directly
    // because nothing has been drawn yet.
    auto textButton = [&](int imageStyle, int width, const wchar_t* caption, int x, int y, UINT id,
                          bool lit) {
        auto* button = new CTextButtonControl(&kVipControlStyle, imageStyle, width, CButtonControl::kToggle,
                                              caption, m_font8.get());
        int w = 0;
        int h = 0;
        button->GetImageSize(&w, &h);
        const RECT rect{x, y, x + width, y + std::max(h, 14)};
        button->Create(&rect, this, id, owner, false);
        button->m_lit = lit;
        return button;
    };
    auto leftLabel = [&](const std::wstring& text) {
        // Left of the switch, 2 pixels off, its middle on the switch's middle.
        return new CLabelAdornment(text.c_str(), Gdiplus::PointF(0.0f, 0.0f),
                                   CLabelAdornment::kAnchorCentreY | CLabelAdornment::kOutside,
                                   Gdiplus::StringAlignmentFar, Gdiplus::Color(kVipLabelColour),
                                   m_font8.get());
    };

    // Decided once, and with it which switch is built: mid/side for a full pair, sum to mono for a
    // pair group that lacks a microphone. The centre is ruled out here and so gets the sum switch;
    // the master group lies beyond the limits of both conditions below and gets neither.
    m_bothPresent = m_groupIndex != kMicGroupCenter && HasMic(0) && HasMic(1);
    if (m_groupIndex <= kMicGroupSurround && m_bothPresent) {
        m_midSide = textButton(4, 44, L"MSDEC", 30, kRowTop, kMidSideId, Switch(kGpMidSide));
        m_bothLabel = leftLabel(L"Both");
        m_midSide->m_underAdornments.push_back(m_bothLabel);
    }
    if (m_groupIndex <= kMicGroupCenter && !m_bothPresent)
        m_sumToMono = textButton(4, 64, L"Sum To Mono", 10, kRowTop, kSumToMonoId, Switch(kGpSumToMono));
    if ((m_options & kGroupName) != 0) {
        std::wstring name = m_groupIndex == kMicGroupMaster ? L"MASTER MIC GROUP"
                                                            : m_model->GetMicGroupNameWide(m_groupIndex, 1);
        if (name.empty())
            name = L"Mic Group";
        m_overAdornments.push_back(new CLabelAdornment(name.c_str(), Gdiplus::PointF(76.0f, 1.0f), 0,
                                                       Gdiplus::StringAlignmentCenter,
                                                       Gdiplus::Color(kTitleColour), m_font10.get()));
    }

    const int rows = RowCount();
    double lowWetDry = 0;
    double highWetDry = 0;
    Range(kGpWetDry, &lowWetDry, &highWetDry);
    // x is the column's left edge and bottom the lowest edge so far. With switches, the first
    // column moves x to 80 + 34 + 22 = 136; its slider and field end at 136 + 60 + 25 = 221, and
    // the next column starts at 225.
    int x = 8;
    int bottom = 0;
    for (int c = 0; c < kColumns; ++c) {
        const tColumn& column = kColumnTable[c];
        int y = kRowTop;
        int right = x;
        for (int r = 0; r < rows; ++r) {
            // An absent microphone still gets its row, with blank captions and the label
            // "Disabled", so that positions in m_mutes and m_ons keep matching the row numbers.
            const bool present = HasMic(SideOfRow(r));
            if (c == 0 && (m_options & kNoSwitches) == 0) {
                CTextButtonControl* mute = textButton(5, 34, present ? L"MUTE" : L"", kMuteLeft, y,
                                                      UINT(kFirstMuteId + r), Switch(kGpMute + r));
                m_mutes.push_back(mute);
                if (r > 0) {
                    std::wstring label = L"Disabled";
                    if (present)
                        label = (m_options & kLeftRightLabels) != 0
                                    ? (r == 1 ? L"Left" : L"Right")
                                    : m_model->GetGroupMicLabel(m_groupIndex, SideOfRow(r), 1);
                    CLabelAdornment* adornment = leftLabel(label);
                    // A long microphone name is cut short of the panel's edge, or of the
                    // bracket's arms when the lines are drawn.
                    const int labelLeft = DrawsGroupLines() ? kLinesRight + 2 : kPanelInside;
                    // That is 80 - 2 - 42 = 36 pixels beside the bracket and 80 - 2 - 4 = 74
                    // without it.
                    adornment->SetMaxWidth(kMuteLeft - 2 - labelLeft);
                    mute->m_underAdornments.push_back(adornment);
                    m_rowLabels.push_back(adornment);
                }
                // The on switch sits on the mute switch's row, against its right edge.
                CTextButtonControl* on = textButton(5, 22, present ? L"On" : L"", kMuteLeft + 34, y,
                                                    UINT(kFirstOnId + r), Switch(kGpOn + r));
                m_ons.push_back(on);
                x = kMuteLeft + 34 + 22;
                RECT muteRect{};
                mute->GetWindowRect(&muteRect);
                bottom = std::max(bottom, y + int(muteRect.bottom - muteRect.top));
            }
            const int parameter = column.parameter + r;
            auto* slider = new CSliderControl(&kVipControlStyle, 0, kSliderWidth,
                                              parameter == kGpPreDelay ? 11u : 10u, false);
            auto* field =
                new CEditTextControl(&kVipControlStyle, column.fieldWidth, L"0", m_font8.get(), 2, 0);
            int fieldWidth = 0;
            int fieldHeight = 0;
            field->GetImageSize(&fieldWidth, &fieldHeight);
            fieldHeight = std::max(fieldHeight, 14);
            int sliderWidth = 0;
            int sliderHeight = 0;
            slider->GetImageSize(&sliderWidth, &sliderHeight);
            sliderHeight = std::max(sliderHeight, 8);
            double minimum = 0;
            double maximum = 0;
            Range(parameter, &minimum, &maximum);
            slider->SetRange(minimum, maximum, 1);
            // The slider is centred on the field's height: 8 pixels beside 14 start 3 pixels
            // lower.
            const RECT sliderRect{x, y + (fieldHeight - sliderHeight) / 2, x + kSliderWidth,
                                  y + (fieldHeight - sliderHeight) / 2 + sliderHeight};
            slider->Create(&sliderRect, this, UINT(column.firstSlider + r), owner, false);
            const RECT fieldRect{x + kSliderWidth, y, x + kSliderWidth + column.fieldWidth, y + fieldHeight};
            field->Create(&fieldRect, this, UINT(column.firstField + r), owner, false);
            m_pairs.push_back({slider, field});
            // This reference is good only until the next push_back, which may move the elements.
            const tValuePair& pair = m_pairs.back();
            const int value = Value(parameter);
            // Places the slider's reference mark: 0 for level, the model's default percentage for
            // wet/dry, the middle for the other two. The added half puts the middle of an even
            // number of values on a whole step, 63.5 + 0.5 = 64 for 0 to 127.
            switch (c) {
            case 0:
                slider->SetReferenceValue(0);
                break;
            case 1:
                slider->SetReferenceValue(minimum + (maximum - minimum) / 2 + 0.5);
                break;
            case 2:
                slider->SetReferenceValue(minimum +
                                          (maximum - minimum) * m_model->GetDefaultWetDry() / 100.0);
                break;
            default:
                slider->SetReferenceValue((minimum + maximum) / 2 + 0.5);
                break;
            }
            // ShowMasterRow sets both controls of row 0. ShowField then rewrites the number in the
            // other columns, so the master level alone keeps the scaled one.
            if (r == 0)
                ShowMasterRow(parameter, value, pair);
            else
                slider->SetValue(value);
            if (r != 0 || c != 0)
                ShowField(parameter, value, field);
            right = x + kSliderWidth + column.fieldWidth;
            bottom = std::max(bottom, y + fieldHeight);
            y += fieldHeight + 4;
        }
        m_overAdornments.push_back(new CLabelAdornment(
            column.title, Gdiplus::PointF(float(x) + float(kSliderWidth + column.fieldWidth) / 2.0f, 1.0f), 0,
            Gdiplus::StringAlignmentCenter, Gdiplus::Color(kTitleColour), m_font8.get()));
        x = right + 4;
    }
    if ((m_options & kModelPanels) != 0 && m_groupIndex != kMicGroupMaster) {
        RECT client{};
        GetClientRect(&client);
        m_modelPair = new CMicModelPair(&kVipControlStyle, m_model, m_groupIndex, m_font10.get(), true);
        // Below the rows: the switches of the last row are taller than its fields.
        const RECT rect{4, std::max(75, bottom + 1), client.right - 4, client.bottom - 4};
        m_modelPair->Create(&rect, this, UINT(m_ownId + 1), owner, false);
    }
}

// Hides or shows a row in place; the other rows don't move up. Controls the row lacks are skipped,
// so this also works in a panel built without switches.
void CMicControlsGroup::ShowRow(int row, bool shown)
{
    auto show = [shown](CXS3BaseWnd* wnd) {
        if (wnd != nullptr && wnd->m_hWnd != nullptr)
            wnd->ShowWindow(shown ? SW_SHOW : SW_HIDE);
    };
    show(GetMute(row));
    show(GetOn(row));
    if (CLabelAdornment* label = GetRowLabel(row))
        label->SetVisible(shown);
    for (int c = 0; c < kColumns; ++c) {
        show(GetSlider(c, row));
        show(GetField(c, row));
    }
    if (CTextButtonControl* mute = GetMute(row))
        mute->m_visible = shown;
    if (CTextButtonControl* on = GetOn(row))
        on->m_visible = shown;
}

// Follows microphones that come or go after the build. In a pair group each microphone row depends
// on its own side and the master row on both, so a lone microphone leaves just its own row.
// Nothing is rebuilt: whichever of the mid/side and sum-to-mono switches exists is shown or
// hidden.
void CMicControlsGroup::RefreshMics()
{
    if (m_model == nullptr)
        return;
    for (int r = 1; r < RowCount(); ++r) {
        // The label text may come from a temporary string, which lives until the SetText call is
        // over.
        if (CLabelAdornment* label = GetRowLabel(r))
            label->SetText(HasMic(SideOfRow(r))
                               ? m_model->GetGroupMicLabel(m_groupIndex, SideOfRow(r), 1).c_str()
                               : L"Disabled");
    }
    if (m_groupIndex == kMicGroupCenter) {
        ShowRow(0, HasMic(0));
        if (m_sumToMono != nullptr) {
            m_sumToMono->ShowWindow(SW_SHOW);
            m_sumToMono->m_lit = Switch(kGpSumToMono);
        }
    } else if (m_groupIndex < kMicGroupCenter) {
        const bool both = HasMic(0) && HasMic(1);
        ShowRow(1, HasMic(0));
        ShowRow(2, HasMic(1));
        if (m_midSide != nullptr) {
            m_midSide->ShowWindow(both ? SW_SHOW : SW_HIDE);
            if (m_bothLabel != nullptr)
                m_bothLabel->SetVisible(both);
            m_midSide->m_lit = both && Switch(kGpMidSide);
        } else if (m_sumToMono != nullptr) {
            m_sumToMono->ShowWindow(both ? SW_HIDE : SW_SHOW);
            m_sumToMono->m_lit = !both && Switch(kGpSumToMono);
        }
        ShowRow(0, both);
    }
    RenderShownControls();
}

// A switch this panel was built without is passed over, so OnParamChanged need not check which
// ones exist.
void CMicControlsGroup::SetLit(CTextButtonControl* button, bool lit, bool redraw)
{
    if (button == nullptr)
        return;
    button->m_lit = lit;
    if (redraw && button->m_hWnd != nullptr)
        button->Redraw(true);
}

// The tests are half-open ranges over the parameter numbers, so they depend on the order of those
// numbers. Model, pattern and filter changes are handed on to the model pair; the rest is shown
// here.
void CMicControlsGroup::OnParamChanged(int parameter, const tFXValue& value, bool redraw)
{
    if (parameter >= kGpOriginalModel && parameter < kGpSumToMono) {
        if (m_modelPair != nullptr)
            m_modelPair->OnGroupParamChanged(parameter, value, redraw);
    } else if (parameter == 1) {
        // The value isn't used: RefreshMics asks the model which microphones are there now.
        RefreshMics();
    } else if (parameter == kGpMidSide) {
        SetLit(m_midSide, FxByte(value) != 0, true);
    } else if (parameter >= kGpMute && parameter < kGpMute + 3) {
        SetLit(GetMute(parameter - kGpMute), FxByte(value) != 0, true);
    } else if (parameter >= kGpOn && parameter < kGpOn + 3) {
        SetLit(GetOn(parameter - kGpOn), FxByte(value) != 0, true);
    } else if (parameter >= kGpLevel && parameter < kGpWetDryPercent) {
        const tValuePair* pair = PairOfSlider(ParamToSlider(parameter));
        if (pair == nullptr)
            return;
        // The remainder is the row: kGpLevel + 6 leaves 0, the wet/dry master, and kGpLevel + 8
        // leaves 2, the right microphone.
        if ((parameter - kGpLevel) % 3 == 0) {
            ShowMasterRow(parameter, FxInt(value), *pair);
            if (parameter != kGpLevel)
                ShowField(parameter, FxInt(value), pair->field);
        } else {
            double minimum = 0;
            double maximum = 0;
            Range(parameter, &minimum, &maximum);
            // Only the display is limited to the range; the value in the group stays as it is.
            const int v = int(std::clamp(double(FxInt(value)), minimum, maximum));
            ShowField(parameter, v, pair->field);
            pair->slider->SetValue(v);
        }
        if (redraw) {
            pair->slider->Redraw(true);
            pair->field->Redraw(true);
        }
    } else if (parameter >= kGpWetDryPercent && parameter < kGpOriginalModel) {
        CSliderControl* slider = GetSlider(2, parameter - kGpWetDryPercent);
        if (slider == nullptr)
            return;
        double minimum = 0;
        double maximum = 0;
        Range(kGpWetDry, &minimum, &maximum);
        // A percentage moves the slider's mark, not its value: 25 in a range of 0 to 127 puts the
        // mark at 31.75.
        slider->SetReferenceValue(minimum + (maximum - minimum) * FxInt(value) / 100.0);
        if (redraw)
            slider->Redraw(true);
    } else if (parameter == kGpSumToMono) {
        SetLit(m_sumToMono, FxByte(value) != 0, true);
    }
}

// --- Input

LRESULT CMicControlsGroup::OnControlClicked(WPARAM wParam, LPARAM lParam)
{
    const int id = int(wParam);
    // Takes the switch ids 0 to 7. An lParam of 0x10000 or more stores 1, anything lower 0.
    if (id >= kMidSideId && id < kFirstSliderId && m_group != nullptr)
        m_group->SetValue(ControlToParam(id), tFXValue::Byte(lParam >= 0x10000 ? 1 : 0), kFxMark);
    return 0;
}

LRESULT CMicControlsGroup::OnValueChanged(WPARAM wParam, LPARAM lParam)
{
    const int id = int(wParam);
    const tValuePair* pair = PairOfSlider(id);
    // The pair has to be known before its slider can be asked whether it is being dragged.
    if (id < kFirstSliderId || id >= kFirstFieldId || pair == nullptr || m_group == nullptr)
        return 0;
    // While the slider is dragged the values are intermediate: the engine is told
    // without its update.
    const uint32_t flags = pair->slider->IsTracking() ? kFxMark | kFxNoUpdate : kFxMark;
    m_group->SetValue(ControlToParam(id), tFXValue::Int(int32_t(lParam)), flags);
    return 0;
}

LRESULT CMicControlsGroup::OnTextCommitted(WPARAM wParam, LPARAM lParam)
{
    const int id = int(wParam);
    if (id < kFirstFieldId || id >= kFirstFieldId + 12 || m_group == nullptr)
        return 0;
    const int parameter = ControlToParam(id);
    // The text is read through the slider's pair: field 26 gives kGpLevel + 6, that gives slider
    // 14, and its pair holds the field.
    const tValuePair* pair = PairOfSlider(ParamToSlider(parameter));
    if (pair == nullptr)
        return 0;
    const int typed = pair->field->GetInt();
    const double typedFloat = pair->field->GetFloat();
    double minimum = 0;
    double maximum = 0;
    Range(parameter, &minimum, &maximum);
    double v = 0;
    // Turns the shown number back into a stored value, the reverse of ShowField. In a range of 0
    // to 127, 50 percent gives 128 * 50 / 100 = 64, and 100 percent gives 128, which is cut to
    // 127.
    switch (FamilyOf(parameter)) {
    case 0:
        v = std::clamp(typedFloat, minimum, maximum);
        break;
    case 2:
        v = std::clamp(minimum + (maximum - minimum + 1) * typedFloat / 100.0, minimum, maximum);
        break;
    default:
        v = std::clamp(double(typed) + CentreOf(minimum, maximum), minimum, maximum);
        break;
    }
    // The conversion drops the fraction: 33.3 percent of 128 steps is 42.6, stored as 42, which
    // ShowField shows as 32.8.
    m_group->SetValue(parameter, tFXValue::Int(int32_t(v)), kFxMark);
    return 0;
}

void CMicControlsGroup::OnControlRightClick(int controlId, POINT at)
{
    // The group is told the parameter, not the control, so a slider and its field lead to the same
    // one: ids 9 and 21 both give kGpLevel + 1.
    if (m_group != nullptr)
        m_group->OnControlRightClick(ControlToParam(controlId), at.x, at.y);
}

void CMicControlsGroup::OnLButtonDown(UINT flags, CPoint point)
{
    // This class's map entry takes the message, so the press reaches the group control only by
    // being passed on.
    CGroupControl::OnLButtonDown(flags, point.x, point.y);
}

// --- Drawing

void CMicControlsGroup::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    // The base draws first so that the bracket lies on top. If its picture isn't available, the
    // panel is drawn without it.
    CGroupControl::Draw(graphics, clip);
    CBitmapResLoader* lines = g_lines.Get(0);
    if (DrawsGroupLines() && lines != nullptr)
        graphics->DrawImage(lines->GetImage(), kLinesLeft, kLinesTop, PictureWidth(lines),
                            PictureHeight(lines));
}
