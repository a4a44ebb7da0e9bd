/*
 * Draws the room panel and turns clicks on its placement and microphone buttons into model
 * changes. Create builds the buttons from the model. Click sorts the control messages by id, and
 * OnParamChanged brings changes of the model back to the buttons. Colours stand for slots:
 * ShowSlot turns a slot number into a picture and a lit state, with -1 for none. Single mode uses
 * one current placement, while multi mode lets marked microphones listen to different placements
 * until FinishMultiSelection gathers them on the current one again. The multi mode flag lives in
 * the model, but the marks waiting for a placement are kept only here, in m_selection.
 */
#include "fx/convolution/editor/PlacementGroup.h"

#include <algorithm>
#include <cmath>

#include "fx/convolution/editor/VipWnd.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "ui/toolkit/BitmapResLoader.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/Fonts.h"

namespace {

// The text buttons and the title stand in one column of heights 26 pixels apart: HELP at 165, GRID
// at 191, MULTI at 217 and the title at 243. Moving one means checking its neighbours and
// ProductPictureArea, which ends where the topmost shown button begins.
constexpr int kFrameTop = 17;
constexpr int kFrameLeft = 16;
constexpr int kTitleTop = 243;
constexpr int kTitleTopNoContent = 17;
constexpr int kMultiTop = 217;
constexpr int kGridTop = 191;
constexpr int kHelpTop = 165;
constexpr int kTextButtonWidth = 35;
// Lower limits only: MakeRoomButton widens a button to fit its caption.
constexpr int kPlacementMinWidth = 13;
constexpr int kMicMinWidth = 18;

#define PNGS L"res\\pngs\\"
// The frame around the room, one style: left end, stretched middle, right end.
CVipSharedPictures g_frames({PNGS L"PlacementArea207B.png", PNGS L"PlacementArea207M.png",
                             PNGS L"PlacementArea207E.png"});
#undef PNGS

} // namespace

#define PNGS L"res\\pngs\\"
// Entry 0 is the unlit picture and entries 1 to 8 are the lit colours. ShowSlot picks slot + 1, so
// the order matters and both tables need the same layout. The names carry no extension because the
// type is handed to SetImageFiles separately.
const wchar_t* const CPlacementGroup::kMicImages[9] = {
    PNGS L"MicButtonOff",    PNGS L"MicButtonColorDefault", PNGS L"MicButtonColor2",
    PNGS L"MicButtonColor3", PNGS L"MicButtonColor4",       PNGS L"MicButtonColor5",
    PNGS L"MicButtonColor6", PNGS L"MicButtonColor7",       PNGS L"MicButtonColor8"};
const wchar_t* const CPlacementGroup::kPlacementImages[9] = {
    PNGS L"PlacementButtonOff",    PNGS L"PlacementButtonColorDefault", PNGS L"PlacementButtonColor2",
    PNGS L"PlacementButtonColor3", PNGS L"PlacementButtonColor4",       PNGS L"PlacementButtonColor5",
    PNGS L"PlacementButtonColor6", PNGS L"PlacementButtonColor7",       PNGS L"PlacementButtonColor8"};
#undef PNGS

BEGIN_MESSAGE_MAP(CPlacementGroup, CVipPanel)
ON_MESSAGE(UWM_CONTROL_CLICKED, OnControlClicked)
ON_MESSAGE(UWM_VALUE_CHANGED, OnValueChanged)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CPlacementGroup::CPlacementGroup(const tXS3WndStyle* style, int areaWidth, CVPulseUIData* model,
                                 uint32_t options, int frameStyle, const Gdiplus::Font* font)
    : CVipPanel(style, CGroupControl::kFramed, L"PLACEMENT SELECTION", font), m_model(model),
      m_options(options), m_areaWidth(areaWidth), m_frameStyle(frameStyle)
{
    // The frame pictures are shared at file level, so this must stay matched by the Release in the
    // destructor. It comes before the early return for a missing model, which keeps the pair
    // balanced in that case too.
    g_frames.Acquire();
    if (font != nullptr)
        m_font.reset(font->Clone());
    // Both loaders exist even without a model or pictures, because HasBackground and HasGrid use
    // them without a null check and go by the image inside.
    m_background = std::make_unique<CBitmapResLoader>();
    m_gridPicture = std::make_unique<CBitmapResLoader>();
    if (m_model == nullptr)
        return;
    tFXValue value;
    // The stored grid state is read and passed through SetGridShown, which writes the same value
    // back with flags 0.
    m_model->GetValue(vpid::kGridShown, value);
    SetGridShown(FxByte(value) != 0);
    // The room's pictures: the set's own (inside it, or a file), when it has them.
    for (auto [kind, image] : {std::pair{-3, m_background.get()}, std::pair{-2, m_gridPicture.get()}}) {
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        bool present = false;
        // The source is either a block of bytes or a name to load from. Only the present flag
        // decides whether there is anything to load; otherwise the loader stays empty and the
        // picture is left out.
        const std::wstring name = m_model->GetImageSource(kind, &data, &size, &present);
        if (present)
            LoadModelImage(*image, name, data, size);
    }
}

