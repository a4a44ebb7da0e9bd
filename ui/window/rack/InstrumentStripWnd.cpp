#include "ui/window/rack/InstrumentStripWnd.h"

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/window/rack/ControllerTable.h"
#include "ui/window/rack/EffectsMenu.h"
#include "ui/window/rack/InstrumentsWnd.h"
#include "ui/window/rack/RecentInstruments.h"
#include "engine/services/content/ContentTree.h"
#include "ui/window/base/EditorBackdrops.h"
#include "ui/window/base/EditorTexture.h"
#include "ui/toolkit/SkinColors.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/EditTextControl.h"
#include "ui/toolkit/controls/LedControl.h"
#include "ui/toolkit/controls/SliderControl.h"
#include "utils/Settings.h"
#include "ui/toolkit/Fonts.h"

namespace {

constexpr int kMinimumLayoutWidth = 720;
// A member strip's "n:" label ends where its number button begins.
constexpr int kMemberLabelRight = 29;
constexpr Gdiplus::ARGB kSelectedNumberColour = 0xFFFFFF00;
constexpr Gdiplus::ARGB kSelectedNumberRim = 0xFF202020;
constexpr int kLayoutWidthWhenNarrow = 719;
// Where the controls placed alike in every strip sit: x from the strip's left edge, or
// from its right (the control's left is then W - x), the width, and the height a control
// without its pictures keeps (each is as tall as its picture otherwise, and centred in
// the strip's height). The number, the name and the light are placed apart.
struct tControlPlace
{
    UINT id;
    bool fromRight;
    int x;
    int width;
    int height;
};
constexpr int kButtonHeight = 17;
constexpr int kSliderHeight = 11;
constexpr tControlPlace kControlPlaces[] = {
    {101, false, 1, 14, kButtonHeight},  // expand
    {104, true, 619, 16, kButtonHeight}, // mute
    {105, true, 603, 16, kButtonHeight}, // solo
    {106, true, 554, 26, kButtonHeight}, // edit
    {107, true, 587, 33, kButtonHeight}, // effects
    {108, true, 524, 62, kButtonHeight}, // first selector
    {109, true, 462, 58, kSliderHeight}, // first slider
    {110, true, 404, 28, kButtonHeight}, // first value
    {111, true, 372, 62, kButtonHeight}, // second selector
    {112, true, 310, 58, kSliderHeight}, // second slider
    {113, true, 252, 28, kButtonHeight}, // second value
    {114, true, 220, 62, kButtonHeight}, // third selector
    {115, true, 158, 58, kSliderHeight}, // third slider
    {116, true, 100, 28, kButtonHeight}, // third value
    {117, true, 68, 66, kButtonHeight},  // output
};
// The names a screen reader gives the controls (their window texts).
struct tAccessibleName
{
    UINT id;
    const char* name;
};
constexpr tAccessibleName kAccessibleNames[] = {
    {101, "Expand strip button"},
    {102, "Instrument button"},
    {104, "Mute button"},
    {105, "Solo button"},
    {106, "Edit button"},
    {107, "Effects button"},
    {108, "First controller selector"},
    {109, "First controller slider"},
    {110, "First controller value"},
    {111, "Second controller selector"},
    {112, "Second controller slider"},
    {113, "Second controller value"},
    {114, "Third controller selector"},
    {115, "Third controller slider"},
    {116, "Third controller value"},
    {117, "Channel assign button"},
};

// The expand button's two pictures, shared by every strip.
enum : size_t
{
    kExpandImage = 0,
    kCollapseImage = 1,
};

CSharedImages& ExpandImages()
{
    static CSharedImages images({L"res\\pngs\\ColPaneHMExpand.png", L"res\\pngs\\ColPaneHMCollapse.png"});
    return images;
}

} // namespace

BEGIN_MESSAGE_MAP(CInstrumentStripWnd, CXS3BaseWnd)
ON_WM_SIZE()
ON_WM_MOUSEWHEEL()
ON_WM_KEYDOWN()
ON_WM_DESTROY()
ON_MESSAGE(UWM_BUTTON_HIT, OnButtonHit)
ON_MESSAGE(UWM_VALUE_CHANGED, OnValueChanged)
ON_MESSAGE(UWM_TEXT_COMMITTED, OnTextCommitted)
END_MESSAGE_MAP()

