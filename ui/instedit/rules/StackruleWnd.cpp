/*
 * Shows and edits one stack rule record: how a member is selected, and a play zone per member
 * drawn as rows under a keyboard. Control messages change the shared record, zones directly and
 * keyswitch keys through m_edit, and WriteRecord sends it to the engine once an edit ends. The
 * rows are a view onto the members: row r shows member m_firstVisible + r, so scrolling refills
 * the same controls. A timer polls the engine for the playing member, learned values and struck
 * keys. Create must build and lay out the controls before that timer starts, and OnDestroy stops
 * it before deleting them.
 */
#include "ui/instedit/rules/StackruleWnd.h"

#include "engine/services/rules/RXRule.h"
#include "ui/toolkit/PopupAtCorner.h"
#include "ui/instedit/rules/ControllerNames.h"
#include "ui/instedit/rules/EditTemplatesDlg.h"
#include "ui/instedit/rules/RulePanelLook.h"
#include "ui/instedit/rules/RuleRecords.h"
#include "ui/instedit/rules/SaveTemplateDlg.h"
#include "ui/instedit/rules/TemplateMenu.h"
#include "ui/toolkit/Adornments.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/EditTextControl.h"
#include "ui/toolkit/controls/GroupControl.h"
#include "ui/toolkit/controls/LedControl.h"
#include "ui/toolkit/controls/VexaScrollBar.h"
#include "ui/toolkit/keyboard/KeyboardControl.h"
#include "ui/toolkit/keyboard/KeyboardRangeControl.h"
#include "utils/NoteNames.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

using namespace RuleRecords;