CPlacementGroup::~CPlacementGroup()
{
    // The controls are deleted in the body, while the font members they were created with still
    // exist; members are destroyed only after the body has run.
    g_frames.Release();
    delete m_multi;
    delete m_grid;
    delete m_help;
    delete m_title;
    for (CButtonControl* button : m_micButtons)
        delete button;
    for (CButtonControl* button : m_placementButtons)
        delete button;
}

BOOL CPlacementGroup::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    // The window has to exist first: the children are created inside it and CreateChildren reads
    // its client width for the title.
    if (!CGroupControl::Create(rect, parent, id, owner, drawNow))
        return FALSE;
    // A caption font is made only if the constructor was given none to clone.
    if (m_font == nullptr)
        m_font = std::make_unique<Gdiplus::Font>(toolkit::UsableFace(L"Arial"), 8.0f, Gdiplus::FontStyleBold,
                                                 Gdiplus::UnitPixel);
    CreateChildren(drawNow);
    if (drawNow)
        RenderAndPresent();
    return TRUE;
}

CButtonControl* CPlacementGroup::GetMicButton(int mic) const
{
    // Any number without a button gives null, including -1. OnParamChanged relies on this when a
    // switch belongs to no microphone.
    return mic >= 0 && size_t(mic) < m_micButtons.size() ? m_micButtons[size_t(mic)] : nullptr;
}

CButtonControl* CPlacementGroup::GetPlacementButton(int placement) const
{
    return placement >= 0 && size_t(placement) < m_placementButtons.size()
               ? m_placementButtons[size_t(placement)]
               : nullptr;
}

CTextButtonControl* CPlacementGroup::GetTextButton(UINT id) const
{
    return id == kMultiId ? m_multi : id == kGridId ? m_grid : id == kHelpId ? m_help : nullptr;
}

int CPlacementGroup::MicColour(int mic) const
{
    // The result -1 has two meanings: no such button, or a button that has no slot at present.
    return mic >= 0 && size_t(mic) < m_micColours.size() ? m_micColours[size_t(mic)] : -1;
}

int CPlacementGroup::PlacementColour(int placement) const
{
    return placement >= 0 && size_t(placement) < m_placementColours.size()
               ? m_placementColours[size_t(placement)]
               : -1;
}

bool CPlacementGroup::HasBackground() const
{
    // Tells whether a picture was really loaded, not merely whether the set announced one.
    return m_background->GetImage() != nullptr;
}

bool CPlacementGroup::HasGrid() const
{
    return m_gridPicture->GetImage() != nullptr;
}

RECT CPlacementGroup::ProductPictureArea() const
{
    RECT client{};
    if (m_hWnd != nullptr)
        ::GetClientRect(m_hWnd, &client);
    const bool help = m_model != nullptr && m_model->HasImpulseSetHelp();
    // The area lies to the right of the room and stops above the first text button shown: at 165
    // when the set has help, otherwise at 191, since HELP is then hidden. Without a window the
    // client width counts as 0 and the rectangle is not usable.
    return RECT{m_areaWidth + 20, kFrameTop, client.right - 4, help ? kHelpTop : kGridTop};
}

// --- Building