std::wstring CInstrumentStripWnd::Widen(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(std::max(n, 0)), L'\0');
    if (n > 0)
        ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// An effects bus as the output menu and label name it: with the output pair it plays to,
// when it has one.
std::string CInstrumentStripWnd::BusText(int bus, int pair)
{
    char text[32] = {};
    if (pair >= 0)
        std::snprintf(text, sizeof(text), "FX%d (%d,%d)", bus + 1, 2 * pair + 1, 2 * pair + 2);
    else
        std::snprintf(text, sizeof(text), "FX%d", bus + 1);
    return text;
}

CInstrumentStripWnd::CInstrumentStripWnd(const tXS3WndStyle* style, CInstrumentsWnd* rack)
    : CXS3BaseWnd(style), m_rack(rack), m_expandImages(ExpandImages())
{}

CInstrumentStripWnd::~CInstrumentStripWnd()
{
    delete m_font;
}

BOOL CInstrumentStripWnd::Create(const RECT& rect, CWnd* parent, UINT id)
{
    if (!CXS3BaseWnd::Create(nullptr, TEXT("InstrumentStrip"), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rect,
                             parent, id, nullptr, m_rack))
        return FALSE;
    m_font =
        new Gdiplus::Font(toolkit::UsableFace(L"Arial"), 9.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    const tXS3WndStyle style = kBufferedWndStyle;
    // Each control is made where the layout puts it and with the name a screen reader
    // gives it: placing and naming 18 windows afterwards cost each strip as much again
    // as making them (every move and rename is a trip to the window server under Wine).
    auto make = [&](auto* control, UINT controlId) {
        const CRect at = ControlRect(controlId, PictureHeight(control));
        control->SetCreateName(AccessibleName(controlId));
        control->Create(&at, this, controlId, this, false);
        return control;
    };
    m_number = make(new CButtonControl(&style, 0, 18, CButtonControl::kPlain, L"", m_font), kNumberId);
    // "10:" to "16:" are wider than the button's caption box.
    m_number->m_optionBits |= CButtonControl::kFitCaption;
    m_expand = make(new CButtonControl(&style, 3, 14, CButtonControl::kPush, L"", m_font), kExpandId);
    m_name = make(
        new CEditablePopupButtonControl(&style, 200, L"Click to load...", m_font,
                                        CEditTextControl::kEditReadOnly | CEditTextControl::kEditLeftAligned),
        kNameId);
    m_light = new CLedControl(&style, 0);
    make(m_light, kLightId);
    m_mute = make(new CButtonControl(&style, 5, 16, CButtonControl::kToggle, L"M", m_font), kMuteId);
    m_solo = make(new CButtonControl(&style, 6, 16, CButtonControl::kToggle, L"S", m_font), kSoloId);
    m_edit = make(new CButtonControl(&style, 4, 26, CButtonControl::kToggle, L"Edit", m_font), kEditId);
    // The row's popup look, as tall as the buttons beside it (the larger look filled the
    // strip's height, over the selected strip's frame).
    m_effects = make(new CPopupMenuButtonControl(&style, 33, L"VP", m_font), kEffectsId);
    for (int s = 0; s < kSliderCount; ++s) {
        m_selectors[s] = make(new CPopupMenuButtonControl(&style, 62, L"", m_font), kSelectorIds[s]);
        m_sliders[s] = new CSliderControl(
            &style, 0, 58, CSliderControl::kFillReference | CSliderControl::kIntegerValues, false);
        make(m_sliders[s], kSliderIds[s]);
        m_sliders[s]->SetValue(64);
        m_values[s] =
            make(new CEditTextControl(&style, 28, L"0", m_font, CEditTextControl::kEditCommitOnFocusLoss),
                 kValueIds[s]);
    }
    m_output = make(new CPopupMenuButtonControl(&style, 66, L"1,2", m_font), kOutputId);
    for (int s = 0; s < kSliderCount; ++s)
        ApplySliderRow(s);
    return TRUE;
}

CWnd* CInstrumentStripWnd::GetControl(UINT id) const
{
    return CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, static_cast<int>(id)));
}

const char* CInstrumentStripWnd::AccessibleName(UINT id)
{
    for (const tAccessibleName& entry : kAccessibleNames) {
        if (entry.id == id)
            return entry.name;
    }
    return nullptr;
}

