/*
 * Edits the key map of one MIDI channel on two keyboards, source keys above and destination keys
 * below. Create builds the controls, and Layout places them again at each new size. A press
 * arrives first as a note message and then as mouse messages the keyboards forward; press, move
 * and release share the selection, the anchor, the hovered key and the pressing and dragging
 * flags. Edits go straight into m_record, the Colour methods draw from it, and WriteRecord hands
 * it to the rule. Rule flag 1 lets keys sound as played, 0 sends them through the map.
 */
#include "ui/instedit/rules/KeymapWnd.h"

#include "engine/services/rules/RXRule.h"
#include "platform/mfc/Cursor.h"
#include "ui/toolkit/PopupAtCorner.h"
#include "ui/instedit/rules/EditTemplatesDlg.h"
#include "ui/instedit/rules/RulePanelLook.h"
#include "ui/instedit/rules/RuleRecords.h"
#include "ui/instedit/rules/RuleResources.h"
#include "ui/instedit/rules/SaveTemplateDlg.h"
#include "ui/instedit/rules/TemplateMenu.h"
#include "ui/toolkit/Adornments.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/GroupControl.h"
#include "ui/toolkit/keyboard/KeyboardControl.h"

#include <algorithm>
#include <map>
#include <string>

namespace {

constexpr int kKeySizeStyle = 8;
constexpr int kMargin = 14;
constexpr int kCaptionHeight = 14;
constexpr int kCaptionWidth = 140;
constexpr int kHelpWidth = 500;
constexpr int kToolsWidth = 416;
constexpr int kToolsHeight = 52;
constexpr int kToolSize = 24;
// Each tool takes 24 pixels for its button, 4 of gap and 96 for its caption; with 10 more between
// tools that makes the step of 134.
constexpr int kToolX[3] = {14, 148, 282};
constexpr int kToolCaptionWidth = 96;
constexpr int kPopupX = 504;
constexpr int kPopupWidth = 130;
constexpr int kStatusX = 636;
constexpr int kStatusWidth = 250;
constexpr int kArrowWidth = 16;
constexpr int kBottomWidth = 94;
constexpr int kBottomStep = 108;
constexpr int kMinimumWidth = 840;
constexpr int kMinimumExtraHeight = 166;
constexpr int kPreviewVelocity = 100;
constexpr uint8_t kAllNotesOff = 123;
constexpr int kTextImageStyle = 3;
constexpr Gdiplus::ARGB kHatch = 0x800000FF;
constexpr Gdiplus::ARGB kSelectedZone = 0x60FFC000;
constexpr Gdiplus::ARGB kRemappedZone = 0x60FFFF00;
// Labels and captions stand on the dark panel: light ink.
constexpr Gdiplus::ARGB kKeymapLabelColour = 0xFFE8E8E8;
constexpr Gdiplus::ARGB kGroupText = 0xFFF0F0F0;
constexpr Gdiplus::ARGB kGroupFrame = 0xFF505860;
constexpr Gdiplus::ARGB kGroupActiveFrame = 0xFF707880;
// Answers to the controls' messages: OnNoteOn gives kReplyGoOn throughout, and OnButtonState gives
// kReplyRestore for the buttons whose work is done inside the panel.
constexpr LRESULT kReplyGoOn = 0;
constexpr LRESULT kReplyRestore = 2;
// The base zones of both keyboards: selected (0, 1), with a region (2, 3), without (4,
// 5), a key-switch key (6, 7).
constexpr Gdiplus::ARGB kBaseZones[8] = {0x60FFC000, 0x60FFC000, 0x60FFFFFF, 0x60FFFFFF,
                                         0x60000000, 0x60000000, 0x6000FF00, 0x6000FF00};
// Positions in kBaseZones, in steps of two because each look has a plain and a hatched zone. They
// hold only while the base zones are the first ones a keyboard gets.
enum
{
    kZoneSelected = 0,
    kZoneRegion = 2,
    kZoneSilent = 4,
    kZoneSwitch = 6,
};
// Menu ids that carry two values: the learn mode in the low 16 bits and the controller in the high
// 16. 0x400002 is mode 2 with controller 0x40, which is 64.
constexpr uint32_t kLearnModWheel = 0x10002;
constexpr uint32_t kLearnSustain = 0x400002;

// This table and the four after it run in step: index 0 is remap, 1 revert, 2 silence. m_tool
// indexes the texts and the cursors, so a new order must be applied to all five.
const char* const kHelpTexts[3] = {
    "Drag a Source Key onto a Destination Key to re-map it (CTRL or SHIFT selects multiple source keys)",
    "Click a Source or Destination Key to remove its re-mapping",
    "Click any key to silence it",
};
constexpr UINT kCursorIds[3] = {459, 461, 460};
constexpr UINT kToolIds[3] = {CRXKeymapWnd::kRemapToolId, CRXKeymapWnd::kRevertToolId,
                              CRXKeymapWnd::kSilenceToolId};
constexpr UINT kToolBitmaps[3][2] = {{IDB_KEYMAP_REMAP_UP, IDB_KEYMAP_REMAP_DOWN},
                                     {IDB_KEYMAP_REVERT_UP, IDB_KEYMAP_REVERT_DOWN},
                                     {IDB_KEYMAP_SILENCE_UP, IDB_KEYMAP_SILENCE_DOWN}};
const wchar_t* const kToolCaptions[3] = {L"Remap / Play", L"Revert to original", L"Map to silence"};

bool KeyHeld(int key)
{
    // GetKeyState sets the top bit of its signed result while the key is down, which makes the
    // value negative.
    return ::GetKeyState(key) < 0;
}

int ControlHeight(CButtonControl* button)
{
    int width = 0;
    int height = 0;
    button->GetImageSize(&width, &height);
    // A button that reports no image height gets 18 pixels, so it can't be laid out flat.
    return height > 0 ? height : kCaptionHeight + 4;
}

// Skips a control that doesn't exist or has no window, and turns negative sizes into 0, which a
// narrow panel can produce. Nothing is redrawn here; after a resize OnSize shows the result in one
// go.
void Place(CWnd* wnd, int x, int y, int width, int height)
{
    if (wnd != nullptr && wnd->m_hWnd != nullptr)
        ::SetWindowPos(wnd->m_hWnd, nullptr, x, y, std::max(0, width), std::max(0, height),
                       SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

// Takes the pointer by reference so that it can be cleared. The window goes before its object, and
// the null left behind is what Layout, OnSize and the Colour methods test for.
template <typename T> void Destroy(T*& wnd)
{
    if (wnd != nullptr && wnd->m_hWnd != nullptr)
        wnd->DestroyWindow();
    delete wnd;
    wnd = nullptr;
}

// The zones both keyboards start with; the odd one of each pair is hatched.
void AddBaseZones(CKeyboardControl& keys)
{
    // The count is read before each zone is added, so from an empty keyboard zones 1, 3, 5 and 7
    // come out hatched.
    for (const Gdiplus::ARGB colour : kBaseZones)
        keys.AddZone(L"", colour, keys.GetZoneCount() % 2 == 1);
}

// A press counts as a drag once the cursor leaves 3 pixels around where it went down.
CRect PressRect(CPoint at)
{
    // PtInRect leaves out the right and bottom edges, hence +4 against -3: a press at 100 allows
    // 97 to 103.
    return {at.x - 3, at.y - 3, at.x + 4, at.y + 4};
}

// The lowest key with a region, or -1.
int LowestKey(const std::array<uint8_t, 128>& mask)
{
    for (int key = 0; key < 128; ++key)
        if (mask[static_cast<size_t>(key)] != 0)
            return key;
    return -1;
}

} // namespace

BEGIN_MESSAGE_MAP(CRXKeymapWnd, CXS3BaseWnd)
ON_WM_DESTROY()
ON_WM_TIMER()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_SIZE()
ON_WM_SETCURSOR()
ON_BN_CLICKED(CRXKeymapWnd::kRemapToolId, OnRemapTool)
ON_BN_CLICKED(CRXKeymapWnd::kRevertToolId, OnRevertTool)
ON_BN_CLICKED(CRXKeymapWnd::kSilenceToolId, OnSilenceTool)
ON_MESSAGE(UWM_NOTE_ON, OnNoteOn)
ON_MESSAGE(UWM_BUTTON_STATE, OnButtonState)
END_MESSAGE_MAP()

CRXKeymapWnd::CRXKeymapWnd(const tXS3WndStyle* style, IRuleEngine* engine, CRXRule* rule, uint8_t* record,
                           int channel, int middleCOctave)
    : CXS3BaseWnd(style), m_font(RulePanelLook::MakeFont()), m_engine(engine), m_middleCOctave(middleCOctave),
      m_rule(rule), m_record(record), m_channel(std::clamp(channel, 0, 15)),
      m_texture(RulePanelLook::KeymapTexture())
{
    for (size_t i = 0; i < 3; ++i)
        m_cursors[i] = AfxLoadCursor(kCursorIds[i]);
}

CRXKeymapWnd::~CRXKeymapWnd()
{
    // The window must go while this object is still a CRXKeymapWnd, so that OnDestroy runs and
    // frees the controls. In the base destructor this class's handlers could no longer be reached.
    if (m_hWnd != nullptr)
        DestroyWindow();
    if (m_ghost.m_hWnd != nullptr)
        m_ghost.DestroyWindow();
}

BOOL CRXKeymapWnd::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    if (!CXS3BaseWnd::Create(nullptr, TEXT("CRXKeymapWnd"), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, *rect,
                             parent, id, nullptr, owner))
        return FALSE;
    // The panel works without the ghost: a failed creation leaves its window handle null, and the
    // drag code tests for that before showing or moving it.
    m_ghost.CreateGhost();
    // Holds back the redraws of the colouring and text methods until all controls are built and
    // placed.
    m_drawingEnabled = false;
    BuildControls(*rect);

    // The instrument's regions; without an instrument every key counts as having one.
    m_keyMask.fill(1);
    // In the mask, bit 0x01 marks a key with a region and 0x40 a key-switch key. The fill with 1
    // above therefore reads as a region on every key.
    if (m_engine->HasInstrument())
        m_engine->GetKeyMask(m_keyMask.data(), m_controllerMask.data());
    const int lowest = LowestKey(m_keyMask);
    // Scrolls in white keys, seven to the octave, to the octave of the lowest key. Key 36 gives 36
    // / 12 = 3, so white key 21; key 96 would give 8, which is cut to 4, so 28. No key at all (-1)
    // starts at 0.
    const int first = 7 * std::min(std::max(lowest, 0) / 12, 4);
    m_sourceKeys->SetFirstVisibleKey(first);

    CRect client;
    GetClientRect(&client);
    // Layout copies the source keyboard's scroll position to the destination keyboard, so the
    // first visible key has to be set before this.
    Layout(client.Width(), client.Height());
    ShowTool();
    ColourBoth();
    SetTimer(kTimerId, kTimerPeriod, nullptr);
    m_drawingEnabled = true;
    if (drawNow)
        RedrawAll();
    return TRUE;
}

void CRXKeymapWnd::BuildControls(const RECT& rect)
{
    const tXS3WndStyle style = MakeWndStyle(kWndBuffered, kBehavePassButtonDown);
    const Gdiplus::Font* font = m_font.get();
    // A stand-by rectangle: Layout gives the panel's own controls their real places, while the
    // tool captions are placed further down, inside their group.
    const RECT nowhere{0, 0, 10, kCaptionHeight};
    auto caption = [&](UINT id, const wchar_t* text, int width, CWnd* parent, CXS3BaseWnd* owner) {
        auto* button = new CButtonControl(&style, 0, width, CButtonControl::kPlain, text, font);
        button->m_optionBits |= CButtonControl::kCaptionOnly;
        button->m_textColour = kKeymapLabelColour;
        button->Create(&nowhere, parent, id, owner, false);
        return button;
    };
    auto button = [&](UINT id, const wchar_t* text, int width, int behaviour) {
        auto* made = new CButtonControl(&style, kTextImageStyle, width, behaviour, text, font);
        made->Create(&nowhere, this, id, this, false);
        return made;
    };
    auto popup = [&](UINT id, const wchar_t* text, const wchar_t* label) {
        auto* made = new CPopupMenuButtonControl(&style, kPopupWidth, text, font);
        made->m_underAdornments.push_back(new CLabelAdornment(label, CLabelAdornment::kAnchorCentreY,
                                                              Gdiplus::Color(kKeymapLabelColour), font));
        made->Create(&nowhere, this, id, this, false);
        return made;
    };
    auto keyboard = [&](UINT id) {
        const auto& size = CKeyboardControl::kSizeStyles[kKeySizeStyle];
        const RECT keysRect{0, 0, 7 * size.whiteWidth + 1, size.whiteHeight};
        auto* keys =
            new CKeyboardControl(&style, kKeySizeStyle,
                                 CKeyboardControl::kOctaveNumbers | CKeyboardControl::kZoneColours |
                                     CKeyboardControl::kZoneTexts | CKeyboardControl::kZoneTextsHorizontal);
        keys->m_hatchForeground = kHatch;
        keys->m_fixedVelocity = kPreviewVelocity;
        keys->m_arrowKeysScroll = false;
        // The octave base is held between 3 and 5: a middle-C octave of 2 gives 3, 4 stays 4 and 6
        // gives 5.
        keys->m_octaveNumberBase = m_middleCOctave < 4 ? 3 : (m_middleCOctave > 4 ? 5 : 4);
        // The panel follows drags across both keyboards, so it needs the mouse messages that would
        // otherwise end in the keyboard under the cursor.
        keys->m_forwardMouse = true;
        keys->Create(&keysRect, this, id, this, false);
        // Must come before anything else adds a zone, or the kZone numbers would point at the
        // wrong looks.
        AddBaseZones(*keys);
        return keys;
    };

    m_sourceCaption = caption(kSourceCaptionId, L"SOURCE KEYS", kCaptionWidth, this, this);
    m_sourceCaption->m_textAlignment = Gdiplus::StringAlignmentNear;
    m_help = caption(kHelpId, L"help here", kHelpWidth, this, this);
    m_help->m_textAlignment = Gdiplus::StringAlignmentNear;
    m_sourceKeys = keyboard(kSourceKeysId);
    m_destCaption = caption(kDestinationCaptionId, L"DESTINATION KEYS", kCaptionWidth, this, this);
    m_destCaption->m_textAlignment = Gdiplus::StringAlignmentNear;
    // The destination caption starts in the active colour, which matches rule flag 0: keys are
    // heard through the map.
    m_destCaption->m_textColour = kActiveCaption;
    m_destKeys = keyboard(kDestinationKeysId);

    const RECT toolsRect{kMargin, 0, kMargin + kToolsWidth, kToolsHeight};
    m_tools = new CGroupControl(&style, CGroupControl::kFramed, L"TOOLS", font, kGroupText, kGroupFrame,
                                kGroupActiveFrame);
    m_tools->Create(&toolsRect, this, kToolsId, this, false);
    const int toolY = m_tools->GetCaptionHeight() + 7;
    for (size_t i = 0; i < 3; ++i) {
        const int right = kToolX[i] + kToolSize;
        // Positions are relative to the group, since buttons and captions are its children; Layout
        // then moves all of them by placing the group alone.
        const CRect at(kToolX[i], toolY, right, toolY + kToolSize);
        m_toolButtons[i].Create(TEXT(""), WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, at, m_tools, kToolIds[i]);
        m_toolButtons[i].LoadBitmaps(kToolBitmaps[i][0], kToolBitmaps[i][1]);
        m_toolCaptions[i] = caption(kToolIds[i] + 1, kToolCaptions[i], kToolCaptionWidth, m_tools, m_tools);
        Place(m_toolCaptions[i], right + 4, toolY + 4, kToolCaptionWidth, kCaptionHeight);
    }

    m_learnPopup = popup(kLearnModeId, L"Off", L"Learn mode");
    m_displayPopup = popup(kDisplayId, L"Note name", L"Display by");
    m_status = caption(kStatusId, L"", kStatusWidth, this, this);
    m_status->m_textAlignment = Gdiplus::StringAlignmentNear;
    m_scrollLeft = button(kScrollLeftId, L"<", kArrowWidth, CButtonControl::kPush);
    m_scrollRight = button(kScrollRightId, L">", kArrowWidth, CButtonControl::kPush);
    const wchar_t* const bottom[4] = {L"Clear settings", L"Load template", L"Save template",
                                      L"Edit templates"};
    // The ids run on from kClearId in the order of the captions. GetButton turns an id back into
    // an index by subtraction, and the load menu opens at m_bottom[1], so order and ids must stay
    // together.
    for (size_t j = 0; j < 4; ++j)
        m_bottom[j] = button(kClearId + static_cast<UINT>(j), bottom[j], kBottomWidth, CButtonControl::kPush);
    m_ok = button(kOkId, L"OK", 58, CButtonControl::kPush);
    m_cancel = button(kCancelId, L"Cancel", 58, CButtonControl::kPush);
    (void)rect;
}

void CRXKeymapWnd::GetMinimumSize(int out[2])
{
    // Two keyboards' height plus the fixed rows around them; the key size comes from the same
    // style the keyboards are built with.
    out[0] = kMinimumWidth;
    out[1] = 2 * static_cast<int>(CKeyboardControl::GetKeySize(kKeySizeStyle).cy) + kMinimumExtraHeight;
}

CButtonControl* CRXKeymapWnd::GetButton(UINT id) const
{
    switch (id) {
    case kSourceCaptionId:
        return m_sourceCaption;
    case kHelpId:
        return m_help;
    case kDestinationCaptionId:
        return m_destCaption;
    case kLearnModeId:
        return m_learnPopup;
    case kDisplayId:
        return m_displayPopup;
    case kStatusId:
        return m_status;
    case kScrollLeftId:
        return m_scrollLeft;
    case kScrollRightId:
        return m_scrollRight;
    case kOkId:
        return m_ok;
    case kCancelId:
        return m_cancel;
    default:
        // The four bottom buttons have consecutive ids, so the distance from kClearId is the array
        // index. Ids of the tools and their captions end in null.
        if (id >= kClearId && id <= kEditTemplatesId)
            return m_bottom[id - kClearId];
        return nullptr;
    }
}

// ---- Layout and looks -------------------------------------------------------------------

void CRXKeymapWnd::Layout(int width, int height)
{
    if (m_sourceKeys == nullptr)
        return;
    const SIZE key = CKeyboardControl::GetKeySize(kKeySizeStyle);
    const int white = static_cast<int>(key.cx);
    // Leaves a margin on both sides but shows at least 8 white keys and at most the full keyboard;
    // the extra pixel is the line that closes the last key.
    int w = std::clamp(width - 2 * kMargin, 8 * white + 1, CKeyboardControl::kWhiteKeyCount * white + 1);
    // Cuts the width to whole white keys plus that line. With keys 10 pixels wide, 515 becomes 515
    // + 1 - 5 = 511, which is 51 keys and one pixel.
    w = w + 1 - (w % white);
    const int h = std::min(height, static_cast<int>(key.cy));
    const int x = (width - w) / 2;

    int y = kMargin;
    Place(m_sourceCaption, x, y, kCaptionWidth, kCaptionHeight);
    Place(m_help, x + kCaptionWidth, y, kHelpWidth, kCaptionHeight);
    y += kCaptionHeight + 2;
    Place(m_sourceKeys, x, y, w, h);
    y += h + kMargin;
    Place(m_destCaption, x, y, kCaptionWidth, kCaptionHeight);
    y += kCaptionHeight + 2;
    Place(m_destKeys, x, y, w, h);
    // Both keyboards show the same stretch, so each source key stands right above the destination
    // key of the same number.
    m_destKeys->SetFirstVisibleKey(m_sourceKeys->GetFirstVisibleKey());
    const int right = x + w;
    y += h + kMargin;

    Place(m_tools, kMargin, y, kToolsWidth, kToolsHeight);
    const int popupHeight = ControlHeight(m_learnPopup);
    Place(m_learnPopup, kPopupX, y + 17, kPopupWidth, popupHeight);
    Place(m_displayPopup, kPopupX, y + 42, kPopupWidth, popupHeight);
    // Narrowed to the panel at its smallest width (the texts are shorter than the field).
    Place(m_status, kStatusX, y + 17, std::min(kStatusWidth, width - kStatusX - 4), kCaptionHeight);
    const int arrowHeight = ControlHeight(m_scrollRight);
    Place(m_scrollRight, right - kArrowWidth, y - 7, kArrowWidth, arrowHeight);
    // The arrows hang on the keyboards' right edge, 5 pixels apart: the right one starts at right
    // - 16, the left one at right - 37.
    Place(m_scrollLeft, right - 2 * kArrowWidth - 5, y - 7, kArrowWidth, arrowHeight);

    const int buttonHeight = ControlHeight(m_ok);
    for (size_t j = 0; j < 4; ++j)
        Place(m_bottom[j], kMargin + kBottomStep * static_cast<int>(j), height - buttonHeight - kMargin,
              kBottomWidth, buttonHeight);
    Place(m_cancel, width - 78, 10, 64, buttonHeight);
    Place(m_ok, width - 150, 10, 58, buttonHeight);
}

void CRXKeymapWnd::OnSize(UINT type, int cx, int cy)
{
    CXS3BaseWnd::OnSize(type, cx, cy);
    // A size message can arrive while the window is being created, before there are controls, or
    // with a zero size; neither can be laid out.
    if (m_sourceKeys == nullptr || cx <= 0 || cy <= 0)
        return;
    Layout(cx, cy);
    RulePanelLook::ShowRelaidOut(*this);
}

void CRXKeymapWnd::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    RulePanelLook::DrawPanel(graphics, *this, m_texture.Get(), clip);
}

