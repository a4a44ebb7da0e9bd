/*
 * Builds, draws and runs a panel that shows a placement picture and lets the user pick bank,
 * preset and instrument from popup menus. Create must run before any control exists: it makes the
 * fonts, reads the picture mode and then builds what the option bits ask for. User actions arrive
 * as control messages and end in calls on the model, while changes reported by the model come in
 * through OnParamChanged, which updates captions, lit states and the input level. Pictures are
 * fetched lazily in Draw and kept until the placements are reloaded. Logos and frame slices are
 * shared between panels by a count of live ones.
 */
#include "fx/convolution/editor/SpaceSelection.h"

#include <algorithm>

#include "fx/convolution/model/VPulseText.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "platform/mfc/Menu.h"
#include "ui/toolkit/Adornments.h"
#include "ui/toolkit/BitmapResLoader.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/EditTextControl.h"
#include "ui/toolkit/controls/KnobControl.h"
#include "utils/MessageBox.h"
#include "ui/toolkit/Fonts.h"

namespace {

// Selector rows (bank, impulse set, preset, instrument): below the picture, or at the
// top in the compact form.
constexpr int kSelectorRows[4] = {158, 174, 190, 206};
constexpr int kCompactRows[4] = {17, 33, 49, 65};
// Equals the step between neighbouring entries in both row tables (174 - 158, 33 - 17), so code
// that places something under the last selector can add it to either layout.
constexpr int kSelectorPitch = 16;
constexpr int kSelectorLeft = 74;
constexpr int kSelectorWidth = 185;
// Bounds both ways of entering a level: it is the knob's upper end and the limit to which typed
// text is clamped.
constexpr int kInputLevelMax = 127;
// The input level knob's place, and the room its label takes above it.
constexpr POINT kInputKnobAt{30, 240};
constexpr int kKnobLabelRoom = 16;
// The logos: the product's below the selectors (one row higher beside the maker's), the
// maker's under it; the maker's picture is drawn 6 pixels narrower and 3 lower.
constexpr POINT kProductLogoAt{110, 228};
constexpr POINT kProductLogoBesideMaker{107, 206};
constexpr POINT kMakerLogoAt{77, 228};
constexpr int kMakerLogoInset[2] = {6, 3};

// The product and maker logos and the picture frame's three slices, shared by every
// panel of the process: loaded with the first, freed with the last.
struct tSharedImages
{
    int live = 0;
    CBitmapResLoader* productLogo = nullptr;
    CBitmapResLoader* makerLogo = nullptr;
    CBitmapResLoader* frame[3] = {}; // left end, middle, right end
};
// The count is a plain integer without a lock, so panels have to be created and destroyed on one
// thread.
tSharedImages g_shared;

// The count is raised before the test, so only the caller that finds 0 loads the pictures; later
// panels just add themselves. Each call must be paired with one ReleaseSharedImages.
void AcquireSharedImages()
{
    if (g_shared.live++ > 0)
        return;
    g_shared.productLogo = LoadVipPicture(L"res\\pngs\\Vexapulse.png");
    g_shared.makerLogo = LoadVipPicture(L"res\\pngs\\KORVELLogoFlat.png");
    g_shared.frame[0] = LoadVipPicture(L"res\\pngs\\PictureBackgroundB.png");
    g_shared.frame[1] = LoadVipPicture(L"res\\pngs\\PictureBackgroundM.png");
    g_shared.frame[2] = LoadVipPicture(L"res\\pngs\\PictureBackgroundE.png");
}

// With two panels alive the first call lowers the count to 1 and returns, and the second reaches 0
// and frees everything. A call at 0 does nothing, so the count cannot go negative.
void ReleaseSharedImages()
{
    if (g_shared.live == 0 || --g_shared.live > 0)
        return;
    delete g_shared.productLogo;
    delete g_shared.makerLogo;
    for (CBitmapResLoader*& slice : g_shared.frame)
        delete slice;
    // Clears the pointers just deleted, so that drawing code testing for null never meets a stale
    // one and the next panel loads afresh.
    g_shared = tSharedImages();
}

// The selectors with a menu are stacked one row apart: they take pictures of the
// menu button's look at the row's height.
constexpr int kMenuButtonStyle = 15;

// Has to run before GetImageSize, because the callers take the button's height from its pictures.
// Styles other than kMenuButtonStyle keep the pictures they came with.
void UseRowPictures(CButtonControl* button, int imageStyle)
{
    if (imageStyle == kMenuButtonStyle)
        button->SetImageFiles(L"res\\pngs\\SpaceSelector", nullptr, nullptr, 2, 1, 12, 0, L"PNG");
}

// GetKeyState returns a negative value while a key is down, as of the input message being handled.
// VK_MENU is the Alt key.
bool ModifierHeld()
{
    return GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0;
}

} // namespace

// --- The bank menu's source

int CVipBankMenuSource::RefreshBankEntries()
{
    return m_model->RefreshBankList(2, 0);
}