int CInstrumentStripWnd::PictureHeight(CButtonControl* control)
{
    int width = 0;
    int height = 0;
    control->GetImageSize(&width, &height);
    return height;
}

int CInstrumentStripWnd::PictureHeight(CSliderControl* control)
{
    int width = 0;
    int height = 0;
    control->GetImageSize(&width, &height);
    return height;
}

CRect CInstrumentStripWnd::ControlRect(UINT id, int pictureHeight) const
{
    CRect client;
    GetClientRect(&client);
    const int w = client.Width() < kMinimumLayoutWidth ? kLayoutWidthWhenNarrow : client.Width();
    const int h = client.Height();
    const bool member = IsMemberStrip();
    // x, width and height of the control; it is centred in the strip's height.
    int x = 0;
    int width = 0;
    int height = kButtonHeight;
    if (id == kNumberId) {
        // A channel strip's number sits between the expand button and the name, where
        // the name does not cover it. The three do not fit side by side (the expand
        // button from x 1, 14 wide, the name from x 31, the number 18 wide): the number's
        // first two columns lie over the button's right edge, which stack strips alone
        // show, rather than under the name or squeezed too narrow for "16:".
        x = member ? 29 : 13;
        width = 18;
    } else if (id == kNameId) {
        x = member ? 47 : 31;
        width = member ? w - 668 : w - 663;
    } else if (id == kLightId) {
        x = w - 630;
        width = std::max(1, m_light != nullptr ? m_light->GetLedWidth() : 1);
        height = std::max(1, m_light != nullptr ? m_light->GetLedHeight() : 1);
    } else {
        for (const tControlPlace& place : kControlPlaces) {
            if (place.id == id) {
                x = place.fromRight ? w - place.x : place.x;
                width = place.width;
                height = place.height;
            }
        }
    }
    // Each control is as tall as its picture: in a shorter window the first drawing cut
    // the picture at the window's edge and a full drawing of the rack showed it whole
    // past that edge. Without its pictures a control keeps the row's usual height.
    if (id != kLightId && pictureHeight > 0)
        height = pictureHeight;
    const int y = (h - height) / 2;
    return CRect(x, y, x + width, y + height);
}

void CInstrumentStripWnd::Layout()
{
    if (m_number == nullptr)
        return;
    // Only a control whose place changed is moved: the rack lays its strips out again on
    // every change, and most leave every control where it was.
    auto place = [this](auto* control, UINT id) {
        if (control == nullptr || control->m_hWnd == nullptr)
            return;
        const CRect want = ControlRect(id, PictureHeight(control));
        CRect now;
        control->GetWindowRect(&now);
        ScreenToClient(&now);
        if (!(now == want))
            control->SetWindowPos(nullptr, want.left, want.top, want.Width(), want.Height(),
                                  SWP_NOZORDER | SWP_NOACTIVATE);
    };
    place(m_number, kNumberId);
    place(m_expand, kExpandId);
    place(m_name, kNameId);
    place(m_light, kLightId);
    place(m_mute, kMuteId);
    place(m_solo, kSoloId);
    place(m_edit, kEditId);
    place(m_effects, kEffectsId);
    for (int s = 0; s < kSliderCount; ++s) {
        place(m_selectors[s], kSelectorIds[s]);
        place(m_sliders[s], kSliderIds[s]);
        place(m_values[s], kValueIds[s]);
    }
    place(m_output, kOutputId);
}

void CInstrumentStripWnd::OnSize(UINT type, int cx, int cy)
{
    CXS3BaseWnd::OnSize(type, cx, cy);
    Layout();
}

BOOL CInstrumentStripWnd::OnMouseWheel(UINT flags, short delta, CPoint point)
{
    return static_cast<BOOL>(m_rack->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(flags, static_cast<WORD>(delta)),
                                                 MAKELPARAM(point.x, point.y)));
}