std::wstring CRXKeymapWnd::Label(int key) const
{
    // Written downwards inside the key: each character on a line of its own.
    std::wstring text;
    // With middle C in octave 3, key 60 becomes "C", "3" on two lines in note name mode and "6",
    // "0" in number mode.
    for (char c : KeymapEdit::KeyLabel(key, m_displayMode, m_middleCOctave)) {
        text += static_cast<wchar_t>(c);
        text += L'\n';
    }
    return text;
}

void CRXKeymapWnd::ColourSource()
{
    if (m_sourceKeys == nullptr)
        return;
    // The first match decides: selection, then region, then key switch, else silent. While
    // learning by keyboard the selection isn't shown here.
    for (int key = 0; key < 128; ++key) {
        const auto k = static_cast<size_t>(key);
        int zone = kZoneSilent;
        if (m_selection[k] != 0 && m_learnMode != kLearnKeyboard)
            zone = kZoneSelected;
        else if ((m_keyMask[k] & 0x01) != 0)
            zone = kZoneRegion;
        else if ((m_keyMask[k] & 0x40) != 0)
            zone = kZoneSwitch;
        m_sourceKeys->SetKeyZone(key, zone);
    }
    if (m_drawingEnabled)
        m_sourceKeys->Redraw(false);
}

void CRXKeymapWnd::ColourDestination()
{
    if (m_destKeys == nullptr)
        return;
    // The labelled zones depend on the current map, so they are built afresh each time; otherwise
    // every redraw during a drag would add more. Adding the base zones first keeps their numbers
    // at 0 to 7.
    m_destKeys->ClearZones();
    AddBaseZones(*m_destKeys);
    // Keys that play the same note share its labelled zone.
    std::map<std::pair<int, Gdiplus::ARGB>, int> labelled;
    // Zones are shared by note and colour together, so one note can have both a selected and a
    // remapped zone. A refused zone is remembered as well and not asked for again.
    auto labelZone = [&](int entry, Gdiplus::ARGB colour) {
        const auto found = labelled.find({entry, colour});
        if (found != labelled.end())
            return found->second;
        const int zone = m_destKeys->AddZone(Label(entry).c_str(), colour, false);
        labelled[{entry, colour}] = zone;
        return zone;
    };
    for (int key = 0; key < 128; ++key) {
        const auto k = static_cast<size_t>(key);
        const int entry = Entry(key);
        int zone = kZoneSilent;
        // The chosen learn destination, or where a dragged key would land (a drag begins
        // with the selection's labels off, so the two never meet).
        const int fromSource = key - (m_hover - m_anchor);
        // Looks back from the destination to the key that would land on it. With anchor 60 and
        // hover 67 the shift is 7, so key 71 lights up if source key 64 is selected. The range
        // test comes before the array access, as keys near the ends have no source.
        const bool dropsHere = m_dragging && m_hover >= 0 && m_anchor >= 0 && fromSource >= 0 &&
                               fromSource < 128 && m_selection[static_cast<size_t>(fromSource)] != 0;
        // Order matters: the drop target hides labels, a label of the selection hides the remapped
        // look, and only a key mapped to itself shows its region or switch colour. An entry of
        // kSilence gets no label unless the key is selected.
        if ((m_learnMode == kLearnKeyboard && key == m_learnDestination) || dropsHere)
            zone = kZoneSelected;
        else if (m_selection[k] != 0 && m_selectionLabels)
            zone = labelZone(entry, kSelectedZone);
        else if (entry != key)
            zone = entry == RuleRecords::kSilence ? kZoneSilent : labelZone(entry, kRemappedZone);
        else if ((m_keyMask[k] & 0x01) != 0)
            zone = kZoneRegion;
        else if ((m_keyMask[k] & 0x40) != 0)
            zone = kZoneSwitch;
        // A keyboard that holds the most zones it takes shows the key plain.
        m_destKeys->SetKeyZone(key, zone >= 0 ? zone : kZoneSilent);
    }
    if (m_drawingEnabled)
        m_destKeys->Redraw(false);
}

