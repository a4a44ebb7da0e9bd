/*
 * Shows and edits the microphone model, pattern and filter on the original and the replacement
 * side of a group. CMicModelPair places two CMicModelGroup panels side by side and sends each the
 * parameter changes in its own range. A panel works on three consecutive parameters from
 * ModelParam(): model, pattern, filter. A press on a button opens a menu, the choice is stored in
 * the group's data, and the button is then set again from what the model reports. Pictures for
 * codes 0 to 4 come from a set shared by the panels, while a model's own picture is loaded and
 * held by the panel that shows it.
 */
#include "fx/convolution/editor/MicModelPanels.h"

#include <algorithm>

#include "fx/convolution/model/MicGroupData.h"
#include "fx/convolution/model/VPulseText.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "ui/toolkit/Adornments.h"
#include "ui/toolkit/BitmapResLoader.h"
#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/Fonts.h"

namespace {

constexpr int kTop = 24;
constexpr int kMargin = 8;
constexpr int kPictureButtonWidth = 32;
constexpr int kPictureButtonStyle = 20;

// The pictures of the table rows, patterns first, shared by every live panel.
std::vector<std::wstring> TablePictureNames();
// The names are collected during static initialisation, although the tables are defined further
// down. This works as long as the tables are constant-initialised from literals; a member needing
// a constructor at run time would be read before it was set.
CVipSharedPictures g_pictures(TablePictureNames());

} // namespace

#define PNGS L"res\\pngs\\"
// A row's position has to equal its code, because TablePicture and the menus index by code without
// searching.
const CMicModelGroup::tChoiceRow CMicModelGroup::kPatterns[5] = {
    {0, L"Omni", PNGS L"PatternOMNI"},        {1, L"Wide Cardiod", PNGS L"PatternWIDECARDOID"},
    {2, L"Cardiod", PNGS L"PatternCARDOID"},  {3, L"Hyper Cardiod", PNGS L"PatternHYPERCARDOID"},
    {4, L"Figure 8", PNGS L"PatternFIGURE8"},
};
const CMicModelGroup::tChoiceRow CMicModelGroup::kFilters[5] = {
    {0, L"LowShelfBoost6dB", PNGS L"FilterLowShelfBoost6dB"},
    {1, L"LowShelfBoost3dB", PNGS L"FilterLowShelfBoost3dB"},
    {2, L"Flat", PNGS L"FilterFlat"},
    {3, L"LowShelfCut3dB", PNGS L"FilterLowShelfCut3dB"},
    {4, L"LowShelfCut6dB", PNGS L"FilterLowShelfCut6dB"},
};
#undef PNGS

namespace {

// Fixes the order TablePicture counts on: patterns at 0 to 4, filters at 5 to 9. A new row means
// changing the 5 here and there, and the range checks on the code.
std::vector<std::wstring> TablePictureNames()
{
    std::vector<std::wstring> names;
    names.reserve(10);
    for (const auto* table : {CMicModelGroup::kPatterns, CMicModelGroup::kFilters}) {
        for (int code = 0; code < 5; ++code)
            names.push_back(std::wstring(table[code].picture) + L".png");
    }
    return names;
}

} // namespace

// --- One side

BEGIN_MESSAGE_MAP(CMicModelGroup, CVipPanel)
ON_MESSAGE(UWM_BUTTON_STATE, OnButtonState)
ON_MESSAGE(UWM_CONTROL_CLICKED, OnControlClicked)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CMicModelGroup::CMicModelGroup(const tXS3WndStyle* style, CVPulseUIData* model, const wchar_t* caption,
                               int group, bool original, const Gdiplus::Font* font, bool singleRow)
    : CVipPanel(style, CGroupControl::kFramed, caption, font),
      m_captionCopy(caption != nullptr ? caption : L""), m_model(model), m_group(group), m_original(original),
      m_singleRow(singleRow)
{
    if (font != nullptr)
        m_font.reset(font->Clone());
    // Held for the panel's whole life, because the buttons show bitmaps from this set; the
    // destructor gives it back last.
    g_pictures.Acquire();
}

CMicModelGroup::~CMicModelGroup()
{
    // The buttons go before the pictures they show.
    delete m_modelButton;
    delete m_patternButton;
    delete m_filterButton;
    g_pictures.Release();
}

// Null for a code outside the table. Filter code 3, for example, is picture 5 + 3 = 8.
Gdiplus::Bitmap* CMicModelGroup::TablePicture(bool filter, int code)
{
    if (code < 0 || code > 4)
        return nullptr;
    CBitmapResLoader* picture = g_pictures.Get(size_t((filter ? 5 : 0) + code));
    return picture != nullptr ? picture->GetImage() : nullptr;
}