namespace {

constexpr int kKeySizeStyle = 3;
constexpr int kFieldHeight = 17;
constexpr int kCaptionHeight = 14;
constexpr int kNameX = 124;
constexpr int kNameY = 10;
constexpr int kNameWidth = 360;
constexpr int kNameLimit = 255;
constexpr int kGroupLeft = 4;
constexpr int kSelectHeight = 60;
constexpr int kZonesHeight = 400;
constexpr int kBarHeight = 20;
constexpr int kScrollWidth = 19;
constexpr int kBottomWidth = 94;
constexpr int kBottomStep = 104;
constexpr int kMinimumExtraWidth = 54;
constexpr int kMinimumExtraHeight = 233;
constexpr int kPreviewVelocity = 100;
constexpr int kHoldTicks = 3;
// Labels and captions stand on the dark panel: light ink.
constexpr Gdiplus::ARGB kStackLabelColour = 0xFFE8E8E8;
constexpr Gdiplus::ARGB kGroupText = 0xFFF0F0F0;
constexpr Gdiplus::ARGB kGroupFrame = 0xFF505860;
constexpr Gdiplus::ARGB kGroupActiveFrame = 0xFF707880;
constexpr Gdiplus::ARGB kHatch = 0x800000FF;
// Key zones in pairs, the odd one hatched (outside the play zone shown): a region of
// the selected member on a black (0) or white (2) key, of the stack (4, 6), no region
// (8), the member's keyswitch keys (10), the keyswitch range (12).
constexpr Gdiplus::ARGB kZones[7] = {0x70FFFF00, 0x70FFFF00, 0x208080C4, 0x208080C4,
                                     0x80000000, 0x4080FF80, 0x405050FF};

const wchar_t* ModeText(uint32_t mode)
{
    if (mode == 1)
        return L"MIDI Controller";
    return mode == 2 ? L"Keyswitch" : L"None (all members active)";
}

int ControlHeight(CButtonControl* button)
{
    int width = 0;
    int height = 0;
    button->GetImageSize(&width, &height);
    // An image that reports no height falls back to the plain field height, so a control is not
    // laid out with height 0.
    return height > 0 ? height : kFieldHeight;
}

// Moves a control; a hidden one draws nothing and takes no presses.
void Place(CWnd* wnd, int x, int y, int width, int height, bool shown = true)
{
    // Controls without a window are skipped. The move itself paints nothing (SWP_NOREDRAW), so a
    // caller that moves controls has to redraw afterwards. Sizes below zero become 0.
    if (wnd == nullptr || wnd->m_hWnd == nullptr)
        return;
    if (auto* base = dynamic_cast<CXS3BaseWnd*>(wnd))
        base->m_drawingEnabled = shown;
    if (auto* button = dynamic_cast<CButtonControl*>(wnd))
        button->m_visible = shown;
    ::SetWindowPos(wnd->m_hWnd, nullptr, x, y, std::max(0, width), std::max(0, height),
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW | (shown ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

void Show(CButtonControl* button, bool shown)
{
    if (button == nullptr || button->m_hWnd == nullptr)
        return;
    button->m_visible = shown;
    button->m_drawingEnabled = shown;
    // SW_SHOWNA shows the button without activating it, so the keyboard focus stays where it was.
    button->ShowWindow(shown ? SW_SHOWNA : SW_HIDE);
}

CRect PlacedRect(CWnd* wnd, HWND in)
{
    CRect rect;
    if (wnd == nullptr || wnd->m_hWnd == nullptr)
        return rect;
    // The rectangle comes in screen coordinates; mapping it as two points turns it into the client
    // coordinates of `in`, the form that Place expects for a child of that window.
    wnd->GetWindowRect(&rect);
    ::MapWindowPoints(nullptr, in, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Takes the window down before the object behind it is deleted, then clears the pointer, so later
// null checks such as the one in Layout see that the control is gone. A null pointer passes
// through unchanged.
template <typename T> void Destroy(T*& wnd)
{
    if (wnd != nullptr && wnd->m_hWnd != nullptr)
        wnd->DestroyWindow();
    delete wnd;
    wnd = nullptr;
}

bool IsBlackKey(int key)
{
    // Key 0 is a C, so the remainder is the semitone above C: key 61 gives 1, a black key, and key
    // 64 gives 4, a white one.
    const int n = key % 12;
    return n == 1 || n == 3 || n == 6 || n == 8 || n == 10;
}

std::wstring Widen(const char* text)
{
    std::wstring wide;
    // The cast through unsigned char keeps bytes above 127 positive: 0xE9 becomes character 0x00E9
    // and is not sign-extended. Each byte becomes one character; no code page is applied.
    for (const char* c = text; *c != 0; ++c)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    return wide;
}

} // namespace

BEGIN_MESSAGE_MAP(CRXStackruleWnd, CXS3BaseWnd)
ON_WM_DESTROY()
ON_WM_SIZE()
ON_WM_TIMER()
ON_WM_VSCROLL()
ON_WM_PARENTNOTIFY()
ON_MESSAGE(UWM_BUTTON_STATE, OnButtonState)
ON_MESSAGE(UWM_VALUE_CHANGED, OnValueChanged)
ON_MESSAGE(UWM_VALUE_EDIT_END, OnValueEditEnd)
ON_MESSAGE(UWM_NOTE_ON, OnNoteOn)
ON_MESSAGE(UWM_NOTE_OFF, OnNoteOff)
ON_MESSAGE(UWM_TEXT_COMMITTED, OnTextCommitted)
END_MESSAGE_MAP()

CRXStackruleWnd::CRXStackruleWnd(const tXS3WndStyle* style, IRuleEngine* engine, CRXRule* rule,
                                 uint8_t* record, int channel, int middleCOctave)
    : CXS3BaseWnd(style), m_font(RulePanelLook::MakeFont()), m_middleCOctave(middleCOctave), m_engine(engine),
      m_rule(rule), m_record(record), m_edit(record, engine->GetMemberCount()),
      m_channel(std::clamp(channel, 0, 15)), m_texture(RulePanelLook::StackRuleTexture())
{
    // The copy is cut to the size of m_name and stays terminated. Without an instrument the name
    // keeps its initial value.
    if (m_engine->HasInstrument())
        std::snprintf(m_name, sizeof(m_name), "%s", m_engine->GetName().c_str());
    // Both tables stay in the engine and are read again on each tick by EchoKeys, so they must
    // outlive the panel's timer. If either is null, played keys are not echoed.
    m_keyDown = m_engine->GetKeyDownFlags();
    m_noteEvents = m_engine->GetNoteEvents();
}

CRXStackruleWnd::~CRXStackruleWnd()
{
    // The window has to go while this class is still whole: DestroyWindow sends WM_DESTROY, and
    // OnDestroy then deletes the controls. In the base destructor this class's members would
    // already be gone.
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CRXStackruleWnd::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    if (!CXS3BaseWnd::Create(nullptr, TEXT("CRXStackruleWnd"), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, *rect,
                             parent, id, nullptr, owner))
        return FALSE;
    // Drawing is held off until the controls are built, placed and filled, so half-finished states
    // are not painted. The helpers below test this flag before they redraw.
    m_drawingEnabled = false;
    m_engine->GetKeyMask(m_stackMask.data(), nullptr);
    BuildControls();

    // The members, and their default zones where the rule still gives the whole keyboard.
    m_memberCount = std::min(m_engine->GetMemberCount(), RuleRecords::kMaxMembers);
    for (uint32_t m = 0; m < m_memberCount; ++m) {
        // Each member has two bytes, low key then high key: member 3 sits 6 and 7 bytes past
        // kStackZones. The cap on m_memberCount limits how far this loop reaches into the record.
        // New default zones go into the record only; they reach the engine with the next
        // WriteRecord.
        uint8_t* zone = m_record + kStackZones + 2 * m;
        if (zone[0] == 0 && zone[1] == 127) {
            std::array<uint8_t, 128> mask{};
            m_engine->GetMemberKeyMask(m, mask.data());
            const Zone made = DefaultZone(mask.data());
            zone[0] = made.first;
            zone[1] = made.second;
        }
    }

    CRect client;
    GetClientRect(&client);
    Layout(client.Width(), client.Height());
    // Selection comes after Layout, which sets m_visibleRows, because SelectMember marks only the
    // rows in view. An empty stack selects nothing.
    SelectMember(m_memberCount > 0 ? 0 : -1);
    Refresh();
    SetTimer(kTimerId, kTimerPeriod, nullptr);
    // Setting this after SetTimer is early enough: timer messages are delivered through the
    // message loop, which does not run until Create has returned.
    m_firstPass = true;
    m_drawingEnabled = true;
    if (drawNow)
        RedrawAll();
    return TRUE;
}

void CRXStackruleWnd::BuildControls()
{
    const tXS3WndStyle style = kBufferedWndStyle;
    const Gdiplus::Font* font = m_font.get();
    // Controls are created on this dummy rectangle and get their real position later from Place,
    // Layout or Refresh.
    const RECT nowhere{0, 0, 10, kFieldHeight};
    auto label = [&](CXS3BaseWnd* control, const wchar_t* text) {
        control->m_underAdornments.push_back(new CLabelAdornment(text, CLabelAdornment::kAnchorCentreY,
                                                                 Gdiplus::Color(kStackLabelColour), font));
    };
    auto caption = [&](UINT id, const wchar_t* text, int width, CWnd* parent, CXS3BaseWnd* owner,
                       Gdiplus::StringAlignment alignment) {
        // Captions are button controls that show only text, so Show and GetButton can treat them
        // like the real buttons.
        auto* made = new CButtonControl(&style, 0, width, CButtonControl::kPlain, text, font);
        made->m_optionBits |= CButtonControl::kCaptionOnly;
        made->m_textColour = kStackLabelColour;
        made->m_textAlignment = alignment;
        made->Create(&nowhere, parent, id, owner, false);
        return made;
    };
    auto popup = [&](UINT id, const wchar_t* text, int width, CWnd* parent, CXS3BaseWnd* owner) {
        auto* made = new CPopupMenuButtonControl(&style, width, text, font);
        made->Create(&nowhere, parent, id, owner, false);
        return made;
    };
    auto field = [&](UINT id, const wchar_t* text, int width, CWnd* parent, CXS3BaseWnd* owner) {
        auto* made = new CEditTextControl(&style, width, text, font,
                                          CEditTextControl::kEditLeftAligned |
                                              CEditTextControl::kEditCommitOnFocusLoss);
        made->Create(&nowhere, parent, id, owner, false);
        return made;
    };
    auto button = [&](UINT id, const wchar_t* text, int width, int imageStyle, int behaviour, CWnd* parent,
                      CXS3BaseWnd* owner) {
        auto* made = new CButtonControl(&style, imageStyle, width, behaviour, text, font);
        made->Create(&nowhere, parent, id, owner, false);
        return made;
    };

    m_nameField = field(kNameId, Widen(m_name).c_str(), kNameWidth, this, this);
    m_nameField->m_textLimit = kNameLimit;
    label(m_nameField, L"Stack name");
    Place(m_nameField, kNameX, kNameY, kNameWidth, ControlHeight(m_nameField));

    const int whiteWidth = static_cast<int>(CKeyboardControl::GetKeySize(kKeySizeStyle).cx);
    // This is only the starting width for both groups. Layout keeps their top left corners and
    // stretches them to the panel.
    const int groupWidth = CKeyboardControl::kWhiteKeyCount * whiteWidth + 24 - kGroupLeft;
    const int selectTop = kNameY + ControlHeight(m_nameField) + 20;
    const RECT selectRect{kGroupLeft, selectTop, kGroupLeft + groupWidth, selectTop + kSelectHeight};
    m_selectGroup = new CGroupControl(&style, CGroupControl::kFramed, L"INSTRUMENT SELECT", font, kGroupText,
                                      kGroupFrame, kGroupActiveFrame);
    m_selectGroup->Create(&selectRect, this, kSelectGroupId, this, false);
    CGroupControl* group = m_selectGroup;
    const int rowY = group->GetCaptionHeight() + 10;
    m_mode = popup(kModeId, L"", 180, group, group);
    label(m_mode, L"Instrument selector");
    const int popupHeight = ControlHeight(m_mode);
    Place(m_mode, 120, rowY, 180, popupHeight);
    m_modeCaption = caption(kModeCaptionId, L"", 90, group, group, Gdiplus::StringAlignmentFar);
    Place(m_modeCaption, 310, rowY, 90, popupHeight);
    m_controller = popup(kControllerId, L"", 150, group, group);
    // Refresh collapses the controller menu to zero width outside controller mode, so its full
    // rectangle is kept here. It covers the same place as the two keyswitch fields, and the mode
    // decides which of them is visible.
    m_controllerFull = CRect(400, rowY, 550, rowY + popupHeight);
    m_switchLow = field(kSwitchLowId, L" ", 70, group, group);
    m_switchHigh = field(kSwitchHighId, L" ", 70, group, group);
    Place(m_switchLow, 400, rowY, 70, ControlHeight(m_switchLow));
    Place(m_switchHigh, 480, rowY, 70, ControlHeight(m_switchHigh));
    m_learn = button(kLearnId, L"Learn", 80, 4, CButtonControl::kToggle, group, group);
    Place(m_learn, 560, rowY, 80, ControlHeight(m_learn));
    m_status = caption(kStatusId, L"", 150, group, group, Gdiplus::StringAlignmentNear);
    Place(m_status, 400, group->GetCaptionHeight() + 27, 150, kCaptionHeight);
    m_use = caption(kUseId, L"Use", 30, group, group, Gdiplus::StringAlignmentFar);
    Place(m_use, 685, rowY, 30, popupHeight);
    m_membersUsed = popup(kMembersUsedId, L"All", 40, group, group);
    Place(m_membersUsed, 715, rowY, 40, popupHeight);
    m_instruments = caption(kInstrumentsId, L"instruments", 75, group, group, Gdiplus::StringAlignmentNear);
    Place(m_instruments, 755, rowY, 75, popupHeight);

    const int zonesTop = selectRect.bottom + 10;
    const RECT zonesRect{kGroupLeft, zonesTop, kGroupLeft + groupWidth, zonesTop + kZonesHeight};
    m_zonesGroup = new CGroupControl(&style, CGroupControl::kFramed, L"PLAYZONES", font, kGroupText,
                                     kGroupFrame, kGroupActiveFrame);
    m_zonesGroup->Create(&zonesRect, this, kZonesGroupId, this, false);
    const SIZE key = CKeyboardControl::GetKeySize(kKeySizeStyle);
    const int keysTop = m_zonesGroup->GetCaptionHeight() + 10;
    // Seven white keys are a placeholder width; Layout sets the real one. The extra pixel closes
    // the right edge of the last key.
    const RECT keysRect{10, keysTop, 10 + 7 * static_cast<int>(key.cx) + 1,
                        keysTop + static_cast<int>(key.cy)};
    m_keyboard = new CKeyboardControl(&style, kKeySizeStyle, 0);
    m_keyboard->m_optionBits |= CKeyboardControl::kOctaveNumbers | CKeyboardControl::kZoneColours;
    m_keyboard->m_hatchForeground = kHatch;
    m_keyboard->m_fixedVelocity = kPreviewVelocity;
    m_keyboard->m_arrowKeysScroll = false;
    // The octave base is held to 3, 4 or 5: a middle C octave of 2 gives 3, and one of 7 gives 5.
    m_keyboard->m_octaveNumberBase = m_middleCOctave < 4 ? 3 : (m_middleCOctave > 4 ? 5 : 4);
    m_keyboard->Create(&keysRect, m_zonesGroup, kKeyboardId, m_zonesGroup, false);
    // Each colour is added twice, plain and then hatched, so colour n gets zones 2n and 2n + 1.
    // Colour computes its zone numbers from this order, so a new colour in the middle would shift
    // the ones after it.
    for (const Gdiplus::ARGB colour : kZones) {
        m_keyboard->AddZone(L"", colour, false);
        m_keyboard->AddZone(L"", colour, true);
    }
    // All rows are created once and start hidden. Layout shows as many as fit, so resizing or
    // scrolling creates no windows. Row r uses the ids kFirstLedId + r and kFirstBarId + r, and
    // the value messages find their row again by subtracting the base.
    for (int r = 0; r < kMaxRows; ++r) {
        const auto i = static_cast<size_t>(r);
        m_leds[i] = new CLedControl(&style, 0);
        const RECT ledRect{0, 0, std::max(1, m_leds[i]->GetLedWidth()),
                           std::max(1, m_leds[i]->GetLedHeight())};
        m_leds[i]->Create(&ledRect, m_zonesGroup, kFirstLedId + static_cast<UINT>(r), m_zonesGroup, false);
        m_bars[i] = new CKeyboardRangeControl(&style, 200, font);
        const RECT barRect{10, 0, 210, kBarHeight};
        m_bars[i]->Create(&barRect, m_zonesGroup, kFirstBarId + static_cast<UINT>(r), m_zonesGroup, false);
        Place(m_leds[i], 0, 0, 8, 8, false);
        Place(m_bars[i], 10, 0, 200, kBarHeight, false);
    }
    m_scroll = new CVexaScrollBar(&style);
    const RECT scrollRect{0, 0, kScrollWidth, 40};
    // The scroll bar is a child of the panel and not of the play zone group, so OnVScroll here
    // receives its messages and Layout has to add the group's corner to its position.
    m_scroll->Create(&scrollRect, this, kScrollId, this, true);
    Place(m_scroll, 0, 0, kScrollWidth, 40, false);

    const wchar_t* const bottom[4] = {L"Clear settings", L"Load template", L"Save template",
                                      L"Edit templates"};
    // The four ids run on from kClearId in the order of the texts; GetButton uses the same
    // distance to index m_bottom.
    for (size_t j = 0; j < 4; ++j)
        m_bottom[j] = button(kClearId + static_cast<UINT>(j), bottom[j], kBottomWidth, 3,
                             CButtonControl::kPush, this, this);
    m_ok = button(kOkId, L"OK", 58, 3, CButtonControl::kPush, this, this);
    m_cancel = button(kCancelId, L"Cancel", 58, 3, CButtonControl::kPush, this, this);
}

void CRXStackruleWnd::GetMinimumSize(int out[2])
{
    // Before the keyboard exists there is no key size to add up, so a fixed width and the bare
    // extra height are returned.
    if (m_keyboard == nullptr || m_keyboard->m_hWnd == nullptr) {
        out[0] = 640;
        out[1] = kMinimumExtraHeight;
        return;
    }
    const SIZE key = CKeyboardControl::GetKeySize(kKeySizeStyle);
    // Layout takes the same extra width off again, so at this minimum the keyboard has room for
    // all its white keys.
    out[0] = CKeyboardControl::kWhiteKeyCount * static_cast<int>(key.cx) + kMinimumExtraWidth;
    out[1] = static_cast<int>(key.cy) + kMinimumExtraHeight;
}

CKeyboardRangeControl* CRXStackruleWnd::GetBar(int row) const
{
    return row >= 0 && row < kMaxRows ? m_bars[static_cast<size_t>(row)] : nullptr;
}

CLedControl* CRXStackruleWnd::GetLed(int row) const
{
    return row >= 0 && row < kMaxRows ? m_leds[static_cast<size_t>(row)] : nullptr;
}

CButtonControl* CRXStackruleWnd::GetButton(UINT id) const
{
    switch (id) {
    case kModeId:
        return m_mode;
    case kModeCaptionId:
        return m_modeCaption;
    case kControllerId:
        return m_controller;
    case kLearnId:
        return m_learn;
    case kStatusId:
        return m_status;
    case kMembersUsedId:
        return m_membersUsed;
    case kOkId:
        return m_ok;
    case kCancelId:
        return m_cancel;
    default:
        // The bottom buttons are found by their distance from kClearId. Any id left over is tried
        // as a text field and ends as null if it is none.
        if (id >= kClearId && id <= kEditTemplatesId)
            return m_bottom[id - kClearId];
        return GetField(id);
    }
}

CEditTextControl* CRXStackruleWnd::GetField(UINT id) const
{
    if (id == kNameId)
        return m_nameField;
    if (id == kSwitchLowId)
        return m_switchLow;
    return id == kSwitchHighId ? m_switchHigh : nullptr;
}

const char* CRXStackruleWnd::GetStackName()
{
    if (m_nameField != nullptr && m_nameField->m_hWnd != nullptr) {
        // An edit still open is ended first, so that the text just typed is in the control when it
        // is read. Once the window is gone, the last text copied into m_name is returned.
        if (m_nameField->IsEditing())
            m_nameField->EndEdit();
        m_nameField->GetTextA(m_name, static_cast<int>(sizeof(m_name)));
    }
    return m_name;
}

// ---- Layout -----------------------------------------------------------------------------

int CRXStackruleWnd::RowsThatFit() const
{
    if (m_keyboard == nullptr || m_keyboard->m_hWnd == nullptr || m_zonesGroup == nullptr ||
        m_zonesGroup->m_hWnd == nullptr)
        return 0;
    CRect zones;
    m_zonesGroup->GetClientRect(&zones);
    const CRect keys = PlacedRect(m_keyboard, m_zonesGroup->m_hWnd);
    // The space under the keyboard, less a margin of 10, is divided by the row pitch. The clamp
    // turns the negative space of a short panel into 0 rows. The result depends on where the
    // keyboard and the group stand now, so both must be placed before this is called.
    const int rows = (zones.bottom - keys.bottom - 10) / kRowPitch;
    return std::clamp(std::min(rows, static_cast<int>(m_memberCount)), 0, kMaxRows);
}

void CRXStackruleWnd::Layout(int width, int height)
{
    if (m_keyboard == nullptr || m_keyboard->m_hWnd == nullptr)
        return;
    // The groups' present rectangles supply their fixed corner; only width, and for the play zones
    // height, follow the panel. The play zone group ends 35 pixels above the bottom, which leaves
    // the strip for the bottom buttons.
    const CRect select = PlacedRect(m_selectGroup, m_hWnd);
    Place(m_selectGroup, select.left, select.top, width - 4 - select.left, select.Height());
    const CRect zones = PlacedRect(m_zonesGroup, m_hWnd);
    Place(m_zonesGroup, zones.left, zones.top, width - 4 - zones.left, height - 35 - zones.top);

    const SIZE key = CKeyboardControl::GetKeySize(kKeySizeStyle);
    const int white = static_cast<int>(key.cx);
    int w =
        std::clamp(width - kMinimumExtraWidth, 8 * white + 1, CKeyboardControl::kWhiteKeyCount * white + 1);
    // Rounds down to whole white keys plus one closing pixel. With keys 10 pixels wide, 505
    // becomes 501, and 501 stays 501.
    w = w + 1 - (w % white);
    const int h = std::min(height, static_cast<int>(key.cy));
    // The keyboard is centred unless that leaves under 35 pixels on its right, where the scroll
    // bar goes. For a width of 600 and w of 541, centring gives 29 but the limit gives 24, so x is
    // 24.
    const int x = std::max(0, std::min((width - w) / 2, width - w - 35));
    const int y = m_zonesGroup->GetCaptionHeight() + 10;
    Place(m_keyboard, x, y, w, h);
    // The bars take their key positions from the keyboard, so a zone's ends line up with the keys
    // above. They must be read after the keyboard has its new size.
    int32_t positions[128];
    for (int k = 0; k < 128; ++k)
        positions[k] = m_keyboard->KeyToX(k);

    const int firstRowY = y + h + 20;
    const int ledWidth = std::max(8, m_leds[0]->GetLedWidth());
    const int ledHeight = std::max(8, m_leds[0]->GetLedHeight());
    // The LED stands 10 pixels left of the keyboard, but no closer to the edge than a third of the
    // margin. With an 8 pixel LED, x = 40 gives 22, while x = 15 gives 4 and not -3.
    const int ledX = std::max(x * 33 / 100, x - ledWidth - 10);
    const int before = m_visibleRows;
    m_visibleRows = RowsThatFit();
    for (int r = 0; r < kMaxRows; ++r) {
        const auto i = static_cast<size_t>(r);
        const bool shown = r < m_visibleRows;
        const int rowY = firstRowY + kRowPitch * r;
        Place(m_leds[i], ledX, rowY + (kBarHeight - ledHeight) / 2, ledWidth, ledHeight, shown);
        Place(m_bars[i], x, rowY, w, kBarHeight, shown);
        m_bars[i]->SetKeyPositions(128, positions);
    }
    // When more rows fit, the view may have to move back so that it does not run past the last
    // member: with 20 members, 8 rows and first member 15, it moves to 12. The rows are then
    // refilled, since newly shown ones may hold old contents.
    if (m_visibleRows != before) {
        const int most = static_cast<int>(m_memberCount) - m_visibleRows;
        if (most < m_firstVisible)
            m_firstVisible = std::max(0, most);
        FillRows();
    }
    // The bar is needed only when some members are out of view, and it has no height to stand in
    // when no row fits.
    const bool scrolls = static_cast<int>(m_memberCount) > m_visibleRows && m_visibleRows > 0;
    Place(m_scroll, zones.left + x + w + 3, zones.top + firstRowY, kScrollWidth,
          std::max(0, m_visibleRows * kRowPitch - 10), scrolls);
    // The bar's positions are the first member in view, 0 to the last whose page still
    // fills the rows: the thumb is as long as the shown share of the members and ends at
    // the lower arrow with the last member in view.
    if (scrolls)
        m_scroll->ShowPages(static_cast<int>(m_memberCount) - m_visibleRows, m_visibleRows, m_firstVisible);

    const int buttonHeight = ControlHeight(m_ok);
    for (size_t j = 0; j < 4; ++j)
        Place(m_bottom[j], 10 + kBottomStep * static_cast<int>(j), height - buttonHeight - 10, kBottomWidth,
              buttonHeight);
    Place(m_cancel, width - 74, 10, 64, buttonHeight);
    Place(m_ok, width - 142, 10, 58, buttonHeight);
}

void CRXStackruleWnd::OnSize(UINT type, int cx, int cy)
{
    CXS3BaseWnd::OnSize(type, cx, cy);
    // Size messages also come while the window is being created, before there are controls, and
    // with zero size when it is minimised. Neither can be laid out.
    if (m_keyboard == nullptr || cx <= 0 || cy <= 0)
        return;
    Layout(cx, cy);
    RulePanelLook::ShowRelaidOut(*this);
}

void CRXStackruleWnd::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    RulePanelLook::DrawPanel(graphics, *this, m_texture.Get(), clip);
}

// ---- Showing the record -------------------------------------------------------------------

Zone CRXStackruleWnd::MemberZone(int member) const
{
    // The member is not checked here; callers pass an index below m_memberCount.
    const uint8_t* zone = m_record + kStackZones + 2 * static_cast<size_t>(member);
    return {zone[0], zone[1]};
}

void CRXStackruleWnd::ShowSwitchKeys()
{
    char name[16] = {};
    FormatNoteName(m_edit.SwitchLow(), name, sizeof(name));
    m_switchLow->SetText(name);
    FormatNoteName(m_edit.SwitchHigh(), name, sizeof(name));
    m_switchHigh->SetText(name);
    // While drawing is held off only the texts change; the redraw that follows later shows them.
    if (m_drawingEnabled) {
        m_switchLow->Redraw(false);
        m_switchHigh->Redraw(false);
    }
}

void CRXStackruleWnd::ShowController()
{
    m_controller->SetText(ControllerName(static_cast<int>(m_edit.Controller())).c_str());
    if (m_drawingEnabled)
        m_controller->Redraw(false);
}

void CRXStackruleWnd::Refresh()
{
    const uint32_t mode = m_edit.Mode();
    m_mode->SetTextW(ModeText(mode));
    m_modeCaption->SetTextW(mode == 1 ? L"Controller" : (mode == 2 ? L"Keyswitch range" : L""));
    const CRect full = m_controllerFull;
    // The fields are hidden before the controller menu is opened out over the same spot. In the
    // other branch the menu is collapsed first, for the same reason.
    if (mode == 1) {
        Show(m_switchLow, false);
        Show(m_switchHigh, false);
        Place(m_controller, full.left, full.top, full.Width(), full.Height(), true);
        ShowController();
    } else {
        Place(m_controller, full.left, full.top, 0, full.Height(), false);
        Show(m_switchLow, mode == 2);
        Show(m_switchHigh, mode == 2);
        if (mode == 2)
            ShowSwitchKeys();
    }
    const uint32_t used = m_edit.MembersUsed();
    // A count equal to the number of members reads as "All": with 5 members, 3 shows "3" and 5
    // shows "All". The temporary string lives until SetTextW returns, so its pointer must not be
    // kept in a variable.
    m_membersUsed->SetTextW(used < m_memberCount ? std::to_wstring(used).c_str() : L"All");
    for (CButtonControl* control : {m_learn, m_status, m_use, m_instruments})
        Show(control, mode != 0);
    Show(m_membersUsed, mode != 0);
    // The rows depend on the members-used count through their LEDs, and the key colours depend on
    // the mode through the keyswitch range, so both are brought up to date here.
    FillRows();
    Colour();
    if (m_drawingEnabled)
        RedrawAll();
}

void CRXStackruleWnd::FillRow(int row)
{
    const auto i = static_cast<size_t>(row);
    const int member = m_firstVisible + row;
    if (row < 0 || row >= kMaxRows || member >= static_cast<int>(m_memberCount))
        return;
    CKeyboardRangeControl* bar = m_bars[i];
    bar->SetTextA(m_engine->GetMemberName(static_cast<uint32_t>(member)).c_str());
    const Zone zone = MemberZone(member);
    bar->m_lowKey = zone.first;
    bar->m_highKey = zone.second;
    bar->SetFocusLook(member == m_selected);
    CLedControl* led = m_leds[i];
    // Members at or past the used count take no part and have no LED. With 3 used, members 0 to 2
    // show one.
    led->m_visible = static_cast<uint32_t>(member) < m_edit.MembersUsed();
    // When no member is known to be playing, m_activeShown is -1 and all the LEDs are lit.
    led->m_lit = m_activeShown < 0 || member == m_activeShown;
    if (m_drawingEnabled && row < m_visibleRows) {
        bar->Redraw(false);
        led->Redraw(false);
    }
}

void CRXStackruleWnd::FillRows()
{
    for (int r = 0; r < m_visibleRows; ++r)
        FillRow(r);
}

void CRXStackruleWnd::Colour()
{
    if (m_keyboard == nullptr)
        return;
    // Marks the keys inside the selected member's play zone or, with nothing selected, inside the
    // zone of at least one member. A zone whose low key lies above its high key marks nothing, and
    // the test against 128 keeps larger record bytes from running off the array.
    std::array<bool, 128> inside{};
    for (uint32_t m = 0; m < m_memberCount; ++m) {
        if (m_selected >= 0 && static_cast<int>(m) != m_selected)
            continue;
        const Zone zone = MemberZone(static_cast<int>(m));
        for (int k = zone.first; k <= zone.second && k < 128; ++k)
            inside[static_cast<size_t>(k)] = true;
    }
    // While the first key is awaited, the old keyswitch range is not drawn, so those keys show
    // what else lies on them.
    const bool showSwitch = m_edit.Mode() == 2 && m_edit.LearnState() != CStackRuleEdit::kWaitFirstKey;
    for (int k = 0; k < 128; ++k) {
        const auto i = static_cast<size_t>(k);
        const int outside = inside[i] ? 0 : 1;
        int zone = 8;
        // The first match wins: the keyswitch range covers the member's regions, those cover the
        // stack's, and the member's own keyswitch keys come last. A black key with a region of the
        // member but outside its play zone gets 0 + 1, the hatched variant.
        if (showSwitch && k >= m_edit.SwitchLow() && k <= m_edit.SwitchHigh())
            zone = 12;
        else if ((m_memberMask[i] & 0x01) != 0)
            zone = IsBlackKey(k) ? 0 : 2;
        else if ((m_stackMask[i] & 0x01) != 0)
            zone = IsBlackKey(k) ? 4 : 6;
        else if ((m_memberMask[i] & 0x40) != 0)
            zone = 10;
        m_keyboard->SetKeyZone(k, zone + outside);
    }
    if (m_drawingEnabled)
        m_keyboard->Redraw(false);
}

void CRXStackruleWnd::SelectMember(int member)
{
    // Any index outside the members becomes -1, no selection. The mask is then left cleared, and
    // only the stack's own regions and the keyswitch range colour the keyboard.
    m_selected = member >= 0 && member < static_cast<int>(m_memberCount) ? member : -1;
    m_memberMask.fill(0);
    if (m_selected >= 0)
        m_engine->GetMemberKeyMask(static_cast<uint32_t>(m_selected), m_memberMask.data());
    for (int r = 0; r < m_visibleRows; ++r) {
        m_bars[static_cast<size_t>(r)]->SetFocusLook(m_firstVisible + r == m_selected);
        if (m_drawingEnabled)
            m_bars[static_cast<size_t>(r)]->Redraw(false);
    }
    Colour();
}

void CRXStackruleWnd::ScrollTo(int first)
{
    const int before = m_firstVisible;
    // The inner max keeps the upper limit at 0 when all members fit; std::clamp needs a limit that
    // is not below its lower one.
    m_firstVisible = std::clamp(first, 0, std::max(0, static_cast<int>(m_memberCount) - m_visibleRows));
    // The thumb is set even when no row moves, so a drag past the end is brought back to the
    // position in use.
    if (m_scroll != nullptr && m_scroll->m_hWnd != nullptr)
        m_scroll->SetScrollPos(m_firstVisible);
    // A scroll that moves no row (the bar let go where it stands, a line past the last
    // member) leaves the rows as they are: drawing them all again costs as much as a move.
    if (m_firstVisible != before)
        FillRows();
}

void CRXStackruleWnd::WriteRecord()
{
    // The whole record goes out, not just the changed field. Without a rule the edits stay in the
    // record.
    if (m_rule != nullptr)
        m_rule->SendRuleData(kRuleStack, m_record, true);
}

// ---- Input --------------------------------------------------------------------------------

BOOL CRXStackruleWnd::PreTranslateMessage(MSG* msg)
{
    // Up and Down move the selection and are swallowed even when it cannot move, so the focused
    // child does not see them.
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_UP || msg->wParam == VK_DOWN)) {
        const int next = m_selected + (msg->wParam == VK_UP ? -1 : 1);
        if (m_selected >= 0 && next >= 0 && next < static_cast<int>(m_memberCount)) {
            // Selecting first means that the rows refilled by ScrollTo already mark the new
            // member. With members 2 to 6 in view, Down from 6 selects 7 and scrolls to 7 - 5 + 1
            // = 3, just enough to bring it in at the bottom.
            SelectMember(next);
            if (next < m_firstVisible)
                ScrollTo(next);
            else if (next >= m_firstVisible + m_visibleRows)
                ScrollTo(next - m_visibleRows + 1);
        }
        return TRUE;
    }
    return CXS3BaseWnd::PreTranslateMessage(msg);
}

void CRXStackruleWnd::OnParentNotify(UINT message, LPARAM lParam)
{
    // A press on a bar goes to the bar, not to the panel; this notification is how the panel
    // learns of it and selects the member. Only the low word holds the event, as the high word can
    // carry other data.
    if (LOWORD(message) == WM_LBUTTONDOWN) {
        for (int r = 0; r < m_visibleRows; ++r) {
            HWND bar = m_bars[static_cast<size_t>(r)]->m_hWnd;
            POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ::MapWindowPoints(m_hWnd, bar, &at, 1);
            RECT client{};
            ::GetClientRect(bar, &client);
            // The point was mapped from the panel to the bar, so it can be compared with the bar's
            // own client area. Rows do not overlap, so the search ends at the first hit.
            if (::PtInRect(&client, at) != FALSE) {
                SelectMember(m_firstVisible + r);
                break;
            }
        }
    }
    CXS3BaseWnd::OnParentNotify(message, lParam);
}

void CRXStackruleWnd::OnVScroll(UINT code, UINT position, CScrollBar* bar)
{
    // The cases only name a target, which may lie out of range; ScrollTo limits it. A page up from
    // member 2 asks for -2 and gets 0.
    int first = m_firstVisible;
    switch (code) {
    case SB_LINEUP:
        --first;
        break;
    case SB_LINEDOWN:
        ++first;
        break;
    case SB_PAGEUP:
        first -= 4;
        break;
    case SB_PAGEDOWN:
        first += 4;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        first = static_cast<int>(position);
        break;
    case SB_TOP:
        first = 0;
        break;
    case SB_BOTTOM:
        first = static_cast<int>(m_memberCount) - m_visibleRows;
        break;
    // The end of a scroll keeps the target as it is, and the call below just puts the thumb back
    // on the first visible member.
    case SB_ENDSCROLL:
        break;
    default:
        return;
    }
    ScrollTo(first);
}

void CRXStackruleWnd::StoreZone(int row, LPARAM lParam)
{
    const int member = m_firstVisible + row;
    if (row < 0 || row >= m_visibleRows || member >= static_cast<int>(m_memberCount))
        return;
    // The low word holds the low key and the high word the high key. The second clamp starts at
    // `low`, so the stored pair stays ordered within 0 to 127: 60 and 48 are stored as 60 and 60.
    const int low = std::clamp(static_cast<int>(lParam & 0xFFFF), 0, 127);
    const int high = std::clamp(static_cast<int>((lParam >> 16) & 0xFFFF), low, 127);
    uint8_t* zone = m_record + kStackZones + 2 * static_cast<size_t>(member);
    zone[0] = static_cast<uint8_t>(low);
    zone[1] = static_cast<uint8_t>(high);
}

LRESULT CRXStackruleWnd::OnValueChanged(WPARAM wParam, LPARAM lParam)
{
    const int row = static_cast<int>(wParam) - static_cast<int>(kFirstBarId);
    if (row < 0 || row >= m_visibleRows)
        return kReplyGoOn;
    // While a bar is being changed the record follows but is not sent; OnValueEditEnd does that
    // once. Selecting the member also recolours the keyboard, so the moving zone can be seen.
    StoreZone(row, lParam);
    SelectMember(m_firstVisible + row);
    return kReplyGoOn;
}

LRESULT CRXStackruleWnd::OnValueEditEnd(WPARAM wParam, LPARAM lParam)
{
    const int row = static_cast<int>(wParam) - static_cast<int>(kFirstBarId);
    if (row < 0 || row >= m_visibleRows)
        return kReplyGoOn;
    const CKeyboardRangeControl* bar = m_bars[static_cast<size_t>(row)];
    // The final keys are read from the bar and packed the way StoreZone unpacks them, so both
    // handlers share its limits.
    StoreZone(row, MAKELPARAM(bar->m_lowKey, bar->m_highKey));
    Colour();
    WriteRecord();
    return kReplyGoOn;
}

LRESULT CRXStackruleWnd::OnNoteOn(WPARAM wParam, LPARAM lParam)
{
    if (!m_engine->HasPort())
        return kReplyGoOn;
    const auto key = static_cast<uint8_t>(lParam & 0x7F);
    // One preview note sounds at a time. The previous one is released first, so a second note-on
    // without a note-off between leaves nothing hanging.
    if (m_previewKey >= 0)
        m_engine->SendShortMessage(static_cast<uint8_t>(0x80 | m_channel), static_cast<uint8_t>(m_previewKey),
                                   0);
    // The channel was limited to 0 to 15 in the constructor, so it fits the low four bits of the
    // status byte: channel 2 sends 0x92.
    m_engine->SendShortMessage(static_cast<uint8_t>(0x90 | m_channel), key, kPreviewVelocity);
    m_previewKey = key;
    return kReplyGoOn;
}

LRESULT CRXStackruleWnd::OnNoteOff(WPARAM wParam, LPARAM lParam)
{
    if (m_engine->HasPort() && m_previewKey >= 0)
        m_engine->SendShortMessage(static_cast<uint8_t>(0x80 | m_channel), static_cast<uint8_t>(m_previewKey),
                                   0);
    // The key is forgotten even when there is no port, so a later call does not release it again.
    // OnDestroy relies on this handler to silence a note still sounding.
    m_previewKey = -1;
    return kReplyGoOn;
}

LRESULT CRXStackruleWnd::OnTextCommitted(WPARAM wParam, LPARAM lParam)
{
    const auto id = static_cast<UINT>(wParam);
    if (id == kNameId) {
        // The name is only copied here and does not go into the rule record; GetStackName hands it
        // out.
        m_nameField->GetTextA(m_name, static_cast<int>(sizeof(m_name)));
        return kReplyGoOn;
    }
    if (id != kSwitchLowId && id != kSwitchHighId)
        return kReplyGoOn;
    char text[32] = {};
    GetField(id)->GetTextA(text, static_cast<int>(sizeof(text)));
    const bool changed = m_edit.CommitSwitchKey(id == kSwitchHighId, text, -1);
    // Text that names no note shows the stored key again.
    ShowSwitchKeys();
    // Refused text left the record as it was, so there is nothing to recolour or send.
    if (changed) {
        Colour();
        WriteRecord();
    }
    return kReplyGoOn;
}

// ---- The timer ------------------------------------------------------------------------------

void CRXStackruleWnd::OnTimer(UINT_PTR id)
{
    if (id == kTimerId)
        OnTick();
    else
        CXS3BaseWnd::OnTimer(id);
}

void CRXStackruleWnd::OnTick()
{
    // The member the engine plays now (none outside the members).
    if (m_edit.Mode() != 0 && m_engine->HasInstrument()) {
        const uint8_t* info = m_engine->RefreshStackInfo();
        // The member index is the first 32-bit value of the info block. A missing block or an
        // index past the last member both end as -1, so old engine data cannot light an LED for a
        // member that is not there.
        int active = info != nullptr ? static_cast<int>(ReadU32(info, 0)) : -1;
        if (active < 0 || active >= static_cast<int>(m_memberCount))
            active = -1;
        // The LEDs are touched only when the playing member changes, so a steady state costs no
        // drawing on each tick.
        if (active != m_activeShown) {
            m_activeShown = active;
            for (int r = 0; r < m_visibleRows; ++r) {
                CLedControl* led = m_leds[static_cast<size_t>(r)];
                led->m_lit = active < 0 || m_firstVisible + r == active;
                if (m_drawingEnabled)
                    led->Redraw(false);
            }
        }
    }
    if (m_edit.LearnState() != CStackRuleEdit::kIdle && m_rule != nullptr) {
        const CStackRuleEdit::Tick tick = m_edit.OnTick(m_rule->GetLearnValue(0), m_rule->GetLearnValue2(0));
        // The first learned key is cleared from the engine's slot at once, so the next tick waits
        // for a fresh key.
        if (tick.resetNoteSlot)
            m_rule->GetLearnValue2(1);
        if (tick.write) {
            WriteRecord();
            // Learning runs only in modes 1 and 2, so the mode tells whether a controller or a key
            // range was just learned.
            if (m_edit.Mode() == 1)
                ShowController();
            else
                ShowSwitchKeys();
            Colour();
        }
        if (tick.learnButtonOff)
            LearnButtonOff();
        // The text is compared first, so an unchanged status is not redrawn each tick. This has to
        // follow OnTick in the same pass: when learning ends the status turns empty, and on the
        // next tick the idle state skips the whole block.
        if (m_status->GetCaption() != Widen(m_edit.Status())) {
            m_status->SetText(m_edit.Status());
            if (m_drawingEnabled)
                m_status->Redraw(false);
        }
    }
    EchoKeys();
}

void CRXStackruleWnd::EchoKeys()
{
    if (m_keyDown == nullptr || m_noteEvents == nullptr || m_keyboard == nullptr)
        return;
    if (m_firstPass) {
        // The first pass only takes the current event values as a baseline. Otherwise notes played
        // before the panel opened would light up as new.
        std::memcpy(m_lastEvent.data(), m_noteEvents, m_lastEvent.size());
        m_firstPass = false;
        return;
    }
    // A struck key stays lit for at least three ticks, and while it is held.
    for (int k = 0; k < 128; ++k) {
        const auto i = static_cast<size_t>(k);
        // Any change in a key's event value counts as a strike, so a note pressed and released
        // between two ticks is still seen. Once struck, the hold runs 3, 2, 1, 0 over the next
        // three ticks, and the fourth releases the key if it is up. Another strike starts the hold
        // again without pressing the key twice.
        if (m_noteEvents[i] != m_lastEvent[i]) {
            m_lastEvent[i] = m_noteEvents[i];
            if (!m_lit[i]) {
                m_keyboard->PressKey(k);
                m_keyboard->InvalidateKey(k);
                m_lit[i] = true;
            }
            m_hold[i] = kHoldTicks;
        } else if (m_hold[i] > 0) {
            --m_hold[i];
        } else if (m_lit[i] && m_keyDown[i] == 0) {
            m_keyboard->ReleaseKey(k, true);
            m_keyboard->InvalidateKey(k);
            m_lit[i] = false;
        }
    }
    // Keys changed in this pass are gathered as dirty and painted together at the end.
    if (m_drawingEnabled && m_keyboard->GetDirtyCount() > 0)
        m_keyboard->RedrawDirtyKeys();
}

void CRXStackruleWnd::OnDestroy()
{
    // The timer stops first, so no further tick is started for controls that are about to be
    // deleted.
    KillTimer(kTimerId);
    OnNoteOff(0, 0);
    Destroy(m_nameField);
    Destroy(m_mode);
    Destroy(m_modeCaption);
    Destroy(m_controller);
    Destroy(m_switchLow);
    Destroy(m_switchHigh);
    Destroy(m_learn);
    Destroy(m_status);
    Destroy(m_use);
    Destroy(m_membersUsed);
    Destroy(m_instruments);
    // The group goes after the controls inside it. Destroying a window also destroys its child
    // windows, so the other order would take those windows away before their own objects were
    // dealt with.
    Destroy(m_selectGroup);
    for (CKeyboardRangeControl*& bar : m_bars)
        Destroy(bar);
    for (CLedControl*& led : m_leds)
        Destroy(led);
    // The keyboard follows the bars and LEDs, and their common parent group comes last. From here
    // on, functions that test m_keyboard for null return early.
    Destroy(m_keyboard);
    Destroy(m_zonesGroup);
    Destroy(m_scroll);
    for (CButtonControl*& button : m_bottom)
        Destroy(button);
    Destroy(m_ok);
    Destroy(m_cancel);
    CXS3BaseWnd::OnDestroy();
}