void CRXKeymapWnd::ColourBoth()
{
    ColourSource();
    ColourDestination();
}

void CRXKeymapWnd::SetTool(int tool)
{
    m_tool = std::clamp(tool, 0, 2);
    // The other two tools act on the clicked key alone, so a selection left from remapping would
    // only mislead.
    if (m_tool != kToolRemap) {
        m_hover = -1;
        ClearSelection();
        ColourBoth();
    }
    ShowTool();
}

// Sets the cursor at once, because Windows asks for it only when the mouse next moves; OnSetCursor
// keeps it from then on. The help line and the pressed tool button follow m_tool here too, so any
// code that sets m_tool directly must call this.
void CRXKeymapWnd::ShowTool()
{
    ::SetCursor(m_cursors[m_tool]);
    if (m_help != nullptr) {
        m_help->SetText(kHelpTexts[m_tool]);
        if (m_drawingEnabled)
            m_help->Redraw(false);
    }
    for (size_t i = 0; i < 3; ++i)
        if (m_toolButtons[i].m_hWnd != nullptr)
            m_toolButtons[i].SetState(static_cast<int>(i) == m_tool);
}

void CRXKeymapWnd::OnRemapTool()
{
    SetTool(kToolRemap);
}

void CRXKeymapWnd::OnRevertTool()
{
    SetTool(kToolRevert);
}