// Null until a model's own picture has been loaded. The loader is kept when the button goes back
// to a table picture, so a result doesn't mean that this picture is the one on show.
Gdiplus::Bitmap* CMicModelGroup::OwnPicture(bool filter) const
{
    const std::unique_ptr<CBitmapResLoader>& own = filter ? m_ownFilter : m_ownPattern;
    return own != nullptr ? own->GetImage() : nullptr;
}

BOOL CMicModelGroup::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    if (!CGroupControl::Create(rect, parent, id, owner, drawNow))
        return FALSE;
    if (m_font == nullptr)
        m_font = std::make_unique<Gdiplus::Font>(toolkit::UsableFace(L"Arial"), 8.0f, Gdiplus::FontStyleBold,
                                                 Gdiplus::UnitPixel);
    BuildControls();
    return TRUE;
}

// Each button is created before its Show call, since ShowModelName and SetImageByCode return at
// once when the button is null. They are told not to redraw, as the panel is still being put
// together.
void CMicModelGroup::BuildControls()
{
    m_font9 = std::make_unique<Gdiplus::Font>(toolkit::UsableFace(L"Arial"), 9.0f, Gdiplus::FontStyleBold,
                                              Gdiplus::UnitPixel);
    CXS3BaseWnd* owner = m_owner != nullptr ? m_owner : this;
    RECT client{};
    GetClientRect(&client);
    const int width = client.right;
    m_modelButton = new CPopupMenuButtonControl(&kVipControlStyle, width, L"", m_font9.get());
    int w = 0;
    int h = 0;
    m_modelButton->GetImageSize(&w, &h);
    // On a single row the model button takes about two thirds of the width and the picture buttons
    // share the rest. With a width of 200 it ends at (400 - 32) / 3 + 8 = 130.
    const int right = m_singleRow ? (2 * width - 32) / 3 + kMargin : width - kMargin;
    const RECT modelRect{kMargin, kTop, right, kTop + std::max(h, 14)};
    m_modelButton->Create(&modelRect, this, kModelId, owner, false);
    ShowModelName(false);

    // Makes a picture button with its label centred above it; the offset of -10 lifts the text
    // over the button's top edge.
    auto pictureButton = [&](const wchar_t* label, int x, int y, UINT id) {
        auto* button = new CButtonControl(&kVipControlStyle, kPictureButtonStyle, kPictureButtonWidth,
                                          CButtonControl::kPush, L"", m_font9.get());
        int bw = 0;
        int bh = 0;
        button->GetImageSize(&bw, &bh);
        const RECT rect{x, y, x + kPictureButtonWidth, y + std::max(bh, 14)};
        button->Create(&rect, this, id, owner, false);
        button->m_underAdornments.push_back(new CLabelAdornment(
            label, Gdiplus::PointF(float(kPictureButtonWidth) / 2.0f, -10.0f), 0,
            Gdiplus::StringAlignmentCenter, Gdiplus::Color(kVipLabelColour), m_font9.get()));
        return button;
    };
    // Matters only for the single row. Continuing with a width of 200, the gap is (200 - 64 - 130)
    // / 3 = 2, which puts the pattern button at 132 and the filter button at 166. In the layout
    // with two rows the picture buttons stand at the left and right margins.
    const int gap = (width - 2 * kPictureButtonWidth - right) / 3;
    const int patternX = m_singleRow ? right + gap : kMargin;
    const int rowY = m_singleRow ? kTop : 53;
    m_patternButton = pictureButton(L"Pattern", patternX, rowY, kPatternId);
    ShowPattern(false);
    const int filterX =
        m_singleRow ? patternX + kPictureButtonWidth + gap : width - kPictureButtonWidth - kMargin;
    m_filterButton = pictureButton(L"Filter", filterX, rowY, kFilterId);
    ShowFilter(false);
}

// The group is looked up on each call, not kept, so the answer always comes from the group the
// model gives at that moment.
int CMicModelGroup::Value(int parameter) const
{
    return VipModelInt(m_model != nullptr ? m_model->GetGroup(m_group) : nullptr, parameter);
}

void CMicModelGroup::ShowModelName(bool redraw)
{
    if (m_modelButton == nullptr || m_model == nullptr)
        return;
    m_modelButton->SetText(m_model->GetMicModelName(Value(ModelParam()), Replacement()).c_str());
    if (redraw && m_modelButton->m_hWnd != nullptr)
        m_modelButton->Redraw(true);
}