// The output is set to -1 first, so without a file list the caller gets an empty name and no bank
// number.
std::string CVipBankMenuSource::GetBankEntry(int n, int32_t* bank)
{
    *bank = -1;
    return m_model->Files() != nullptr ? m_model->Files()->GetBankEntry(n, bank) : std::string();
}

// The list is emptied even when there are no files, so names from an earlier bank cannot linger;
// -1 then tells that case apart from a bank with no presets.
int CVipBankMenuSource::ListBankPresets(int bank, std::vector<std::string>* names)
{
    names->clear();
    return m_model->Files() != nullptr ? m_model->Files()->ListBankPresets(bank, names) : -1;
}

int CVipBankMenuSource::GetCurrentBank()
{
    return m_model->GetCurrentBank();
}

int CVipBankMenuSource::GetCurrentPreset()
{
    return m_model->GetCurrentPreset();
}

// --- The panel

BEGIN_MESSAGE_MAP(CSpaceSelection, CVipPanel)
ON_MESSAGE(UWM_CONTROL_CLICKED, OnControlClicked)
ON_MESSAGE(UWM_BUTTON_HIT, OnButtonHit)
ON_MESSAGE(UWM_VALUE_CHANGED, OnValueChanged)
ON_MESSAGE(UWM_TEXT_COMMITTED, OnTextCommitted)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CSpaceSelection::CSpaceSelection(const tXS3WndStyle* style, CVPulseUIData* model, uint32_t options,
                                 const Gdiplus::Font* font, int logoOffset)
    : CVipPanel(style, CGroupControl::kFramed, L"ACOUSTIC SPACE", font), m_model(model), m_options(options),
      m_logoOffset(logoOffset)
{
    // The loaders exist from here on but hold no image. Draw and OnParamChanged use them without a
    // null check on the pointer, and a null GetImage is the sign that a picture still has to be
    // fetched.
    for (auto& slot : m_pictures)
        slot = std::make_unique<CBitmapResLoader>();
    m_setPicture = std::make_unique<CBitmapResLoader>();
    AcquireSharedImages();
}

// The controls were given raw pointers to the panel's fonts. They are deleted in the body because
// the font members are destroyed only after it, so no control outlives its font.
CSpaceSelection::~CSpaceSelection()
{
    ReleaseSharedImages();
    for (CButtonControl*& button : m_buttons) {
        delete button;
        button = nullptr;
    }
    delete m_inputKnob;
    delete m_inputField;
}

// The order matters: the controls take m_controlFont when they are made, and the picture switch
// takes its lit state from m_pictureMode, so both must be set before BuildControls.
BOOL CSpaceSelection::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    if (!CGroupControl::Create(rect, parent, id, owner, drawNow))
        return FALSE;
    m_panelFont = std::make_unique<Gdiplus::Font>(toolkit::UsableFace(L"Arial"), 8.0f, Gdiplus::FontStyleBold,
                                                  Gdiplus::UnitPixel);
    m_controlFont = std::make_unique<Gdiplus::Font>(toolkit::UsableFace(L"Arial"), 9.0f,
                                                    Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    if (m_model != nullptr) {
        tFXValue value;
        m_model->GetValue(vpid::kPlacementTitleMode, value);
        m_pictureMode = FxByte(value) != 0;
    }
    BuildControls(drawNow);
    // The panel is painted as a whole only if the owner reports it in view.
    if (drawNow && m_owner != nullptr && m_owner->IsWindowInView(this))
        RenderAll();
    return TRUE;
}

// Null means either an id outside the array, such as kInputLevelId (8), or a button that the
// options left out, so callers must test the result.
CButtonControl* CSpaceSelection::GetButton(UINT id) const
{
    return id < 7 ? m_buttons[id] : nullptr;
}

// The button is created undrawn, then gets its label and its caption, and RefreshCaption paints it
// once complete. The caption passed in is only a start value, replaced at once by what CaptionOf
// returns.
CButtonControl* CSpaceSelection::MakeSelector(UINT id, int imageStyle, int behaviour, const wchar_t* caption,
                                              const wchar_t* label, int y, bool drawNow)
{
    auto* button = new CButtonControl(&kVipControlStyle, imageStyle, kSelectorWidth, behaviour, caption,
                                      m_controlFont.get());
    UseRowPictures(button, imageStyle);
    int width = 0;
    int height = 0;
    button->GetImageSize(&width, &height);
    // The row is as high as the button's picture, but at least 14 pixels, which also covers a
    // picture that reports no height.
    const RECT rect{kSelectorLeft, y, kSelectorLeft + kSelectorWidth, y + std::max(height, 14)};
    button->Create(&rect, this, id, m_owner != nullptr ? m_owner : this, false);
    // Left of the selector, 2 pixels off, its middle on the selector's middle.
    button->m_underAdornments.push_back(new CLabelAdornment(
        label, Gdiplus::PointF(0.0f, 0.0f), CLabelAdornment::kAnchorCentreY | CLabelAdornment::kOutside,
        Gdiplus::StringAlignmentFar, Gdiplus::Color(VipLabelColour()), m_controlFont.get()));
    // Must come before RefreshCaption, which finds the button through this array.
    m_buttons[id] = button;
    RefreshCaption(id, drawNow);
    return button;
}