CButtonControl* CPlacementGroup::MakeRoomButton(const std::wstring& caption, bool mic, int minWidth, int x,
                                                int y, UINT id)
{
    auto* button = new CButtonControl(&kVipControlStyle, CButtonControl::kOwnImageStyle, minWidth,
                                      CButtonControl::kToggle, caption.c_str(), m_font8.get());
    const wchar_t* const* images = mic ? kMicImages : kPlacementImages;
    button->SetImageFiles(images[0], images[1], L"PNG");
    // As wide as its caption.
    Gdiplus::Bitmap scratch(1, 1);
    // Text can only be measured through a Graphics object, so a one-pixel bitmap serves as its
    // target; nothing is drawn on it. m_font8 must exist by now.
    Gdiplus::Graphics graphics(&scratch);
    Gdiplus::RectF box;
    graphics.MeasureString(caption.c_str(), -1, m_font8.get(), Gdiplus::PointF(0, 0), &box);
    int width = 0;
    int height = 0;
    button->GetImageSize(&width, &height);
    // The picture's own width is dropped in favour of the caption's, while its height is kept if
    // it is at least 12. A caption measured at 21.3 becomes 22 + 6 = 28 pixels wide; a very short
    // one falls back to minWidth.
    width = std::max(minWidth, int(std::ceil(box.Width)) + 6);
    height = std::max(height, 12);
    const RECT rect{x, y, x + width, y + height};
    button->Create(&rect, this, id, m_owner != nullptr ? m_owner : this, false);
    return button;
}

CTextButtonControl* CPlacementGroup::MakeTextButton(const wchar_t* caption, int y, UINT id)
{
    auto* button = new CTextButtonControl(&kVipControlStyle, 4, kTextButtonWidth, CButtonControl::kToggle,
                                          caption, m_font9.get());
    // "MULTI" is wider than the button at the font's size: it is drawn smaller, whole.
    button->m_optionBits |= CButtonControl::kFitCaption;
    int width = 0;
    int height = 0;
    button->GetImageSize(&width, &height);
    // Places the button 22 pixels past the room's width, in the column that the product picture
    // shares.
    const int x = m_areaWidth + 22;
    const RECT rect{x, y, x + kTextButtonWidth, y + std::max(height, 14)};
    button->Create(&rect, this, id, m_owner != nullptr ? m_owner : this, false);
    return button;
}

std::wstring CPlacementGroup::TitleText()
{
    if (m_model == nullptr)
        return std::wstring();
    // Tested before any name is asked for, so an empty set shows this text in both title modes.
    if (m_model->GetPlacementCount() == 0)
        return L"No Placements Available";
    // Mode 0 shows the current placement's name, any other mode the name of the whole set. Names
    // longer than kMaxCaption are cut.
    std::wstring text =
        m_titleMode != 0 ? m_model->GetPlacementSetName() : m_model->GetCurrentPlacementName();
    if (text.size() > kMaxCaption)
        text.resize(kMaxCaption);
    return text;
}