void CRXKeymapWnd::OnSilenceTool()
{
    SetTool(kToolSilence);
}

BOOL CRXKeymapWnd::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message)
{
    // TRUE ends the handling, so no other window changes the cursor back. A cursor that didn't
    // load leaves the choice to the base class.
    if (hitTest == HTCLIENT && m_cursors[m_tool] != nullptr) {
        ::SetCursor(m_cursors[m_tool]);
        return TRUE;
    }
    return CXS3BaseWnd::OnSetCursor(wnd, hitTest, message);
}

void CRXKeymapWnd::SetStatus(const char* text)
{
    if (m_status == nullptr)
        return;
    m_status->SetText(text);
    if (m_drawingEnabled)
        m_status->Redraw(false);
}

// ---- The record and the engine ----------------------------------------------------------

uint8_t& CRXKeymapWnd::Entry(int key)
{
    // Answers a reference into the record, so assigning to it changes the map at once. The rule
    // hears of it only through WriteRecord. The clamp keeps a key of -1 from reaching outside the
    // channel's entries.
    return m_record[RuleRecords::KeyMapAt(m_channel, std::clamp(key, 0, 127))];
}

// WriteRecord and ReadRecord make the same call and differ in its last argument, which gives the
// direction; without a rule both do nothing.
void CRXKeymapWnd::WriteRecord()
{
    if (m_rule != nullptr)
        m_rule->SendRuleData(kRuleKeyMap, m_record, true);
}