// Works from top to bottom. lastRow follows the last selector present, the small buttons hang one
// and two rows below it, and the input level goes under whatever they occupy.
void CSpaceSelection::BuildControls(bool drawNow)
{
    CXS3BaseWnd* owner = m_owner != nullptr ? m_owner : this;
    if ((m_options & kNoPictureSwitch) == 0) {
        auto* button =
            new CButtonControl(&kVipControlStyle, 4, 16, CButtonControl::kToggle, L"V", m_controlFont.get());
        int width = 0;
        int height = 0;
        button->GetImageSize(&width, &height);
        const RECT rect{264, 136, 280, 136 + std::max(height, 12)};
        button->Create(&rect, this, kPictureSwitchId, owner, drawNow);
        button->m_lit = m_pictureMode;
        m_buttons[kPictureSwitchId] = button;
    }
    MakeSelector(kBankId, kMenuButtonStyle, CButtonControl::kPush, L"Default Bank", L"Bank:", SelectorRow(0),
                 drawNow);
    // Style 0 is not the menu button style, so UseRowPictures leaves this selector's own pictures
    // in place.
    MakeSelector(kImpulseSetId, 0, CButtonControl::kPlain, L"", L"Impulse Set:", SelectorRow(1), drawNow);
    MakeSelector(kPresetId, kMenuButtonStyle, CButtonControl::kPush, L"", L"Preset:", SelectorRow(2),
                 drawNow);
    int lastRow = SelectorRow(2);
    if ((m_options & kInstrumentSelector) != 0) {
        MakeSelector(kInstrumentId, kMenuButtonStyle, CButtonControl::kPush, L"", L"Instrument:",
                     SelectorRow(3), drawNow);
        lastRow = SelectorRow(3);
    }
    int lowest = 0; // the bottom of the lowest button left of the selectors
    auto smallButton = [&](UINT id, int imageStyle, int behaviour, const wchar_t* caption, int y) {
        auto* button =
            new CButtonControl(&kVipControlStyle, imageStyle, 56, behaviour, caption, m_controlFont.get());
        UseRowPictures(button, imageStyle);
        int width = 0;
        int height = 0;
        button->GetImageSize(&width, &height);
        const RECT rect{16, y, 72, y + std::max(height, 14)};
        button->Create(&rect, this, id, owner, drawNow);
        m_buttons[id] = button;
        // Example with buttons 14 high: the instrument selector at 206 puts CASCADE at 238 to 252,
        // so the knob moves to 252 + 16 = 268. With only the File button and no instrument
        // selector, the button ends at 220, 236 is less than 240, and the knob stays at 240.
        lowest = std::max(lowest, int(rect.bottom));
    };
    if ((m_options & kFileButton) != 0)
        smallButton(kFileId, kMenuButtonStyle, CButtonControl::kPush, L"File", lastRow + kSelectorPitch);
    if ((m_options & kCascadeSwitch) != 0) {
        smallButton(kCascadeId, 5, CButtonControl::kToggle, L"CASCADE", lastRow + 2 * kSelectorPitch);
        tFXValue value;
        if (m_model != nullptr)
            m_model->GetValue(vpid::kCascade, value);
        // Any value but 0 lights the switch, so both cascade modes written by OnControlClicked, 1
        // and 2, look the same. Without a model it stays dark.
        m_buttons[kCascadeId]->m_lit = m_model != nullptr && FxByte(value) != 0;
    }
    // The knob keeps its place unless the buttons above reach into its label: the
    // "CASCADE" switch under the instrument selector ends at y 252.
    if ((m_options & kInputLevel) != 0)
        MakeInputLevel(std::max(int(kInputKnobAt.y), lowest + kKnobLabelRoom), drawNow);
}

// Knob and field share the id kInputLevelId. They are told apart by the message they send:
// OnValueChanged serves the knob and OnTextCommitted the field.
void CSpaceSelection::MakeInputLevel(int top, bool drawNow)
{
    CXS3BaseWnd* owner = m_owner != nullptr ? m_owner : this;
    m_inputKnob = new CKnobControl(&kVipControlStyle, 0,
                                   CKnobControl::kArcReference | CKnobControl::kReferenceMarker, false);
    m_inputKnob->SetRange(0, kInputLevelMax, 1, 0);
    m_inputKnob->SetReferenceValue(0);
    int knobWidth = 0;
    int knobHeight = 0;
    m_inputKnob->GetImageSize(&knobWidth, &knobHeight);
    // A size of 31 stands in when the knob's pictures report none, so the knob and the field
    // placed under it still get usable rectangles.
    knobWidth = knobWidth > 0 ? knobWidth : 31;
    knobHeight = knobHeight > 0 ? knobHeight : 31;
    const int left = kInputKnobAt.x;
    const RECT knobRect{left, top, left + knobWidth, top + knobHeight};
    m_inputKnob->Create(&knobRect, this, kInputLevelId, owner, drawNow);
    m_inputKnob->m_underAdornments.push_back(
        new CLabelAdornment(L"Input Level", Gdiplus::PointF(0.0f, 2.0f),
                            CLabelAdornment::kAnchorCentreX | CLabelAdornment::kOutside,
                            Gdiplus::Color(VipLabelColour()), m_controlFont.get()));
    m_inputField = new CEditTextControl(&kVipControlStyle, 33, L"0", m_controlFont.get(), 2, 0);
    // The field starts one pixel below the knob: a knob at 240 that is 31 high ends at 271, and
    // the field takes 272 to 286.
    const RECT fieldRect{left, knobRect.bottom + 1, left + 33, knobRect.bottom + 1 + 14};
    m_inputField->Create(&fieldRect, this, kInputLevelId, owner, drawNow);
    tFXValue value;
    if (m_model != nullptr)
        m_model->GetValue(vpid::kInputMaster, value);
    SetInputLevel(m_model != nullptr ? FxInt(value) : 0, drawNow);
}