void CPlacementGroup::CreateChildren(bool redraw)
{
    // The fonts come first because the helpers below pass them on as plain pointers, and
    // MakeRoomButton also measures with m_font8.
    m_font10 = std::make_unique<Gdiplus::Font>(toolkit::UsableFace(L"Arial"), 10.0f, Gdiplus::FontStyleBold,
                                               Gdiplus::UnitPixel);
    m_font9 = std::make_unique<Gdiplus::Font>(toolkit::UsableFace(L"Arial"), 9.0f, Gdiplus::FontStyleBold,
                                              Gdiplus::UnitPixel);
    m_font8 = std::make_unique<Gdiplus::Font>(toolkit::UsableFace(L"Arial"), 8.0f, Gdiplus::FontStyleBold,
                                              Gdiplus::UnitPixel);
    if (m_model == nullptr)
        return;
    CXS3BaseWnd* owner = m_owner != nullptr ? m_owner : this;
    RECT client{};
    GetClientRect(&client);
    if ((m_options & kProductPicture) == 0) {
        const std::wstring text = TitleText();
        m_title = new CStaticTextControl(&kVipControlStyle, client.right, text.c_str(), m_font10.get());
        int width = 0;
        int height = 0;
        m_title->GetImageSize(&width, &height);
        const int y = (m_options & kNoContent) != 0 ? kTitleTopNoContent : kTitleTop;
        const RECT rect{16, y, 16 + m_areaWidth, y + std::max(height, 14)};
        m_title->Create(&rect, this, kTitleId, owner, redraw);
    }
    // Loading has to end on this path as well: OnParamChanged ignores placement changes for as
    // long as the model reports that it is loading.
    if ((m_options & kNoButtons) != 0) {
        m_model->SetLoading(false);
        return;
    }
    if ((m_options & kProductPicture) == 0) {
        m_multi = MakeTextButton(L"MULTI", kMultiTop, kMultiId);
        // This may still change below: a microphone found in a slot above 0 switches multi mode
        // on, and SetMultiMode then lights this button.
        m_multi->m_lit = IsMultiMode();
    }
    tFXValue value;
    m_model->GetValue(vpid::kGridShown, value);
    m_grid = MakeTextButton(L"GRID", kGridTop, kGridId);
    // A stored "shown" does not light the button when the set has no grid picture. The button is
    // then also hidden, through the window and m_visible together.
    m_grid->m_lit = HasGrid() && FxByte(value) != 0;
    m_grid->ShowWindow(HasGrid() ? SW_SHOW : SW_HIDE);
    m_grid->m_visible = HasGrid();
    const bool help = m_model->HasImpulseSetHelp();
    m_help = MakeTextButton(L"HELP", kHelpTop, kHelpId);
    m_help->m_lit = help;
    m_help->ShowWindow(help ? SW_SHOW : SW_HIDE);
    m_help->m_visible = help;

    // The control id is kFirstPlacementId plus the placement number, and the vectors are filled in
    // the same order. Click and ShowSlot both turn an id back into an index this way, so no
    // placement may be skipped here.
    const int placements = std::min(m_model->GetPlacementCount(), kMaxPlacements);
    for (int p = 0; p < placements; ++p) {
        m_model->GetValue(vpid::kSourcePosition + p, value);
        std::wstring caption = m_model->GetPlacementName(p, 0);
        if (caption.size() > kMaxCaption)
            caption.resize(kMaxCaption);
        // Positions are in room coordinates and are shifted by the room's corner. They are rounded
        // to the nearest pixel, so 10.6 gives 11; the microphone loop cuts the fraction off and
        // gets 10.
        const int x = int(std::lround(value.value.f)) + kRoomX;
        const int y = int(std::lround(value.y)) + kRoomY;
        CButtonControl* button =
            MakeRoomButton(caption, false, kPlacementMinWidth, x, y, UINT(kFirstPlacementId + p));
        m_placementButtons.push_back(button);
        // The entry must be there before ShowSlot runs, because ShowSlot records a slot only for
        // an index that already exists.
        m_placementColours.push_back(-1);
        ShowSlot(button, false, m_model->GetPlacementSlot(p));
    }
    const int mics = std::min(m_model->GetMicCount(), kMaxMics);
    for (int m = 0; m < mics; ++m) {
        m_model->GetValue(vpid::kMicPosition + m, value);
        const int x = int(value.value.f) + kRoomX;
        const int y = int(value.y) + kRoomY;
        // A microphone's control id is its number, with no offset, which ShowSlot and Click count
        // on.
        CButtonControl* button = MakeRoomButton(m_model->GetMicName(m, 0), true, kMicMinWidth, x, y, UINT(m));
        m_micButtons.push_back(button);
        m_micColours.push_back(-1);
        const int slot = m_model->GetMicSlot(m);
        // Three cases: no slot shows the button unlit; a microphone switched off in the current
        // group is taken out of its placement and shown unlit; any other shows its slot's colour,
        // even if it is off in another group. A slot above 0 means more than one placement is in
        // use, hence multi mode.
        if (slot == -1) {
            ShowSlot(button, true, -1);
        } else if (!IsMicOn(m) && m_model->IsMicInCurrentGroup(m)) {
            // Switched off in the group the editor shows: it listens to no placement.
            m_model->RemoveMicFromPlacement(m, m_model->GetMicPlacement(m));
            ShowSlot(button, true, -1);
        } else {
            ShowSlot(button, true, slot);
            if (slot > 0)
                SetMultiMode(true);
        }
        // Microphones of other groups are hidden rather than left out, so that button indices stay
        // equal to microphone numbers.
        if ((m_options & kOnlyCurrentGroupMics) != 0 &&
            m_model->GetMicGroupOfMic(m_model->GetMicChannel(m)) != m_model->GetCurrentGroup()) {
            button->ShowWindow(SW_HIDE);
            button->m_visible = false;
        }
    }
    // Ends loading only after all buttons exist and show their slots; from here on OnParamChanged
    // acts on placement changes.
    m_model->SetLoading(false);
}

// --- Switches the panel reads and writes