void CRXKeymapWnd::ReadRecord()
{
    if (m_rule != nullptr)
        m_rule->SendRuleData(kRuleKeyMap, m_record, false);
}

void CRXKeymapWnd::SetRuleFlag(int value)
{
    if (m_engine->HasPort()) {
        // Sounding notes are ended before the flag changes. A note started through the map could
        // otherwise get a note-off for a different key and hang.
        m_engine->SendShortMessage(static_cast<uint8_t>(0xB0 | m_channel), kAllNotesOff, 0);
        m_engine->SetPortParameter(kRuleKeyMap, static_cast<uint32_t>(value));
    }
    // Kept even without a port, so the captions change in step with the panel's state.
    m_ruleFlag = value;
    // The keyboard whose keys are heard as they stand is the one named in yellow.
    m_sourceCaption->m_textColour = value == 1 ? kActiveCaption : kQuietCaption;
    m_destCaption->m_textColour = value == 1 ? kQuietCaption : kActiveCaption;
    if (m_drawingEnabled) {
        m_sourceCaption->Redraw(false);
        m_destCaption->Redraw(false);
    }
}

void CRXKeymapWnd::PlayPreview(int key)
{
    if (!m_engine->HasPort())
        return;
    // One preview note at a time: a glide across the keys ends the one before.
    if (m_previewKey >= 0)
        m_engine->SendShortMessage(static_cast<uint8_t>(0x80 | m_channel), static_cast<uint8_t>(m_previewKey),
                                   0);
    // 0x90 is note-on with the channel in the low four bits: on channel 3 the status byte is 0x93.
    // The same key pressed again is ended first and then starts anew.
    m_engine->SendShortMessage(static_cast<uint8_t>(0x90 | m_channel), static_cast<uint8_t>(key),
                               kPreviewVelocity);
    m_previewKey = key;
}