// The row is not checked and must be 0 to 3.
int CSpaceSelection::SelectorRow(int row) const
{
    return ((m_options & kCompact) != 0 ? kCompactRows : kSelectorRows)[row];
}

// Ids without a naming form, such as the File button, give an empty string. RefreshCaption would
// therefore wipe their text and is meant for the four selectors only.
std::string CSpaceSelection::CaptionOf(UINT id) const
{
    if (m_model == nullptr)
        return std::string();
    switch (id) {
    case kBankId:
        return m_model->GetBankText(m_model->GetCurrentBank(), m_bankForm);
    case kImpulseSetId:
        return m_model->GetImpulseSetTitle(m_impulseSetForm);
    case kPresetId:
        return m_model->GetPresetName(m_model->GetCurrentPreset(), m_presetForm);
    case kInstrumentId:
        return m_model->GetInstrumentText(m_model->GetSelectedInstrument(), m_instrumentForm, m_withChannels);
    default:
        return std::string();
    }
}

// An absent selector is skipped silently, so callers need not look at the options first. The text
// is set even without a redraw.
void CSpaceSelection::RefreshCaption(UINT id, bool redraw)
{
    CButtonControl* button = GetButton(id);
    if (button == nullptr)
        return;
    button->SetText(CaptionOf(id).c_str());
    if (redraw && button->m_hWnd != nullptr)
        button->Redraw(true);
}

// Changes only the two controls and never writes the model, so OnParamChanged can call it for a
// value that came from there. Does nothing when the panel was built without kInputLevel.
void CSpaceSelection::SetInputLevel(int value, bool redraw)
{
    if (m_inputKnob == nullptr || m_inputField == nullptr)
        return;
    m_inputField->SetNumber(value);
    m_inputKnob->SetValue(value);
    if (redraw) {
        m_inputField->Redraw(true);
        m_inputKnob->Redraw(true);
    }
}

RECT CSpaceSelection::ProductLogoRect() const
{
    const int width = PictureWidth(g_shared.productLogo);
    const int height = PictureHeight(g_shared.productLogo);
    if (width == 0)
        return RECT{};
    POINT at{};
    // The compact place follows the selectors and ignores m_logoOffset: the preset row at 49 plus
    // one pitch gives y 65, or 81 when the instrument selector takes the next row.
    if ((m_options & kCompact) != 0) {
        at = POINT{(m_options & kMakerLogo) != 0 ? kProductLogoBesideMaker.x : kProductLogoAt.x,
                   SelectorRow(2) + ((m_options & kInstrumentSelector) != 0 ? 2 : 1) * kSelectorPitch};
    } else if ((m_options & kMakerLogo) != 0) {
        // Below the last selector: the instrument selector's row would hide it.
        at = kProductLogoBesideMaker;
        // Beside the maker's logo the start is y 206, which is also the instrument selector's row;
        // one pitch more gives 222 before the offset is added.
        if ((m_options & kInstrumentSelector) != 0)
            at.y += kSelectorPitch;
        at.y += m_logoOffset;
    } else {
        at = POINT{kProductLogoAt.x, kProductLogoAt.y + m_logoOffset};
    }
    return RECT{at.x, at.y, at.x + width, at.y + height};
}

// The insets come off before the size is tested, so a picture width of 0 turns into -6; hence the
// test for zero or less.
RECT CSpaceSelection::MakerLogoRect() const
{
    const int width = PictureWidth(g_shared.makerLogo) - kMakerLogoInset[0];
    const int height = PictureHeight(g_shared.makerLogo) - kMakerLogoInset[1];
    if ((m_options & kMakerLogo) == 0 || width <= 0 || height <= 0)
        return RECT{};
    int top = kMakerLogoAt.y + m_logoOffset;
    if ((m_options & kCompact) != 0) {
        // Depends on ProductLogoRect returning a place even under kNoProductLogo, so the maker's
        // logo does not move when the product's is not drawn.
        top = ProductLogoRect().bottom + 1;
    } else if ((m_options & kInstrumentSelector) != 0) {
        top += kSelectorPitch; // under the product logo, which moved down a row
    }
    return RECT{kMakerLogoAt.x, top, kMakerLogoAt.x + width, top + height};
}