void CPlacementGroup::SetMicOn(int mic, bool on)
{
    if (m_model == nullptr)
        return;
    const int group = m_model->GetMicGroupOfMic(mic);
    const CMicGroupData* data = m_model->GetGroup(group);
    if (data == nullptr)
        return;
    // A centre group has the single switch kGpOn. Other groups have two, chosen by whether the
    // number is even or odd: microphone 4 sets kGpOn + 1 and microphone 5 sets kGpOn + 2.
    const int parameter = data->IsCenter() ? kGpOn : kGpOn + 1 + mic % 2;
    m_model->SetValue(MicGroupBaseId(group) + parameter, tFXValue::Byte(on ? 1 : 0), kFxMark);
}

bool CPlacementGroup::IsMicOn(int mic)
{
    return m_model != nullptr && m_model->IsMicEnabled(mic);
}

void CPlacementGroup::SetGridShown(bool shown)
{
    // Written with flags 0, unlike the multi mode and title settings, which pass kFxMark.
    if (m_model != nullptr)
        m_model->SetValue(vpid::kGridShown, tFXValue::Byte(shown ? 1 : 0), 0);
    // The constructor calls this before CreateChildren has made the button, hence the test.
    if (m_grid != nullptr)
        m_grid->m_lit = shown;
    RenderAndPresent();
}

void CPlacementGroup::SetMultiMode(bool on)
{
    // Only the flag and the MULTI button change here. Marks, slots and colours stay as they are;
    // leaving multi mode with all its effects is the work of FinishMultiSelection.
    if (m_model != nullptr)
        m_model->SetValue(vpid::kMultiPlacement, tFXValue::Byte(on ? 1 : 0), kFxMark);
    if (m_multi != nullptr) {
        m_multi->m_lit = on;
        RedrawButton(m_multi);
    }
}

bool CPlacementGroup::IsMultiMode() const
{
    if (m_model == nullptr)
        return false;
    // The flag is read from the model every time, so there is no second copy in the panel to keep
    // in step.
    tFXValue value;
    m_model->GetValue(vpid::kMultiPlacement, value);
    return FxByte(value) != 0;
}

// Sets the picture, the lit state and the recorded slot but does not repaint, so callers follow it
// with RedrawButton or a full render.
void CPlacementGroup::ShowSlot(CButtonControl* button, bool mic, int slot)
{
    if (button == nullptr)
        return;
    // Seven microphones use at most seven slots; a later one shows the last colour.
    const int image = slot < 0 ? 1 : std::min(slot + 1, 8);
    const wchar_t* const* images = mic ? kMicImages : kPlacementImages;
    button->SetImageFiles(images[0], images[image], L"PNG");
    button->m_lit = slot >= 0;
    // The index comes from the control id, so the button's window must already have been created.
    const int index = button->GetDlgCtrlID() - (mic ? 0 : kFirstPlacementId);
    std::vector<int>& colours = mic ? m_micColours : m_placementColours;
    if (index >= 0 && size_t(index) < colours.size())
        colours[size_t(index)] = slot;
}

void CPlacementGroup::RedrawButton(CButtonControl* button)
{
    if (button != nullptr && button->m_hWnd != nullptr)
        button->Redraw(true);
}

void CPlacementGroup::RefreshTitle()
{
    // There is no title when the panel shows the product picture.
    if (m_title == nullptr)
        return;
    m_title->SetTextW(TitleText().c_str());
    RedrawButton(m_title);
}

void CPlacementGroup::ToggleTitleMode()
{
    // The title is redrawn from the new mode before the model is told; the OnParamChanged branch
    // for this parameter sets the mode from the model's value in the same way.
    m_titleMode = m_titleMode != 0 ? 0 : 1;
    RefreshTitle();
    if (m_model != nullptr)
        m_model->SetValue(vpid::kPlacementTitleMode, tFXValue::Byte(m_titleMode), kFxMark);
}

// --- Clicks

LRESULT CPlacementGroup::OnControlClicked(WPARAM wParam, LPARAM lParam)
{
    Click(int(wParam), lParam);
    return 0;
}

LRESULT CPlacementGroup::OnValueChanged(WPARAM wParam, LPARAM lParam)
{
    const int id = int(wParam);
    const int parameter = id >= kFirstPlacementId && id <= kTitleId ? id - 1
                          : id == kMultiId                          ? vpid::kMultiPlacement
                          : id == kGridId                           ? vpid::kGridShown
                                                                    : 0;
    if (m_model != nullptr)
        m_model->SetValue(parameter, tFXValue::Int(int32_t(lParam)), 0);
    return 0;
}