void CRXKeymapWnd::EndPreview()
{
    // Without a sounding preview the rule flag is left as it is.
    if (m_previewKey < 0 || !m_engine->HasPort()) {
        m_previewKey = -1;
        return;
    }
    // The note-off must go out under the flag its note-on was played with, so it precedes
    // SetRuleFlag.
    m_engine->SendShortMessage(static_cast<uint8_t>(0x80 | m_channel), static_cast<uint8_t>(m_previewKey), 0);
    m_previewKey = -1;
    // The keys are heard through the map again, unless learning still needs them as
    // played.
    const bool learning = m_learnMode != kLearnOff && m_learnStep != kWaitController;
    SetRuleFlag(learning ? 1 : 0);
}

// Leaves the engine as it should play without the panel: no preview note and the map in force. It
// runs from OK and Cancel and again from OnDestroy; the second run finds no preview key and just
// sends 0 once more.
void CRXKeymapWnd::OnHostClosing()
{
    if (!m_engine->HasPort())
        return;
    if (m_previewKey >= 0)
        m_engine->SendShortMessage(static_cast<uint8_t>(0x80 | m_channel), static_cast<uint8_t>(m_previewKey),
                                   0);
    m_previewKey = -1;
    m_engine->SetPortParameter(kRuleKeyMap, 0);
    m_ruleFlag = 0;
}

void CRXKeymapWnd::ResetLearnSlots()
{
    if (m_rule == nullptr)
        return;
    m_rule->GetLearnValue(1);
    m_rule->GetLearnValue2(1);
}

// ---- Mouse and keys --------------------------------------------------------------------

int CRXKeymapWnd::KeyAt(CKeyboardControl* keys, CPoint panelPoint) const
{
    if (keys == nullptr || keys->m_hWnd == nullptr)
        return -1;
    // The point is in panel coordinates while the keyboard measures from its own corner. The
    // client test is needed because during a drag the point can lie anywhere, even outside the
    // panel.
    POINT local{panelPoint.x, panelPoint.y};
    ::MapWindowPoints(m_hWnd, keys->m_hWnd, &local, 1);
    RECT client{};
    ::GetClientRect(keys->m_hWnd, &client);
    if (::PtInRect(&client, local) == FALSE)
        return -1;
    return keys->KeyFromPoint(local);
}

LRESULT CRXKeymapWnd::OnNoteOn(WPARAM wParam, LPARAM lParam)
{
    // The low byte of lParam is the key, and wParam is the id of the keyboard it was pressed on.
    const int key = static_cast<int>(lParam & 0xFF);
    if (key > 127)
        return kReplyGoOn;
    const bool fromSource = wParam == kSourceKeysId;
    if (m_tool != kToolRemap) {
        // Works alike on both keyboards: the entry is changed by the key's own number, not by the
        // note it plays. Only the picture follows here; OnLButtonUp sends the record once the
        // button is released.
        Entry(key) = m_tool == kToolRevert ? static_cast<uint8_t>(key) : RuleRecords::kSilence;
        ColourDestination();
        return kReplyGoOn;
    }
    // While a source key is held, more notes from either keyboard would move the anchor and break
    // the drag, so they are ignored.
    if (m_pressing)
        return kReplyGoOn;
    if (fromSource) {
        if (m_engine->HasPort()) {
            // The flag goes first, so that the source key is heard as it stands and not as it is
            // mapped.
            SetRuleFlag(1);
            PlayPreview(key);
        }
        if (KeyHeld(VK_SHIFT)) {
            if (m_shiftAnchor < 0)
                m_shiftAnchor = key;
            ClearSelection();
            // The range runs from the anchor either way, and the anchor stays: with anchor 60, a
            // click on 64 selects 60 to 64, and a next one on 55 selects 55 to 60.
            for (int k = std::min(key, m_shiftAnchor); k <= std::max(key, m_shiftAnchor); ++k)
                m_selection[static_cast<size_t>(k)] = 1;
        } else if (KeyHeld(VK_CONTROL)) {
            // Only noted for now. The key is toggled when the button is released, or joins the
            // selection when a drag begins.
            m_ctrlKey = key;
        } else {
            // A press on a key already selected keeps the whole selection, so that it can be
            // dragged as a group; a plain click narrows it to this key on release.
            if (m_selection[static_cast<size_t>(key)] == 0) {
                ClearSelection();
                m_selection[static_cast<size_t>(key)] = 1;
            }
            m_shiftAnchor = key;
        }
        // The press point; the keyboard passes the press itself on right after this.
        CPoint cursor;
        ::GetCursorPos(&cursor);
        ScreenToClient(&cursor);
        m_pressRect = PressRect(cursor);
        m_pressing = true;
        // The cursor position read here is provisional: OnLButtonDown replaces it once with the
        // point of the press itself.
        m_pressPointTaken = false;
        m_selectionLabels = false;
        m_anchor = key;
        m_hover = -1;
        ColourSource();
        return kReplyGoOn;
    }
    // A destination key is heard through the map, except while learning waits for keys to be
    // played as they are.
    if (m_engine->HasPort())
        SetRuleFlag(m_learnMode != kLearnOff && m_learnStep != kWaitController ? 1 : 0);
    if (m_learnMode == kLearnKeyboard) {
        // While learning by keyboard, the click chooses the target instead of sounding a preview,
        // and the next step is a played source key. Another click before that simply chooses a
        // different target.
        m_learnDestination = key;
        ColourBoth();
        SetStatus("Play source key or click next dest");
        m_auditionKey = -1; // the key auditioned last keeps its mapping
        m_learnStep = kWaitSource;
    } else {
        PlayPreview(key);
    }
    // A press on the destination keyboard starts no drag: with no anchor and m_pressing still
    // false, OnMouseMove leaves it alone.
    ClearSelection();
    m_anchor = -1;
    m_hover = key;
    m_dragging = false;
    if (m_selectionLabels) {
        m_selectionLabels = false;
        ColourDestination();
    }
    return kReplyGoOn;
}