// Paints from back to front: the group control, the logos, the frame, then the picture inside it.
// Each early return after the reset leaves m_drewPicture false, so DrewPicture tells whether the
// last step was reached.
void CSpaceSelection::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    CGroupControl::Draw(graphics, clip);
    m_drewPicture = false;
    if ((m_options & kNoProductLogo) == 0 && g_shared.productLogo != nullptr) {
        const RECT r = ProductLogoRect();
        graphics->DrawImage(g_shared.productLogo->GetImage(), int(r.left), int(r.top), int(r.right - r.left),
                            int(r.bottom - r.top));
    }
    if ((m_options & kMakerLogo) != 0 && g_shared.makerLogo != nullptr) {
        const RECT r = MakerLogoRect();
        graphics->DrawImage(g_shared.makerLogo->GetImage(),
                            Gdiplus::Rect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    }
    if ((m_options & kCompact) != 0)
        return;
    DrawPictureFrame(graphics);
    if (m_model == nullptr)
        return;
    const int placements = m_model->GetPlacementCount();
    const int current = m_model->GetCurrentPlacement();
    // With no valid current placement the frame stays empty, even in the mode that shows the set's
    // picture.
    if (current < 0 || current >= placements)
        return;
    // The set has one loader of its own and the placements have one each. A placement numbered 18
    // or higher has no slot and shows just the frame.
    CBitmapResLoader* slot = m_pictureMode
                                 ? m_setPicture.get()
                                 : (current < kPlacementSlots ? m_pictures[current].get() : nullptr);
    if (slot == nullptr)
        return;
    // If loading fails the image stays null, so the next Draw tries again; once loaded, it is
    // reused without asking the model.
    if (slot->GetImage() == nullptr) {
        // Fetched when first shown: the set's own picture, or the model's default.
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        bool present = false;
        const std::wstring name =
            m_model->GetImageSource(m_pictureMode ? -1 : current, &data, &size, &present);
        LoadModelImage(*slot, name, data, size);
    }
    if (slot->GetImage() == nullptr)
        return;
    // Source and target are both 224 by 126, so the picture is not scaled and a larger one is
    // cropped to its top left part. The target must match kPictureArea (30 + 224 = 254, 22 + 126 =
    // 148), or clicks would miss the visible picture.
    graphics->DrawImage(slot->GetImage(), Gdiplus::Rect(30, 22, 224, 126), 0, 0, 224, 126,
                        Gdiplus::UnitPixel);
    m_drewPicture = true;
}

// The frame covers x 24 to 263, 239 pixels. The end slices keep their own width and the middle is
// stretched over the rest: ends of 10 pixels each leave 219, from x 34 to 253. The middle slice
// sets the height of all three, and nothing is drawn unless all are loaded.
void CSpaceSelection::DrawPictureFrame(Gdiplus::Graphics* graphics) const
{
    CBitmapResLoader* const* frame = g_shared.frame;
    if (frame[0] == nullptr || frame[1] == nullptr || frame[2] == nullptr)
        return;
    const int left = PictureWidth(frame[0]);
    const int right = PictureWidth(frame[2]);
    const int height = PictureHeight(frame[1]);
    graphics->DrawImage(frame[0]->GetImage(), 24, 16, left, height);
    const int middle = 239 - left - right;
    if (middle > 0) {
        // The middle slice is the same in every column: taken pixel by pixel, its first
        // column is not blended with the nothing left of it.
        const Gdiplus::InterpolationMode interpolation = graphics->GetInterpolationMode();
        const Gdiplus::PixelOffsetMode offset = graphics->GetPixelOffsetMode();
        graphics->SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
        graphics->SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
        // The last 12 columns of the slice are left out of the source, and max keeps at least one
        // column for a slice that narrow.
        graphics->DrawImage(frame[1]->GetImage(), Gdiplus::Rect(24 + left, 16, middle, height), 0, 0,
                            std::max(1, PictureWidth(frame[1]) - 12), height, Gdiplus::UnitPixel);
        // The caller goes on to draw the right end and the placement picture with the same
        // graphics object, so its earlier modes are put back.
        graphics->SetInterpolationMode(interpolation);
        graphics->SetPixelOffsetMode(offset);
    }
    graphics->DrawImage(frame[2]->GetImage(), 263 - right, 16, right, height);
}