void CInstrumentStripWnd::OnDestroy()
{
    TrimRecentList();
    CWnd* controls[] = {m_number, m_expand, m_name, m_light, m_mute, m_solo, m_edit, m_effects, m_output};
    for (CWnd* control : controls) {
        if (control != nullptr) {
            control->DestroyWindow();
            delete control;
        }
    }
    for (int s = 0; s < kSliderCount; ++s) {
        CWnd* parts[] = {m_selectors[s], m_sliders[s], m_values[s]};
        for (CWnd* control : parts) {
            if (control != nullptr) {
                control->DestroyWindow();
                delete control;
            }
        }
        m_selectors[s] = nullptr;
        m_sliders[s] = nullptr;
        m_values[s] = nullptr;
    }
    m_number = m_expand = m_mute = m_solo = m_edit = nullptr;
    m_name = nullptr;
    m_light = nullptr;
    m_effects = m_output = nullptr;
    CXS3BaseWnd::OnDestroy();
}

// ---- What the strip shows ------------------------------------------------------------------

// While the rack lays itself out it draws nothing: it draws every strip once at the end.
void CInstrumentStripWnd::RedrawControl(CXS3BaseWnd* control)
{
    if (control != nullptr && m_rack->m_drawingEnabled)
        control->Redraw(false);
}

void CInstrumentStripWnd::RedrawStrip()
{
    if (m_rack->m_drawingEnabled)
        Redraw(true);
}

void CInstrumentStripWnd::SetInstrument(tRackItem* item, tRackItem* stack, int channel, int member)
{
    IRackEngine* engine = m_rack->GetEngine();
    // The layout runs on every change of the rack: a strip that keeps what it shows
    // only follows the name, which a stack's rename changes.
    if (m_name != nullptr && item == m_item && stack == m_stack && channel == m_channel &&
        member == m_member && m_shownType == (item != nullptr ? engine->GetType(item) : -1) &&
        m_shownExpanded == m_rack->IsExpanded(channel) &&
        m_shownEffects == (item != nullptr && channel >= 0 && engine->CountEffects(item, channel) > 0)) {
        const std::wstring name = item != nullptr ? Widen(engine->GetName(item)) : L"Click to load...";
        if (name != m_name->GetCaption()) {
            m_name->SetTextW(name.c_str());
            RedrawControl(m_name);
        }
        return;
    }
    const bool wasMember = IsMemberStrip();
    m_item = item;
    m_key = item != nullptr ? engine->GetKey(item) : 0;
    m_stack = stack;
    m_channel = channel;
    m_member = member;
    if (m_name == nullptr)
        return;
    const int type = item != nullptr ? engine->GetType(item) : -1;
    m_shownType = type;
    m_shownExpanded = m_rack->IsExpanded(channel);
    m_shownEffects = item != nullptr && channel >= 0 && engine->CountEffects(item, channel) > 0;
    m_name->SetTextW(item != nullptr ? Widen(engine->GetName(item)).c_str() : L"Click to load...");
    m_name->SetReadOnly(type != kRackItemStack);
    // A member's volume and pan selectors are fixed: they open no menu, and their look
    // (as tall as its picture) is set before the layout places them.
    m_selectors[0]->SetStaticLook(IsMemberStrip());
    m_selectors[2]->SetStaticLook(IsMemberStrip());
    if (wasMember != IsMemberStrip() || channel < 0)
        Layout();
    if (channel < 0) {
        m_number->SetTextW(L"");
    } else if (IsMemberStrip()) {
        m_number->SetNumber(member + 1);
        m_memberSelected = engine->IsSelectedMember(stack, member);
    } else {
        m_number->SetTextW((std::to_wstring(channel + 1) + L":").c_str());
    }
    if (!IsMemberStrip())
        m_memberSelected = false;
    ShowNumberSelected(m_memberSelected);
    m_edit->SetStatePair(true, item != nullptr && type != kRackItemStack);
    m_effects->SetStatePair(true, m_shownEffects);
    m_light->ShowWindow(IsMemberStrip() ? SW_HIDE : SW_SHOW);
    m_light->m_drawingEnabled = !IsMemberStrip();
    const bool showExpand = type == kRackItemStack && !IsMemberStrip();
    m_expand->ShowWindow(showExpand ? SW_SHOW : SW_HIDE);
    m_expand->m_drawingEnabled = showExpand;
    // The picture says what a click does: collapse the shown members, or show them.
    const bool expanded = m_rack->IsExpanded(channel);
    Gdiplus::Bitmap* mark = m_expandImages.Get().GetImage(expanded ? kCollapseImage : kExpandImage);
    // A caption replaces a picture: without the pictures the button reads "+" or "-".
    if (mark != nullptr)
        m_expand->SetImage(mark, false);
    else
        m_expand->SetTextW(expanded ? L"-" : L"+");
    m_shown[0] = m_shown[1] = m_shown[2] = -1;
    RefreshOutputLabel();
    RedrawStrip();
}