void CMicModelGroup::ShowPattern(bool redraw)
{
    if (m_model == nullptr)
        return;
    // 99 lies outside the table's 0 to 4, so a code that is left unset picks no table picture.
    int code = 99;
    const std::wstring path =
        m_model->GetPatternPicture(m_group, Replacement(), Value(ModelParam() + 1), &code);
    SetImageByCode(code, path, false, redraw);
}

void CMicModelGroup::ShowFilter(bool redraw)
{
    if (m_model == nullptr)
        return;
    int code = 99;
    const std::wstring path =
        m_model->GetFilterPicture(m_group, Replacement(), Value(ModelParam() + 2), &code);
    SetImageByCode(code, path, true, redraw);
}

// Codes 0 to 4 take a shared picture, the own-picture code loads the file at path, and any other
// code leaves the button as it is. A load that fails also keeps the picture shown before.
void CMicModelGroup::SetImageByCode(int code, const std::wstring& path, bool filter, bool redraw)
{
    CButtonControl* button = filter ? m_filterButton : m_patternButton;
    if (button == nullptr)
        return;
    if (code >= 0 && code <= 4) {
        button->SetImage(TablePicture(filter, code), false);
    } else if (code == (filter ? kOwnFilterPicture : kOwnPatternPicture)) {
        // The model's own picture takes the place of the one shown before, which goes.
        auto own = std::make_unique<CBitmapResLoader>();
        if (!own->LoadFromModule(path.c_str(), L"PNG", true) || own->GetImage() == nullptr)
            return;
        // The button gets the new bitmap before the move destroys the old loader; in the other
        // order it would still be showing a bitmap that was already gone.
        button->SetImage(own->GetImage(), false);
        (filter ? m_ownFilter : m_ownPattern) = std::move(own);
    } else {
        return;
    }
    if (redraw && button->m_hWnd != nullptr)
        button->Redraw(true);
}

// The value isn't used: the displays read the group again, so it has to hold the new value before
// this is called. A new model refreshes all three displays, a new pattern or filter just its own;
// other parameters are ignored.
void CMicModelGroup::OnParamChanged(int parameter, const tFXValue& value, bool redraw)
{
    const int offset = parameter - ModelParam();
    if (offset == 0) {
        ShowModelName(redraw);
        ShowPattern(redraw);
        ShowFilter(redraw);
    } else if (offset == 1) {
        ShowPattern(redraw);
    } else if (offset == 2) {
        ShowFilter(redraw);
    }
}

// The menu opens at the button's top right corner, converted from screen coordinates to this
// panel's.
POINT CMicModelGroup::MenuPoint(const CButtonControl* button) const
{
    RECT rect{};
    ::GetWindowRect(button->m_hWnd, &rect);
    POINT at{rect.right, rect.top};
    ::ScreenToClient(m_hWnd, &at);
    return at;
}

LRESULT CMicModelGroup::OnButtonState(WPARAM wParam, LPARAM lParam)
{
    // At the start of a press on one of the three buttons.
    if ((lParam & 0xFFFF) != 0 || wParam > WPARAM(kFilterId) || m_model == nullptr)
        return 0;
    if (wParam == WPARAM(kModelId))
        ChooseModel();
    else
        ChoosePatternOrFilter(wParam == WPARAM(kFilterId));
    // The menu may have taken this panel away, so no member may be touched from here on.
    return 2;
}

void CMicModelGroup::ChooseModel()
{
    // Runs the menu with the current model marked by its index and stores the choice. Tracking
    // returns the position counted from 1, so the third entry comes back as 3 and is stored as 2;
    // 0 or less stores nothing.
    CMicGroupData* group = m_model->GetGroup(m_group);
    std::vector<std::string> items;
    const int count = m_model->GetMicModelCount(Replacement());
    items.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        items.push_back(m_model->GetMicModelName(i, Replacement()));
    // Copied before the menu runs, because m_hWnd can't be read afterwards if the panel was
    // destroyed meanwhile.
    const HWND self = m_hWnd;
    const int chosen = TrackChoiceMenu(items, Value(ModelParam()), MenuPoint(m_modelButton));
    // As a group control does after a message that may take it away.
    if (!toolkit::IsStillAttached(self, this))
        return;
    if (chosen > 0 && group != nullptr)
        group->SetValue(ModelParam(), tFXValue::Int(chosen - 1), kFxMark);
    ShowModelName(true);
}