// Brings the panel in line with a changed parameter without writing back to the model. Only the
// placement and input level branches heed the redraw flag; the others repaint regardless.
void CSpaceSelection::OnParamChanged(int id, const tFXValue& value, bool redraw)
{
    auto renderAll = [this]() {
        if (m_hWnd != nullptr) {
            RenderAll();
            Present();
        }
    };
    if (id >= vpid::kSourcePlacement && id < vpid::kSourcePlacement + kPlacementSlots) {
        if (redraw)
            renderAll();
    } else if (id == 0) {
        // Parameter ids 0 and 1 are not the control ids: here 0 is the bank's form and 1 the
        // impulse set's, while kImpulseSetId is 0 and kBankId is 1.
        m_bankForm = FxInt(value);
        RefreshCaption(kBankId, true);
    } else if (id == 1) {
        m_impulseSetForm = FxInt(value);
        RefreshCaption(kImpulseSetId, true);
    } else if (id == 2) {
        m_presetForm = FxInt(value);
        RefreshCaption(kPresetId, true);
    } else if (id == 3) {
        // Bit 0 is the channel flag and the two bits above it are the form, as CycleForm packs
        // them. A value of 5 gives channels on (5 & 1) and form 2 (5 >> 1).
        m_withChannels = (FxInt(value) & 1) != 0;
        m_instrumentForm = (FxInt(value) >> 1) & 3;
        RefreshCaption(kInstrumentId, true);
    } else if (id == vpid::kPlacementTitleMode) {
        // A panel without the switch ignores this parameter and keeps the mode read in Create or
        // set by a click on the picture.
        if (m_buttons[kPictureSwitchId] != nullptr) {
            m_pictureMode = FxByte(value) != 0;
            m_buttons[kPictureSwitchId]->m_lit = m_pictureMode;
            renderAll();
        }
    } else if (id == vpid::kStoredWord || id == vpid::kBankChanged || id == vpid::kCurrentPreset ||
               id == vpid::kPresetChanged) {
        // A different bank changes what all three captions name, while a preset change affects
        // only the preset's own.
        if (id == vpid::kStoredWord || id == vpid::kBankChanged) {
            RefreshCaption(kImpulseSetId, true);
            RefreshCaption(kBankId, true);
        }
        RefreshCaption(kPresetId, true);
    } else if (id == vpid::kCascade) {
        if (m_buttons[kCascadeId] != nullptr) {
            m_buttons[kCascadeId]->m_lit = FxByte(value) != 0;
            m_buttons[kCascadeId]->Redraw(true);
        }
    } else if (id == vpid::kInputMaster) {
        SetInputLevel(FxInt(value), redraw);
    } else if (id == vpid::kPlacementsReloaded) {
        // A new set: every picture is fetched again.
        for (auto& slot : m_pictures)
            slot->Free();
        // Free drops the image but keeps the loader object, so the repaint that follows finds null
        // images and fetches the one it needs.
        m_setPicture->Free();
        renderAll();
    }
}

// Reached from the switch and from a click on the picture, so the button may be absent. The panel
// repaints before the model is told; should the same value come back through OnParamChanged, it
// just sets the state already shown.
void CSpaceSelection::TogglePicture()
{
    m_pictureMode = !m_pictureMode;
    if (m_buttons[kPictureSwitchId] != nullptr)
        m_buttons[kPictureSwitchId]->m_lit = m_pictureMode;
    if (m_hWnd != nullptr) {
        RenderAll();
        Present();
    }
    if (m_model != nullptr)
        m_model->SetValue(vpid::kPlacementTitleMode, tFXValue::Byte(m_pictureMode ? 1 : 0), kFxMark);
}

LRESULT CSpaceSelection::OnControlClicked(WPARAM wParam, LPARAM lParam)
{
    if (wParam == kPictureSwitchId) {
        TogglePicture();
    } else if (wParam == kCascadeId && m_model != nullptr) {
        // Bit 16 of lParam is the lit state the click led to. Lighting the switch writes mode 1;
        // putting it out writes 0, or 2 when Ctrl is held.
        const bool lit = ((lParam >> 16) & 1) != 0;
        if (lit)
            m_model->SetValue(vpid::kCascade, tFXValue::Int(1), 0);
        else if (GetKeyState(VK_CONTROL) < 0)
            // Turned off with Ctrl: the second cascade mode, which lights it again.
            m_model->SetValue(vpid::kCascade, tFXValue::Int(2), kFxMark);
        else
            m_model->SetValue(vpid::kCascade, tFXValue::Int(0), 0);
    }
    return 0;
}

// A missing button, or one without a window, leaves the rectangle empty, so the menu opens at the
// panel's own top left corner.
POINT CSpaceSelection::MenuPoint(UINT id) const
{
    RECT rect{};
    CButtonControl* button = GetButton(id);
    if (button != nullptr && button->m_hWnd != nullptr) {
        ::GetWindowRect(button->m_hWnd, &rect);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
    }
    return POINT{rect.right, rect.top};
}

// Takes over the menu and destroys it, so the caller must not use the handle afterwards.
// TPM_RETURNCMD makes the chosen item's id the return value, with 0 for a menu closed without a
// choice; that is why the callers number their items from 1.
int CSpaceSelection::TrackMenu(HMENU menu, POINT at)
{
    ::ClientToScreen(m_hWnd, &at);
    CMenu tracked;
    tracked.Attach(menu);
    const CVipMenuScope open;
    const int chosen = tracked.TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, this);
    tracked.DestroyMenu();
    return chosen;
}