void CInstrumentStripWnd::SetHighlight(bool on)
{
    if (m_highlight == on)
        return;
    m_highlight = on;
    RedrawStrip();
}

void CInstrumentStripWnd::ApplySliderRow(int slider)
{
    const int row = m_rows[slider];
    const tControllerRow* entry = GetControllerRow(row);
    if (entry == nullptr || m_sliders[slider] == nullptr)
        return;
    m_selectors[slider]->SetTextW(Widen(entry->shortName).c_str());
    m_sliders[slider]->SetRange(entry->minimum, entry->maximum, 1);
    m_sliders[slider]->SetReferenceValue(row == kRowPan ? 64 : 0);
    // Ctrl and a click bring the slider back to the engine's default for its controller.
    IRackEngine* engine = m_rack->GetEngine();
    m_sliders[slider]->m_hasDefault = engine->HasPort();
    if (engine->HasPort())
        m_sliders[slider]->m_defaultValue = engine->GetControllerDefault(row);
    m_shown[slider] = -1;
}

void CInstrumentStripWnd::ApplyAssignment(int row1, int row2, int row3)
{
    const int rows[kSliderCount] = {row1, row2, row3};
    for (int s = 0; s < kSliderCount; ++s) {
        if (rows[s] != m_rows[s] && GetControllerRow(rows[s]) != nullptr) {
            m_rows[s] = rows[s];
            ApplySliderRow(s);
        }
    }
}

void CInstrumentStripWnd::GetAssignment(int rows[kSliderCount]) const
{
    std::copy(m_rows, m_rows + kSliderCount, rows);
}

void CInstrumentStripWnd::ResetSelectors()
{
    ApplyAssignment(kDefaultSliderRows[0], kDefaultSliderRows[1], kDefaultSliderRows[2]);
}

std::string CInstrumentStripWnd::FormatValue(int value, int row)
{
    return FormatControllerValue(value, row);
}

void CInstrumentStripWnd::RefreshValues()
{
    IRackEngine* engine = m_rack->GetEngine();
    if (!engine->HasPort() || m_channel < 0 || m_channel > 15 || m_sliders[0] == nullptr)
        return;
    const uint8_t* table = engine->GetControllerTable();
    for (int s = 0; s < kSliderCount; ++s) {
        const int row = m_rows[s];
        int value = -1;
        if (IsMemberStrip()) {
            uint32_t v = 0;
            const int parameter = StackMemberParameterOfRow(row);
            if (parameter != 0 && engine->GetStackMemberValue(m_stack, m_item, parameter, &v))
                value = static_cast<int>(v);
        } else if (table != nullptr && row >= 0 && row < 128) {
            value = table[row * 16 + m_channel];
        }
        if (value >= 0 && value != m_shown[s]) {
            m_shown[s] = value;
            m_sliders[s]->SetValue(value);
            RedrawControl(m_sliders[s]);
            m_values[s]->SetTextW(Widen(FormatValue(value, row)).c_str());
            RedrawControl(m_values[s]);
        }
    }

    // The activity light stays on for three refreshes after the last activity.
    if (m_item != nullptr) {
        const uint8_t activity = engine->PollChannelActivity(m_channel);
        if (activity == 255)
            m_activity = 0;
        else if (activity != 254)
            m_activity = activity;
    } else {
        m_activity = 0;
    }
    if (m_activity > 0)
        m_lightCountdown = 3;
    else if (m_lightCountdown > 0)
        --m_lightCountdown;
    const bool lightOn = m_lightCountdown > 0;
    if (lightOn != m_lightOn) {
        m_lightOn = lightOn;
        m_light->m_lit = lightOn;
        RedrawControl(m_light);
    }

    bool muteLit = false;
    bool muteImplied = false;
    bool soloLit = false;
    bool soloPartial = false;
    if (m_item != nullptr && engine->GetType(m_item) == kRackItemStack && !IsMemberStrip()) {
        bool anySoloed = false;
        bool allSoloed = true;
        bool anyMuted = false;
        for (tRackItem* member : engine->GetMembers(m_item)) {
            const bool soloed = engine->IsChannelSoloed(m_channel, m_item, member);
            anySoloed = anySoloed || soloed;
            allSoloed = allSoloed && soloed;
            anyMuted = anyMuted || engine->IsChannelMuted(m_channel, m_item, member);
        }
        soloPartial = anySoloed;
        soloLit = anySoloed && allSoloed;
        muteImplied = anyMuted || (!anySoloed && engine->IsAnySoloActive());
        muteLit = engine->IsChannelMuted(m_channel, nullptr, m_item);
    } else {
        muteLit = engine->IsChannelMuted(m_channel, m_stack, m_item);
        soloLit = engine->IsChannelSoloed(m_channel, m_stack, m_item);
        muteImplied = (!soloLit && engine->IsAnySoloActive()) ||
                      (IsMemberStrip() && engine->IsChannelMuted(m_channel, nullptr, m_stack));
    }
    if (muteImplied != m_muteImplied || muteLit != m_muteLit) {
        m_muteImplied = muteImplied;
        m_muteLit = muteLit;
        m_mute->SetImageStyle(muteImplied ? 10 : 5);
        m_mute->SetStatePair(true, muteLit);
        RedrawControl(m_mute);
    }
    if (soloPartial != m_soloPartial || soloLit != m_soloLit) {
        m_soloPartial = soloPartial;
        m_soloLit = soloLit;
        m_solo->SetImageStyle(soloPartial ? 12 : 6);
        m_solo->SetStatePair(true, soloLit);
        RedrawControl(m_solo);
    }
    if (IsMemberStrip()) {
        const bool selected = engine->IsSelectedMember(m_stack, m_member);
        if (selected != m_memberSelected) {
            m_memberSelected = selected;
            ShowNumberSelected(selected);
        }
    }
}