void CPlacementGroup::Click(int id, LPARAM lParam)
{
    if (m_model == nullptr)
        return;
    // The message packs two values: the button's lit state above bit 16 and, in the low word,
    // whether the click counts. 0x10001 is a click that leaves the button lit, 0x00001 one that
    // leaves it unlit.
    const bool lit = (lParam >> 16) != 0;
    const bool on = (lParam & 0xFFFF) != 0;
    // Messages with an empty low word are dropped, except for the title, which switches its mode
    // whatever the low word holds.
    if (!on || id == kTitleId) {
        if (id == kTitleId)
            ToggleTitleMode();
        return;
    }
    // These range checks are what lets ClickPlacement and ClickMic index the button vectors
    // directly.
    if (id >= kFirstPlacementId && id < kFirstPlacementId + PlacementButtonCount()) {
        ClickPlacement(id - kFirstPlacementId);
    } else if (id >= 0 && id < MicButtonCount()) {
        ClickMic(id, lit);
    } else if (id == kMultiId) {
        // Switching on only sets the flag, as nothing is marked yet. Switching off brings all lit
        // microphones back to the current placement.
        if (lit)
            m_model->SetValue(vpid::kMultiPlacement, tFXValue::Byte(1), kFxMark);
        else
            FinishMultiSelection();
    } else if (id == kGridId) {
        SetGridShown(lit);
    } else if (id == kHelpId) {
        // HELP is a toggle button but works as a plain command, so it is lit again after each
        // click.
        m_help->m_lit = true;
        RedrawButton(m_help);
        m_model->ShowImpulseSetHelp();
    }
}

void CPlacementGroup::ClickPlacement(int placement)
{
    CButtonControl* button = m_placementButtons[size_t(placement)];
    // One bit per microphone: with seven buttons this is 127.
    const int allMics = (1 << MicButtonCount()) - 1;
    if (!IsMultiMode()) {
        const int previous = m_model->GetCurrentPlacement();
        // The click has already toggled the button, so choosing the current placement again would
        // leave it dark; lighting it restores the display and the model is not touched.
        if (placement == previous) {
            button->m_lit = true;
            RedrawButton(button);
            return;
        }
        // The previous placement loses its colour before the new one takes slot 0, so only one
        // placement is lit in single mode. GetPlacementButton covers a previous number that has no
        // button.
        if (CButtonControl* old = GetPlacementButton(previous)) {
            ShowSlot(old, false, -1);
            RedrawButton(old);
        }
        m_model->SelectPlacement(placement, kFxMark, false, false);
        ShowSlot(button, false, 0);
        RedrawButton(button);
        return;
    }
    // Some but not all microphones are marked: just these move to the clicked placement. A
    // selection of 5 (binary 101) moves microphones 0 and 2. With none or all marked, the click
    // counts as a choice for everything and is handled at the end.
    if (m_selection != 0 && m_selection != allMics) {
        int slot = -1;
        for (int i = 0; i < MicButtonCount(); ++i) {
            if ((m_selection >> i) & 1) {
                m_model->AssignMicToPlacement(i, placement, kFxMark);
                // Asked for after the assignment, so that the colour matches the slot the
                // placement has with this microphone in it.
                slot = m_model->GetPlacementSlot(placement);
                CButtonControl* mic = m_micButtons[size_t(i)];
                ShowSlot(mic, true, slot);
                // Replaces the "++" mark with the microphone's name.
                mic->SetTextW(m_model->GetMicName(i, 0).c_str());
                RedrawButton(mic);
            }
        }
        ShowSlot(button, false, slot);
        RedrawButton(button);
        // The marks are used up, but multi mode stays on, so another group of microphones can be
        // marked for the next placement.
        m_selection = 0;
        return;
    }
    // The placement must be selected first, because FinishMultiSelection sends the lit microphones
    // to whatever placement is current.
    m_model->SelectPlacement(placement, kFxMark, false, false);
    FinishMultiSelection();
}

void CPlacementGroup::ClickMic(int mic, bool lit)
{
    const bool ctrl = ::GetKeyState(VK_CONTROL) < 0;
    // Ctrl-click is a way into multi mode without pressing MULTI.
    if (ctrl && !IsMultiMode())
        SetMultiMode(true);
    CButtonControl* button = m_micButtons[size_t(mic)];
    if (ctrl && IsMultiMode()) {
        // A marked microphone is also switched on. The mark is written afterwards because
        // OnParamChanged answers a group switch by putting the microphone's name on the button.
        SetMicOn(mic, true);
        button->SetTextW(L"++");
        button->m_lit = true;
        // The bit is only ever set here, so a second Ctrl-click keeps the microphone marked. The
        // mask is stored in 8 bits, which gives room for microphones 0 to 7.
        m_selection = uint8_t(m_selection | (1u << mic));
        RedrawButton(button);
        return;
    }
    // Without Ctrl the click only switches the microphone on or off; its placement and the marks
    // stay as they are, even in multi mode.
    SetMicOn(mic, lit);
}