LRESULT CSpaceSelection::OnButtonHit(WPARAM wParam, LPARAM lParam)
{
    // Only the start of a press counts.
    if ((lParam & 1) == 0 || m_model == nullptr)
        return 0;
    // Bits 8 to 15 say which part of the button was pressed, and part 2 is the one that opens a
    // menu. An lParam of 0x201 is thus the start of a press on the menu part. The result is 2 when
    // the press was used here and 0 when it was not.
    const int part = int((lParam >> 8) & 0xFF);
    const auto id = UINT(wParam);
    if (part == 2) {
        switch (id) {
        case kBankId:
            ChooseBank();
            return 2;
        case kFileId:
            ShowFileMenu();
            return 2;
        case kImpulseSetId:
        case kPresetId:
        case kInstrumentId:
            ShowChoiceMenu(id);
            return 2;
        default:
            return 0;
        }
    }
    // The four selectors have ids 0 to 3, so this keeps the File button and the switches out of
    // CycleForm.
    if (id > kInstrumentId || !ModifierHeld())
        return 0;
    CycleForm(id);
    return 2;
}

// Relies on OnButtonHit having checked the model for null. In each case the caption is redrawn
// with the new form first and the model is told afterwards.
void CSpaceSelection::CycleForm(UINT id)
{
    switch (id) {
    case kBankId:
        // The bank alternates between forms 1 and 2 and never returns to 0, unlike the other
        // selectors, which step through 0, 1 and 2.
        m_bankForm = m_bankForm == 1 ? 2 : 1;
        RefreshCaption(kBankId, true);
        m_model->SetValue(vpid::kBankForm, tFXValue::Int(m_bankForm), 0);
        break;
    case kImpulseSetId:
        m_impulseSetForm = (m_impulseSetForm + 1) % 3;
        RefreshCaption(kImpulseSetId, true);
        m_model->SetValue(vpid::kImpulseSetForm, tFXValue::Int(m_impulseSetForm), 0);
        break;
    case kPresetId:
        m_presetForm = (m_presetForm + 1) % 3;
        RefreshCaption(kPresetId, true);
        m_model->SetValue(vpid::kPresetForm, tFXValue::Int(m_presetForm), 0);
        break;
    case kInstrumentId:
        // Ctrl switches the channel part of the text on or off and leaves the form alone; Shift or
        // Alt without Ctrl steps the form.
        if (GetKeyState(VK_CONTROL) < 0)
            m_withChannels = !m_withChannels;
        else
            m_instrumentForm = (m_instrumentForm + 1) % 3;
        RefreshCaption(kInstrumentId, true);
        m_model->SetValue(vpid::kInstrumentForm,
                          tFXValue::Int((m_withChannels ? 1 : 0) + 2 * m_instrumentForm), 0);
        break;
    default:
        break;
    }
}

// Lets the user pick a bank, and optionally one of its presets, then loads it. If loading fails, a
// message is shown and the former bank and preset are put back where possible.
void CSpaceSelection::ChooseBank()
{
    CButtonControl* button = GetButton(kBankId);
    if (button != nullptr)
        button->CommitClick();
    CVipBankMenuSource source(m_model);
    BankMenuBuilder menu(m_hWnd, source, tBankMenuSettings::Read());
    menu.Build();
    int preset = -1;
    int chosen = 0;
    {
        // The inner block ends the menu scope as soon as tracking is over, before the menu is
        // freed and before a message box can appear.
        const CVipMenuScope open;
        chosen = menu.Track(MenuPoint(kBankId), &preset);
    }
    menu.Free();
    if (chosen == 0)
        return;
    // The menu returns the bank number plus one, leaving 0 for no choice.
    const int bank = chosen - 1;
    const int count = m_model->RefreshBankList(1, 0);
    // Capped to the refreshed list: with 5 banks and a current number of 7 it becomes 4. An empty
    // list gives -1, which below means there is nothing to go back to.
    const int previous = std::min(count - 1, m_model->GetCurrentBank());
    // Read before SelectBank, which may change the current preset, so that the failure path can
    // restore it.
    const int previousPreset = m_model->GetCurrentPreset();
    if (button != nullptr) {
        button->SetText(m_model->GetBankText(bank, m_bankForm).c_str());
        button->Redraw(true);
    }
    // A result of 0 means the bank was loaded. The caption was already changed above, which is why
    // the failure path has to set it back.
    if (m_model->SelectBank(bank, kFxMark, preset) == 0)
        return;
    ShowMessageBox(
        "The specified Bank is corrupted or contains invalid data.\r\n\r\nThe Bank File was not loaded",
        "VexaPulse Error", MB_OK);
    // Going back is pointless if the failed bank is the former one, and impossible if there was
    // none or it no longer loads either.
    if (bank == previous || previous < 0 || m_model->SelectBank(previous, kFxMark, -1) != 0)
        return;
    if (button != nullptr) {
        button->SetText(m_model->GetBankText(previous, m_bankForm).c_str());
        button->Redraw(true);
    }
    // The former bank was selected with -1 in place of a preset, so the preset in use before is
    // set separately.
    m_model->SetPreset(previousPreset, kFxMark, 0);
}