// The parameter holds the position in the list this microphone offers, not the code. If that list
// had codes 2 and 4, the menu would show "Cardiod" and "Figure 8", and picking the second would
// store 1.
void CMicModelGroup::ChoosePatternOrFilter(bool filter)
{
    CMicGroupData* group = m_model->GetGroup(m_group);
    const int parameter = ModelParam() + (filter ? 2 : 1);
    const int count = filter ? m_model->GetFilterCount(m_group, Replacement())
                             : m_model->GetPatternCount(m_group, Replacement());
    const tChoiceRow* table = filter ? kFilters : kPatterns;
    std::vector<std::string> items;
    items.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        int code = 99;
        std::string text = filter ? m_model->GetFilterName(m_group, Replacement(), i, &code)
                                  : m_model->GetPatternName(m_group, Replacement(), i, &code);
        // The table's names are the ones the menus show.
        if (code >= 0 && code <= 4)
            text = NarrowText(table[code].name);
        items.push_back(text);
    }
    const HWND self = m_hWnd;
    const int chosen =
        TrackChoiceMenu(items, Value(parameter), MenuPoint(filter ? m_filterButton : m_patternButton));
    if (!toolkit::IsStillAttached(self, this))
        return;
    if (chosen > 0 && group != nullptr)
        group->SetValue(parameter, tFXValue::Int(chosen - 1), 0);
    if (filter)
        ShowFilter(true);
    else
        ShowPattern(true);
}

void CMicModelGroup::OnLButtonDown(UINT flags, CPoint point)
{
    // Passed straight to CXS3BaseWnd, so the press handling of the panel classes in between
    // doesn't run.
    CXS3BaseWnd::OnLButtonDown(flags, point);
}

// --- The pair

BEGIN_MESSAGE_MAP(CMicModelPair, CXS3BaseWnd)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CMicModelPair::CMicModelPair(const tXS3WndStyle* style, CVPulseUIData* model, int group,
                             const Gdiplus::Font* font, bool singleRow)
    : CXS3BaseWnd(style), m_model(model), m_group(group), m_singleRow(singleRow)
{
    if (font != nullptr)
        m_font.reset(font->Clone());
}

CMicModelPair::~CMicModelPair()
{
    // Both are null if Create failed or never ran, and deleting null does nothing.
    delete m_original;
    delete m_replacement;
}

BOOL CMicModelPair::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    if (!CreateControl(TEXT("CMicModelPair"), rect, parent, id, owner, drawNow))
        return FALSE;
    if (m_font == nullptr)
        m_font = std::make_unique<Gdiplus::Font>(toolkit::UsableFace(L"Arial"), 8.0f, Gdiplus::FontStyleBold,
                                                 Gdiplus::UnitPixel);
    RECT client{};
    GetClientRect(&client);
    const int width = client.right;
    const int height = client.bottom;
    // A local font will do for the panels' m_font, since the CMicModelGroup constructor clones it.
    const Gdiplus::Font font10(toolkit::UsableFace(L"Arial"), 10.0f, Gdiplus::FontStyleBold,
                               Gdiplus::UnitPixel);
    CXS3BaseWnd* panelOwner = owner != nullptr ? owner : this;
    m_original =
        new CMicModelGroup(&kVipControlStyle, m_model, L"ORIGINAL MIC", m_group, true, &font10, m_singleRow);
    // The halves leave 4 pixels between them: with a width of 400 the left one ends at 198 and the
    // right one starts at 202.
    const RECT left{0, 0, width / 2 - 2, height};
    m_original->Create(&left, this, kOriginalId, panelOwner, false);
    m_replacement = new CMicModelGroup(&kVipControlStyle, m_model, L"REPLACEMENT MIC", m_group, false,
                                       &font10, m_singleRow);
    const RECT right{width / 2 + 2, 0, width, height};
    m_replacement->Create(&right, this, kReplacementId, panelOwner, false);
    return TRUE;
}

// Splits the parameters at kGpReplacementModel: those below it, down to kGpOriginalModel, go to
// the left panel, the rest below kGpSumToMono to the right one. Others are dropped, as is
// everything before Create has made the panels.
void CMicModelPair::OnGroupParamChanged(int parameter, const tFXValue& value, bool redraw)
{
    if (parameter >= kGpOriginalModel && parameter < kGpReplacementModel && m_original != nullptr)
        m_original->OnParamChanged(parameter, value, redraw);
    else if (parameter >= kGpReplacementModel && parameter < kGpSumToMono && m_replacement != nullptr)
        m_replacement->OnParamChanged(parameter, value, redraw);
}

void CMicModelPair::OnLButtonDown(UINT flags, CPoint point)
{
    CXS3BaseWnd::OnLButtonDown(flags, point);
}