void CPlacementGroup::FinishMultiSelection()
{
    m_model->SetValue(vpid::kMultiPlacement, tFXValue::Byte(0), kFxMark);
    if (m_multi != nullptr) {
        m_multi->m_lit = false;
        RedrawButton(m_multi);
    }
    const int current = m_model->GetCurrentPlacement();
    m_selection = 0;
    // The old slots are cleared before the loop assigns the microphones anew; the other order
    // would wipe out the new assignments.
    m_model->ClearPlacementSlots();
    for (int i = 0; i < MicButtonCount(); ++i) {
        CButtonControl* button = m_micButtons[size_t(i)];
        // The lit state decides which microphones go to the current placement. It is read before
        // ShowSlot overwrites it.
        const bool listening = button->m_lit;
        if (listening)
            m_model->AssignMicToPlacement(i, current, kFxMark);
        button->SetTextW(m_model->GetMicName(i, 0).c_str());
        ShowSlot(button, true, listening ? 0 : -1);
        RedrawButton(button);
    }
    // All placements are repainted, since several may have carried a colour: the current one gets
    // slot 0 and the rest go dark.
    for (int p = 0; p < PlacementButtonCount(); ++p) {
        ShowSlot(m_placementButtons[size_t(p)], false, p == current ? 0 : -1);
        RedrawButton(m_placementButtons[size_t(p)]);
    }
}

// --- Model changes

void CPlacementGroup::OnParamChanged(int id, const tFXValue& value, bool redraw)
{
    if (m_model == nullptr)
        return;
    if (id >= vpid::kSourcePlacement && id < vpid::kSourcePlacement + kMaxPlacements) {
        // While the model is loading these changes are passed over; CreateChildren reads the
        // finished slots itself.
        if (m_model->IsLoading())
            return;
        CButtonControl* button = GetPlacementButton(id - vpid::kSourcePlacement);
        // The lit state follows the value even without redraw, while the colour and the recorded
        // slot change only with it.
        if (button != nullptr)
            button->m_lit = FxInt(value) != -1;
        RefreshTitle();
        if (redraw && button != nullptr) {
            ShowSlot(button, false, FxInt(value));
            RenderAndPresent();
        }
    } else if (id >= vpid::kMicPlacement && id < vpid::kMicPlacement + kMaxMics) {
        CButtonControl* button = GetMicButton(id - vpid::kMicPlacement);
        if (redraw && button != nullptr) {
            ShowSlot(button, true, FxInt(value));
            button->SetTextW(m_model->GetMicName(id - vpid::kMicPlacement, 0).c_str());
            RedrawButton(button);
        }
    } else if (id >= vpid::kGroups && id < MicGroupBaseId(kMicGroupMaster)) {
        // The groups' parameters lie in blocks of kGpCount: an offset of 2 * kGpCount + kGpOn + 1
        // is group 2, parameter kGpOn + 1. Only the three switches from kGpOn to kGpOn + 2 matter
        // here.
        const int kind = (id - vpid::kGroups) / kGpCount;
        const int parameter = (id - vpid::kGroups) % kGpCount;
        const CMicGroupData* group = m_model->GetGroup(kind);
        if (group == nullptr || parameter < kGpOn || parameter > kGpOn + 2)
            return;
        const int first = m_model->GetGroupMic(0, kind, 0);
        // Stays -1 when the switch does not apply, such as kGpOn in a group that is not a centre
        // or kGpOn + 2 in one that is; GetMicButton then returns null and the change is ignored.
        int mic = -1;
        if ((parameter == kGpOn && group->IsCenter()) || parameter == kGpOn + 1)
            mic = first;
        else if (parameter == kGpOn + 2 && !group->IsCenter())
            mic = first + 1;
        CButtonControl* button = first >= 0 ? GetMicButton(mic) : nullptr;
        if (button == nullptr)
            return;
        button->SetTextW(m_model->GetMicName(mic, 0).c_str());
        // Only the lit state changes; the picture from the last ShowSlot stays, so a microphone
        // switched on again has its former colour.
        button->m_lit = FxByte(value) != 0;
        RedrawButton(button);
    } else if (id == vpid::kPlacementTitleMode) {
        m_titleMode = FxByte(value);
        RefreshTitle();
    } else if (id == vpid::kGridShown) {
        SetGridShown(FxByte(value) != 0);
    } else if (id == vpid::kMultiPlacement) {
        // Updates the button directly, because SetMultiMode would write the value to the model
        // once more.
        if (m_multi != nullptr) {
            m_multi->m_lit = FxByte(value) != 0;
            RedrawButton(m_multi);
        }
    }
}