void CSpaceSelection::ShowChoiceMenu(UINT id)
{
    int count = 0;
    int current = 0;
    if (id == kImpulseSetId) {
        // The impulse set menu has a single, checked item with the current title. Picking it ends
        // at the test for an unchanged choice, so it changes nothing.
        count = 1;
    } else if (id == kPresetId) {
        count = m_model->GetPresetCount();
        current = m_model->GetCurrentPreset();
    } else {
        const tVpInstrumentEntry* list = nullptr;
        count = m_model->GetInstrumentList(&list);
        current = m_model->GetSelectedInstrument();
    }
    if (count <= 0)
        return;
    // The model's choice, at most the last item; -1 (none chosen yet) checks no item, and
    // any item chosen then is applied.
    current = std::min(current, count - 1);
    HMENU menu = CreatePopupMenu();
    for (int i = 0; i < count; ++i) {
        std::string text;
        if (id == kImpulseSetId)
            text = m_model->GetImpulseSetTitle(m_impulseSetForm);
        else if (id == kPresetId)
            text = m_model->GetPresetName(i, m_presetForm);
        else
            text = m_model->GetInstrumentText(i, m_instrumentForm, m_withChannels);
        AppendMenuA(menu, MF_STRING | (i == current ? MF_CHECKED : 0u), UINT_PTR(i + 1),
                    NarrowText(WidenText(text), true).c_str());
    }
    // The last argument FALSE makes Windows look the item up by id, not by position, hence the
    // same plus one as in AppendMenuA.
    if (current >= 0)
        SetMenuDefaultItem(menu, UINT(current + 1), FALSE);
    const int chosen = TrackMenu(menu, MenuPoint(id));
    if (chosen <= 0) {
        // The instrument in use is applied again when its menu closes without a choice.
        if (id == kInstrumentId && current >= 0)
            m_model->SetSelectedInstrument(current);
        return;
    }
    const int choice = chosen - 1;
    // Choosing the current preset again does nothing, but choosing the current instrument applies
    // it once more, as closing its menu does.
    if (choice == current && id != kInstrumentId)
        return;
    if (id == kPresetId) {
        m_model->SetPreset(choice, kFxMark, 0);
    } else if (id == kInstrumentId) {
        m_model->SetSelectedInstrument(choice);
    }
    RefreshCaption(id, true);
}

// An item's id is its index among the choices plus one, and separators count too. If choice 2 is a
// separator, choice 3 still has id 4, and subtracting one gives DoFileChoice the right index.
void CSpaceSelection::ShowFileMenu()
{
    HMENU menu = CreatePopupMenu();
    for (int i = 0; i < m_model->GetNumFileChoices(); ++i) {
        bool enabled = false;
        const std::string text = m_model->GetFileChoice(i, &enabled);
        if (CVPulseUIData::GetFileChoiceCommand(i) == 0) {
            AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        AppendMenuA(menu, MF_STRING | (enabled ? 0u : UINT(MF_GRAYED | MF_DISABLED)), UINT_PTR(i + 1),
                    text.c_str());
    }
    const int chosen = TrackMenu(menu, MenuPoint(kFileId));
    if (chosen > 0)
        m_model->DoFileChoice(chosen - 1);
}

// Only the model is written here. The field beside the knob follows when kInputMaster arrives
// through OnParamChanged, which sets both controls.
LRESULT CSpaceSelection::OnValueChanged(WPARAM wParam, LPARAM lParam)
{
    if (wParam == kInputLevelId && m_model != nullptr)
        m_model->SetValue(vpid::kInputMaster, tFXValue::Int(int(lParam)), kFxMark);
    return 0;
}

LRESULT CSpaceSelection::OnTextCommitted(WPARAM wParam, LPARAM lParam)
{
    if (wParam != kInputLevelId || m_inputField == nullptr || m_model == nullptr)
        return 0;
    // Typed numbers can lie outside the knob's range: 200 becomes 127 and -5 becomes 0.
    // SetInputLevel then writes the corrected number back into the field, so field, knob and model
    // agree.
    const int value = std::clamp(m_inputField->GetInt(), 0, kInputLevelMax);
    SetInputLevel(value, true);
    m_model->SetValue(vpid::kInputMaster, tFXValue::Int(value), 0);
    return 0;
}

// PtInRect leaves out the right and bottom edges, so the clickable area is x 30 to 253 and y 22 to
// 147, exactly the drawn picture.
void CSpaceSelection::OnLButtonDown(UINT flags, CPoint point)
{
    // The compact form shows no picture to click.
    if ((m_options & kCompact) == 0 && PtInRect(&kPictureArea, POINT{point.x, point.y}) != FALSE)
        TogglePicture();
    // The base class gets each press, including one that has just switched the picture.
    CGroupControl::OnLButtonDown(flags, point.x, point.y);
}