void CRXKeymapWnd::OnLButtonDown(UINT flags, CPoint point)
{
    // A source key's press as its keyboard passes it on: the exact point the drag is
    // measured from.
    if (m_pressing && !m_pressPointTaken) {
        m_pressPointTaken = true;
        m_pressRect = PressRect(point);
    }
    CXS3BaseWnd::OnLButtonDown(flags, point);
}

void CRXKeymapWnd::UpdateGhost()
{
    m_ghost.SetText(KeymapEdit::GhostText(m_selection, m_anchor, m_hover, m_middleCOctave).c_str());
}

void CRXKeymapWnd::OnMouseMove(UINT flags, CPoint point)
{
    if (m_pressing && !m_dragging && !m_pressRect.PtInRect(point)) {
        m_dragging = true;
        // A key pressed with CTRL joins the keys being dragged, even if it wasn't selected before.
        if (m_ctrlKey >= 0) {
            m_selection[static_cast<size_t>(m_ctrlKey)] = 1;
            ColourSource();
        }
        // The text is set before the window appears, so that the one from the last drag never
        // shows.
        UpdateGhost();
        if (m_ghost.m_hWnd != nullptr)
            m_ghost.ShowTopmost();
    }
    if (m_dragging) {
        CPoint screen = point;
        // The ghost is a window of its own and is moved in screen coordinates.
        ClientToScreen(&screen);
        if (m_ghost.m_hWnd != nullptr)
            m_ghost.MoveTo(screen);
        const int over = m_tool == kToolRemap ? KeyAt(m_destKeys, point) : -1;
        // -1 away from the destination keyboard: the highlight goes and the ghost names just the
        // dragged keys.
        m_hover = over;
        if (over >= 0)
            ::SetCursor(m_cursors[kToolRemap]);
        ColourDestination();
        UpdateGhost();
    }
    CXS3BaseWnd::OnMouseMove(flags, point);
}

void CRXKeymapWnd::OnLButtonUp(UINT flags, CPoint point)
{
    // Gives the message to the default handling first; what follows clears the state of the press.
    Default();
    EndPreview();
    if (m_tool != kToolRemap) {
        // Revert and silence changed the record during the press, and it is sent here once for all
        // the keys touched.
        WriteRecord();
        m_anchor = m_hover = -1;
        m_pressing = m_dragging = false;
        return;
    }
    const int source = KeyAt(m_sourceKeys, point);
    const int destination = KeyAt(m_destKeys, point);
    // A release over the source keyboard sets the selection: CTRL toggles the key, a plain release
    // leaves it alone selected. With SHIFT the range made at the press stands.
    if (source >= 0 && !KeyHeld(VK_SHIFT)) {
        auto& selected = m_selection[static_cast<size_t>(source)];
        if (KeyHeld(VK_CONTROL)) {
            selected = selected != 0 ? 0 : 1;
        } else {
            ClearSelection();
            selected = 1;
        }
        ColourSource();
    } else if (m_dragging && destination >= 0 && m_anchor >= 0) {
        KeymapEdit::DropSelection(m_record, m_channel, m_selection, m_anchor, destination);
        // The dropped keys get their new labels on the destination keyboard. Hover is cleared
        // before the colouring, as m_dragging is still set and the drop highlight would cover
        // those labels.
        m_selectionLabels = true;
        m_hover = -1;
        ColourBoth();
        // The rule gets the record before the flag returns to 0, so the keys are heard through the
        // new map at once.
        WriteRecord();
        SetRuleFlag(0);
    }
    // Released away from the destination keyboard: nothing is dropped, and the landing highlight
    // is painted out.
    if (destination < 0) {
        m_hover = -1;
        ColourDestination();
    }
    m_anchor = m_hover = -1;
    m_pressing = m_dragging = false;
    m_ctrlKey = -1;
    if (m_ghost.m_hWnd != nullptr)
        m_ghost.Hide();
}

// ---- Buttons and menus -------------------------------------------------------------------

void CRXKeymapWnd::ChooseLearnMode()
{
    CMenu menu;
    menu.CreatePopupMenu();
    // Off has id 1 because 0 is the answer for a menu closed without a choice, which must leave
    // the mode as it is.
    menu.AppendMenu(MF_STRING, 1, TEXT("Off"));
    menu.AppendMenu(MF_STRING, kLearnModWheel, TEXT("Mod Wheel"));
    menu.AppendMenu(MF_STRING, kLearnSustain, TEXT("Sustain Pedal"));
    menu.AppendMenu(MF_STRING, 3, TEXT("Keyboard"));
    const auto chosen = static_cast<uint32_t>(TrackPopupAtCorner(menu.m_hMenu, m_learnPopup, this));
    menu.DestroyMenu();
    if (chosen == 0)
        return;
    // Undoes the packing of the menu ids: Mod Wheel, 0x10002, becomes mode 2 and controller 1. Off
    // and Keyboard have nothing in the high half and give controller 0.
    m_learnMode = static_cast<int>(chosen & 0xFFFF);
    m_learnController = static_cast<int>(chosen >> 16);
    if (m_learnMode == kLearnController) {
        m_learnPopup->SetText(m_learnController == 1 ? "Mod Wheel" : "Sust Pedal");
        SetStatus("Waiting for controller");
        m_learnStep = kWaitController;
    } else if (m_learnMode == kLearnKeyboard) {
        m_learnPopup->SetText("Keyboard");
        SetStatus("Click to select destination key");
        m_learnStep = kWaitDestination;
        // Set directly and not through SetTool, since the calls below show the tool, clear the
        // selection and recolour for each mode anyway.
        m_tool = kToolRemap;
    } else {
        m_learnMode = kLearnOff;
        m_learnPopup->SetText("Off");
        SetStatus("");
        m_learnStep = kWaitController;
        SetRuleFlag(0);
    }
    ResetLearnSlots();
    ShowTool();
    m_selectionLabels = false;
    // A source or destination picked under the old mode must not be paired with a key of the new
    // one.
    m_learnSource = m_learnDestination = -1;
    m_auditionKey = -1;
    ClearSelection();
    ColourBoth();
    if (m_drawingEnabled)
        m_learnPopup->Redraw(false);
}