void CInstrumentStripWnd::ShowNumberSelected(bool selected)
{
    // Yellow reads on the number's light face only inside a dark rim.
    m_number->m_textColour = selected ? kSelectedNumberColour : 0xFF000000;
    m_number->m_shadowColour = kSelectedNumberRim;
    if (selected)
        m_number->m_optionBits |= CButtonControl::kCaptionOutline;
    else
        m_number->m_optionBits &= ~CButtonControl::kCaptionOutline;
    RedrawControl(m_number);
}

void CInstrumentStripWnd::RefreshOutputLabel()
{
    IRackEngine* engine = m_rack->GetEngine();
    if (m_output == nullptr || !engine->HasPort() || m_channel < 0)
        return;
    int index = 0;
    int kind = kRackOutputPair;
    engine->GetChannelOutput(m_channel, m_stack != nullptr ? m_item : nullptr, &index, &kind);
    char text[32] = {};
    if (kind == kRackOutputBus) {
        std::snprintf(text, sizeof(text), "%s", BusText(index, engine->GetBusOutputPair(index)).c_str());
    } else {
        std::snprintf(text, sizeof(text), "%s %d,%d", "Out", 2 * index + 1, 2 * index + 2);
    }
    // A stack whose members play to different outputs says so.
    if (m_item != nullptr && !IsMemberStrip() && engine->GetType(m_item) == kRackItemStack) {
        for (tRackItem* member : engine->GetMembers(m_item)) {
            int memberIndex = 0;
            int memberKind = kRackOutputPair;
            engine->GetChannelOutput(m_channel, member, &memberIndex, &memberKind);
            if (memberIndex != index || memberKind != kind) {
                std::snprintf(text, sizeof(text), "%s", "Mixed");
                break;
            }
        }
    }
    m_outputText = Widen(text);
    m_output->SetTextW(m_outputText.c_str());
    RedrawControl(m_output);
}

void CInstrumentStripWnd::BeforeUnload(uint32_t key)
{
    IRackEngine* engine = m_rack->GetEngine();
    bool drop = key == 0 || (m_item != nullptr && key == m_key);
    if (!drop && m_stack != nullptr && engine->Contains(m_stack)) {
        const std::vector<tRackItem*> members = engine->GetMembers(m_stack);
        if (members.size() <= 2) {
            for (tRackItem* member : members)
                drop = drop || engine->GetKey(member) == key;
        }
    }
    if (!drop)
        return;
    m_item = nullptr;
    m_key = 0;
    m_stack = nullptr;
    m_member = -1;
    if (m_edit != nullptr) {
        m_edit->SetStatePair(true, false);
        RedrawControl(m_edit);
    }
}