// --- Drawing and mouse

void CPlacementGroup::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    CGroupControl::Draw(graphics, clip);
    if ((m_options & kNoContent) != 0)
        return;
    CBitmapResLoader* left = g_frames.Get(0);
    CBitmapResLoader* middle = g_frames.Get(1);
    CBitmapResLoader* right = g_frames.Get(2);
    // The room's background and grid are drawn inside this block too, so another frame style or a
    // missing frame picture leaves them out as well.
    if (m_frameStyle == 0 && left != nullptr && middle != nullptr && right != nullptr) {
        const int leftWidth = PictureWidth(left);
        const int rightWidth = PictureWidth(right);
        const int height = PictureHeight(middle);
        // The frame is 4 pixels wider than the room. With a room of 207 and ends of 10 each, the
        // middle takes 207 + 4 - 20 = 191 pixels.
        const int middleWidth = m_areaWidth + 4 - leftWidth - rightWidth;
        graphics->DrawImage(left->GetImage(), kFrameLeft, kFrameTop, leftWidth, PictureHeight(left));
        // The middle slice is repeated across the room's width (stretching a narrow
        // slice blends its edges with nothing under Wine's GDI+).
        const int sliceWidth = std::max(1, PictureWidth(middle));
        for (int x = 0; x < middleWidth; x += sliceWidth) {
            // The last slice is cut to what is left: 191 pixels with slices of 50 are drawn as 50,
            // 50, 50 and 41.
            const int w = std::min(sliceWidth, middleWidth - x);
            graphics->DrawImage(middle->GetImage(),
                                Gdiplus::Rect(kFrameLeft + leftWidth + x, kFrameTop, w, height), 0, 0, w,
                                height, Gdiplus::UnitPixel);
        }
        graphics->DrawImage(right->GetImage(), kFrameLeft + leftWidth + std::max(0, middleWidth), kFrameTop,
                            rightWidth, PictureHeight(right));
        // The background goes over the frame and the grid over the background, both from the same
        // corner and one pixel narrower than the picture, so they stay aligned.
        if (HasBackground()) {
            Gdiplus::Bitmap* image = m_background->GetImage();
            graphics->DrawImage(image, kRoomX, kRoomY, int(image->GetWidth()) - 1, int(image->GetHeight()));
        }
        tFXValue shown;
        if (m_model != nullptr)
            m_model->GetValue(vpid::kGridShown, shown);
        if (FxByte(shown) != 0 && HasGrid()) {
            Gdiplus::Bitmap* image = m_gridPicture->GetImage();
            graphics->DrawImage(image, kRoomX, kRoomY, int(image->GetWidth()) - 1, int(image->GetHeight()));
        }
    }
    if ((m_options & kProductPicture) != 0) {
        // Loaded for each drawing and owned here, so the turn below starts from an unturned
        // picture every time.
        std::unique_ptr<CBitmapResLoader> product(LoadVipPicture(L"res\\pngs\\Vexapulse.png"));
        if (product == nullptr)
            return;
        Gdiplus::Bitmap* image = product->GetImage();
        image->RotateFlip(Gdiplus::Rotate90FlipNone);
        // The size is taken after the turn, which swaps width and height: a picture of 300 by 100
        // is fitted as 100 by 300.
        const RECT area = ProductPictureArea();
        const tVipFitRect fit = FitImageRect(int(image->GetWidth()), int(image->GetHeight()), area.left,
                                             area.top, area.right - area.left, area.bottom - area.top, false);
        graphics->DrawImage(image, Gdiplus::Rect(fit.x, fit.y, fit.width, fit.height));
    }
}

void CPlacementGroup::OnLButtonDown(UINT flags, CPoint point)
{
    CGroupControl::OnLButtonDown(flags, point.x, point.y);
}