void CRXKeymapWnd::ChooseDisplay()
{
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 1, TEXT("Note name"));
    menu.AppendMenu(MF_STRING, 2, TEXT("MIDI note number"));
    ::SetMenuDefaultItem(menu.m_hMenu, static_cast<UINT>(m_displayMode + 1), FALSE);
    const int chosen = TrackPopupAtCorner(menu.m_hMenu, m_displayPopup, this);
    menu.DestroyMenu();
    if (chosen != 1 && chosen != 2)
        return;
    // The menu ids are 1 and 2, the display modes 0 and 1: "MIDI note number" is 2 - 1 = 1, the
    // mode in which KeyLabel writes numbers.
    m_displayMode = chosen - 1;
    m_displayPopup->SetText(chosen == 1 ? "Note name" : "MIDI note number");
    if (m_drawingEnabled)
        m_displayPopup->Redraw(false);
    ColourBoth();
}

void CRXKeymapWnd::Scroll(int whiteKeys)
{
    const int first = m_sourceKeys->GetFirstVisibleKey();
    if ((whiteKeys < 0 && first <= 0) || (whiteKeys > 0 && first >= CKeyboardControl::kWhiteKeyCount - 1))
        return;
    // A step near the left end is cut short: from white key 3, one octave back would be -4 and
    // becomes 0. The destination keyboard takes the position read back from the source keyboard,
    // so the two agree whatever was accepted.
    m_sourceKeys->SetFirstVisibleKey(std::max(0, first + whiteKeys));
    m_destKeys->SetFirstVisibleKey(m_sourceKeys->GetFirstVisibleKey());
    m_sourceKeys->Redraw(false);
    m_destKeys->Redraw(false);
}

LRESULT CRXKeymapWnd::OnButtonState(WPARAM wParam, LPARAM lParam)
{
    // Only a nonzero low word acts, so one click runs its command once and not on both press and
    // release.
    const bool up = (lParam & 0xFFFF) != 0;
    if (!up)
        return kReplyGoOn;
    switch (static_cast<UINT>(wParam)) {
    case kLearnModeId:
        ChooseLearnMode();
        return kReplyRestore;
    case kDisplayId:
        ChooseDisplay();
        return kReplyRestore;
    case kScrollLeftId:
        Scroll(-7);
        return kReplyRestore;
    case kScrollRightId:
        Scroll(7);
        return kReplyRestore;
    case kClearId:
        // Ends a press still in progress, so that no later mouse message drops a selection onto
        // the cleared map.
        m_anchor = m_hover = -1;
        m_pressing = m_dragging = false;
        m_ctrlKey = -1;
        ClearSelection();
        RuleRecords::ClearKeyMapChannel(m_record, m_channel);
        WriteRecord();
        ColourBoth();
        return kReplyRestore;
    case kLoadTemplateId:
        // The last argument is a channel mask with one bit set: channel 3 gives 8. The keyboards
        // are coloured again afterwards, since the record handed over may hold a new map.
        if (m_rule != nullptr)
            ShowTemplateMenu(this, m_rule, kRuleKeyMap, m_record, m_bottom[1], 1U << m_channel);
        ColourBoth();
        return kReplyRestore;
    case kSaveTemplateId: {
        CRXSaveTemplateDlg dialog(m_rule, 1U << m_channel, this);
        dialog.DoModal();
        return kReplyRestore;
    }
    case kEditTemplatesId: {
        CRXEditTemplatesDlg dialog(this);
        dialog.DoModal();
        return kReplyRestore;
    }
    case kOkId:
    case kCancelId:
        // The parent receives the same command a standard dialog button would send, IDOK or
        // IDCANCEL.
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_COMMAND, wParam == kOkId ? IDOK : IDCANCEL);
        OnHostClosing();
        return kReplyGoOn;
    default:
        return kReplyGoOn;
    }
}

// Takes the panel down in order: the timer first, so that no tick meets half-removed controls,
// then the preview and the rule flag while the engine is still to hand. The ghost was created
// without a parent and doesn't go with the panel, so it is destroyed here.
void CRXKeymapWnd::OnDestroy()
{
    KillTimer(kTimerId);
    OnHostClosing();
    if (m_ghost.m_hWnd != nullptr)
        m_ghost.DestroyWindow();
    // The tool captions and buttons are children of the group. Destroying the group first would
    // take their windows with it, so they go before it.
    for (CButtonControl*& caption : m_toolCaptions)
        Destroy(caption);
    for (CBitmapButton& button : m_toolButtons)
        if (button.m_hWnd != nullptr)
            button.DestroyWindow();
    Destroy(m_tools);
    Destroy(m_sourceCaption);
    Destroy(m_help);
    Destroy(m_sourceKeys);
    Destroy(m_destCaption);
    Destroy(m_destKeys);
    Destroy(m_learnPopup);
    Destroy(m_displayPopup);
    Destroy(m_status);
    Destroy(m_scrollLeft);
    Destroy(m_scrollRight);
    for (CButtonControl*& button : m_bottom)
        Destroy(button);
    Destroy(m_ok);
    Destroy(m_cancel);
    // The base class comes last, after every control that was created with this window as its
    // parent is gone.
    CXS3BaseWnd::OnDestroy();
}