std::wstring CInstrumentStripWnd::GetNameText() const
{
    return m_name != nullptr ? m_name->GetCaption() : std::wstring();
}

std::wstring CInstrumentStripWnd::GetValueText(int slider) const
{
    return m_values[slider] != nullptr ? m_values[slider]->GetCaption() : std::wstring();
}

std::wstring CInstrumentStripWnd::GetOutputText() const
{
    return m_outputText;
}

// ---- Sending ---------------------------------------------------------------------------

void CInstrumentStripWnd::SendControllerValue(int row, int value)
{
    IRackEngine* engine = m_rack->GetEngine();
    if (!engine->HasPort() || row < 0 || m_channel < 0)
        return;
    const int clamped = std::clamp(value, 0, 127);
    if (IsMemberStrip()) {
        const int parameter = StackMemberParameterOfRow(row);
        if (parameter == 0)
            return;
        engine->SetStackMemberValue(m_stack, m_item, parameter, static_cast<uint32_t>(clamped));
    } else if (row == kRowProgramChange) {
        engine->SendProgramChange(m_channel, clamped);
    } else {
        const tControllerSend send = PlanControllerSend(row, clamped, m_channel);
        for (int i = 0; i < send.count; ++i)
            engine->SendShortMessage(send.status[i], send.data1[i], send.data2[i]);
    }
    m_rack->GetHost()->SetModified();
}

LRESULT CInstrumentStripWnd::OnValueChanged(WPARAM wParam, LPARAM lParam)
{
    for (int s = 0; s < kSliderCount; ++s) {
        if (wParam == kSliderIds[s]) {
            const auto value = static_cast<int>(lParam);
            SendControllerValue(m_rows[s], value);
            m_values[s]->SetTextW(Widen(FormatValue(value, m_rows[s])).c_str());
            RedrawControl(m_values[s]);
        }
    }
    return 0;
}

LRESULT CInstrumentStripWnd::OnTextCommitted(WPARAM wParam, LPARAM)
{
    if (wParam == kNameId) {
        if (m_item != nullptr && m_rack->GetEngine()->GetType(m_item) == kRackItemStack) {
            char name[261] = {};
            m_name->GetTextA(name, sizeof(name));
            m_rack->GetEngine()->SetName(m_item, name);
        }
        return 0;
    }
    for (int s = 0; s < kSliderCount; ++s) {
        if (wParam == kValueIds[s])
            SendControllerValue(m_rows[s], m_values[s]->GetInt());
    }
    return 0;
}

// ---- Painting ------------------------------------------------------------------------------

namespace {

// The looks of a strip's still picture (see DrawStripBackdrop).
enum : int
{
    kLookFlat = 0,
    kLookTextured = 2,
    kLookPlain = 4,
    kLookMember = 1, // added to a look
};

// A strip's picture without its text and highlight: the scheme's shade or texture, the
// edges, and a member strip's band. The texture runs on from strip to strip as one
// picture under the rack: `inRack` is the strip's place in it.
void DrawStripBackdrop(Gdiplus::Graphics* graphics, int look, int width, int height, POINT inRack)
{
    const Gdiplus::Rect area(0, 0, width, height);
    auto shade = [&](Gdiplus::ARGB top, Gdiplus::ARGB bottom) {
        Gdiplus::LinearGradientBrush fill(Gdiplus::Point(0, 0), Gdiplus::Point(0, height),
                                          Gdiplus::Color(top), Gdiplus::Color(bottom));
        graphics->FillRectangle(&fill, area);
    };
    auto line = [&](Gdiplus::ARGB colour, int x0, int y0, int x1, int y1) {
        Gdiplus::Pen pen{Gdiplus::Color(colour)};
        graphics->DrawLine(&pen, x0, y0, x1, y1);
    };
    const bool member = (look & kLookMember) != 0;
    Gdiplus::TextureBrush* texture = GetEditorTextureBrush();
    if ((look & ~kLookMember) == kLookFlat) {
        // The flat scheme: a plain light shade with drawn edges.
        shade(0xFFC3C3C8, 0xFF919B96);
        line(0xFF505050, 0, 0, 0, height - 1);
        line(0xFF606060, width - 1, 0, width - 1, height - 1);
        line(0xFF606060, 0, height - 1, width - 1, height - 1);
    } else if ((look & ~kLookMember) == kLookTextured && texture != nullptr) {
        texture->ResetTransform();
        texture->TranslateTransform(static_cast<Gdiplus::REAL>(-inRack.x),
                                    static_cast<Gdiplus::REAL>(-inRack.y));
        graphics->FillRectangle(texture, area);
        texture->ResetTransform();
        if (member)
            shade(0x68080801, 0x78080801);
        else
            shade(0x18505000, 0x50181800);
        line(0x40FFFFFF, 0, 0, width, 0);
        line(0x80000000, 0, height - 1, width, height - 1);
    } else {
        shade(0xFFA2A49E, 0xFF7C7A76);
        line(0x35000000, 0, 0, width, 0);
        line(0x40000000, 0, height - 1, width, height - 1);
    }
    if (member) {
        Gdiplus::SolidBrush band(Gdiplus::Color(0xFF262626));
        graphics->FillRectangle(&band, 0, 0, 8, height);
        Gdiplus::SolidBrush tint(Gdiplus::Color(0x50404058));
        graphics->FillRectangle(&tint, 8, 0, 21, height);
    }
}

} // namespace

void CInstrumentStripWnd::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    CRect client;
    GetClientRect(&client);
    const int width = client.Width();
    const int height = client.Height();
    const bool member = IsMemberStrip();
    const CSkinColors* scheme = GetSkinColors();
    Gdiplus::TextureBrush* texture = GetEditorTextureBrush();
    const bool flat = scheme->m_fastDrawing || !scheme->m_detailDrawing;
    const int look = (flat                 ? kLookFlat
                      : texture != nullptr ? kLookTextured
                                           : kLookPlain) +
                     (member ? kLookMember : 0);
    POINT inRack{0, 0};
    ::MapWindowPoints(m_hWnd, m_rack->m_hWnd, &inRack, 1);
    // A strip in one of the rack's rows copies its row of the look's kept picture; any
    // other place draws it afresh.
    const int row = height > 0 ? inRack.y / height : -1;
    const bool inRow = row >= 0 && inRack.x == 0 && inRack.y >= 0 && inRack.y == row * height &&
                       row < CInstrumentsWnd::kStripCount;
    const bool copied =
        inRow && PaintEditorBackdrop(graphics, clip, look, width, height, CInstrumentsWnd::kStripCount, row,
                                     [&](Gdiplus::Graphics* cache, int r) {
                                         DrawStripBackdrop(cache, look, width, height, POINT{0, r * height});
                                     });
    if (!copied)
        DrawStripBackdrop(graphics, look, width, height, inRack);
    if (member) {
        // The channel's "n:" ends where the member's number begins (measured without
        // the padding a default layout adds, so that the colon is not under the button).
        const std::wstring label = std::to_wstring(m_channel + 1) + L":";
        // Engraved dark ink on the light shades; the textured scheme darkens a member
        // strip so far that dark ink vanishes, so there the label is drawn light.
        const bool darkShade = texture != nullptr && !scheme->m_fastDrawing && scheme->m_detailDrawing;
        Gdiplus::SolidBrush text(Gdiplus::Color(darkShade ? 0xFFE4E4E4 : 0xFF000000));
        const Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
        Gdiplus::RectF box;
        graphics->MeasureString(label.c_str(), -1, m_font, Gdiplus::PointF(0.0f, 0.0f), &format, &box);
        const int labelTop = (height - 9) / 2; // a whole pixel, as the controls are placed
        graphics->DrawString(label.c_str(), -1, m_font,
                             Gdiplus::PointF(static_cast<float>(kMemberLabelRight) - box.Width - 1.0f,
                                             static_cast<float>(labelTop)),
                             &format, &text);
    }
    if (m_highlight) {
        Gdiplus::Pen frame(Gdiplus::Color(scheme->GetColor(CSkinColors::kStripTargetHighlight)), 2.0f);
        graphics->DrawRectangle(&frame, 1, 1, width - 2, height - 2);
    }
}
