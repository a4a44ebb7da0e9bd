/*
 * Builds and runs one bus strip: its title band, a column of effect panels, and the add, output
 * and remove buttons. Refresh throws the panels away and rebuilds them from the engine, while
 * OnAddEffect and OnRemoveSlot change one slot and then adjust the panels in place where they can.
 * The engine's strip is looked up again by each operation that needs it, and every such operation
 * copes with a null one. m_panels owns the panel windows, and its size decides where the next
 * panel, the add button and the painted background go, so it must match what is on screen.
 * Removing the whole bus is only requested here, by a message to the parent window.
 */
#include "ui/window/effects/FxStripWnd.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/window/base/EditorTexture.h"
#include "ui/window/effects/ConfirmDlg.h"
#include "ui/window/effects/FxSlotVPulseWnd.h"
#include "ui/window/effects/FxSlotWnd.h"
#include "ui/window/effects/FxWnd.h"
#include "ui/toolkit/SkinColors.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/Fonts.h"
#include "utils/MessageBox.h"

namespace {

const tXS3WndStyle kStripControlStyle = kBufferedWndStyle;
constexpr int kButtonWidth = 80;
constexpr int kRemoveWidth = 13;
constexpr int kAddTop = 17;

// An inclusive range test on the id, so it holds only while the built-in type ids stay numbered
// without foreign ids between the two ends.
bool IsBuiltInType(uint32_t type)
{
    return type >= kQfxReverbTypeId && type <= kQfxEqTypeId;
}

// Changes the control's own flag and the window's visibility together, so the two do not disagree
// about whether the button is there.
void SetShown(CButtonControl* button, bool show)
{
    button->m_visible = show;
    button->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

} // namespace

BEGIN_MESSAGE_MAP(CFxStripWnd, CXS3BaseWnd)
ON_WM_DESTROY()
ON_MESSAGE(UWM_CONTROL_CLICKED, OnControlClicked)
ON_MESSAGE(UWM_REMOVE_FX_SLOT, OnRemoveSlot)
END_MESSAGE_MAP()

CFxStripWnd::CFxStripWnd(const tXS3WndStyle* style, CFxWnd* window, IFxEngine* engine, IFxHost* host, int bus)
    : CXS3BaseWnd(style), m_window(window), m_engine(engine), m_host(host), m_bus(bus)
{}

// The fonts go last: the buttons were constructed with m_font, and they are deleted in OnDestroy,
// which runs when the window is destroyed, before the owner deletes this object.
CFxStripWnd::~CFxStripWnd()
{
    delete m_font;
    delete m_titleFont;
}

// The three buttons must exist before the closing Refresh, which moves the add button and sets the
// output button's caption.
BOOL CFxStripWnd::Create(const RECT& rect, CWnd* parent, UINT id)
{
    if (!CXS3BaseWnd::Create(nullptr, TEXT("FxStripWnd"), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rect,
                             parent, id, nullptr, m_window))
        return FALSE;
    m_font =
        new Gdiplus::Font(toolkit::UsableFace(L"Arial"), 9.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    m_titleFont = new Gdiplus::Font(toolkit::UsableFace(L"Arial"), 10.0f, Gdiplus::FontStyleRegular,
                                    Gdiplus::UnitPixel);
    CRect client;
    GetClientRect(&client);
    int w = 0;
    int h = 0;
    m_output = new CPopupMenuButtonControl(&kStripControlStyle, 4, kButtonWidth, L"Output", m_font);
    m_output->GetImageSize(&w, &h);
    // Keeps the button's middle about eight pixels above the bottom edge whatever its image
    // height: with h = 13 it starts 15 pixels above the bottom, with h = 15 it starts 16 above.
    const int outputTop = client.Height() - (h + 15) / 2 - 1;
    const CRect output((client.Width() - w) / 2, outputTop, (client.Width() - w) / 2 + w, outputTop + h);
    m_output->Create(&output, this, kOutputId, this, false);
    m_add = new CPopupMenuButtonControl(&kStripControlStyle, 4, kButtonWidth, L"Add effect", m_font);
    m_add->GetImageSize(&w, &h);
    const CRect add((client.Width() - w) / 2, kAddTop, (client.Width() - w) / 2 + w, kAddTop + h);
    m_add->Create(&add, this, kAddEffectId, this, false);
    m_remove = new CButtonControl(&kStripControlStyle, 26, kRemoveWidth, CButtonControl::kPush, L"", m_font);
    m_remove->GetImageSize(&w, &h);
    const CRect remove(client.Width() - w - 2, 0, client.Width() - 2, h);
    m_remove->Create(&remove, this, kRemoveBusId, this, false);
    SetShown(m_remove, false);
    // The 28 pixels are the title's 13 plus 15 for the output button. For a client height of 428
    // each panel gets 400 / 5 = 80, so five panels run from 13 to 413. A remainder of the division
    // stays free at the bottom.
    m_panelHeight = (client.Height() - 28) / kMaxPanels;
    Refresh();
    return TRUE;
}

// Callers must check for null. The doubled index has to agree with the one AddSlotWnd gives to new
// panels, so that both work on the same mixer strip.
tFxStripItem* CFxStripWnd::GetMixerStrip() const
{
    return m_engine->GetInsertStrip(2 * m_bus);
}

CButtonControl* CFxStripWnd::GetAddButton() const
{
    return m_add;
}

CButtonControl* CFxStripWnd::GetOutputButton() const
{
    return m_output;
}

// IsWindowVisible also looks at the parents, so this is false while a window above the strip is
// hidden, even if the button itself was shown by SetRemovable.
bool CFxStripWnd::IsRemoveShown() const
{
    return m_remove != nullptr && m_remove->IsWindowVisible() != FALSE;
}

// Frees the windows only and leaves the effects in the mixer, which is what lets Refresh rebuild
// the panels from them. To take the effects out as well, use RemoveAllEffects.
void CFxStripWnd::DestroyPanels()
{
    for (CFxSlotWnd* panel : m_panels) {
        panel->DestroyWindow();
        delete panel;
    }
    m_panels.clear();
}

// Moves without repainting, so the caller has to redraw the strip afterwards, as Refresh,
// AddSlotWnd and OnRemoveSlot do.
void CFxStripWnd::PlaceAddButton(int y, bool show)
{
    int w = 0;
    int h = 0;
    m_add->GetImageSize(&w, &h);
    CRect client;
    GetClientRect(&client);
    m_add->MoveWindow((client.Width() - w) / 2, y, w, h, FALSE);
    SetShown(m_add, show);
}

// The add button starts at the top, as for an empty strip, and each AddSlotWnd that makes a panel
// hides it or moves it further down. This does not bring the remove button back for a strip that
// turns out empty; CFxWnd::Refresh does that afterwards through MarkRemovable.
void CFxStripWnd::Refresh()
{
    DestroyPanels();
    PlaceAddButton(kAddTop, true);
    Redraw(true);
    tFxStripItem* strip = GetMixerStrip();
    if (strip != nullptr) {
        // Instruments' effects once each, then the strip's own slots.
        std::vector<tFxEffectItem*> seen;
        for (tFxEffectItem* effect : m_engine->GetInstrumentEffects(strip)) {
            if (effect == nullptr || std::find(seen.begin(), seen.end(), effect) != seen.end())
                continue;
            seen.push_back(effect);
            // The -1 stays with the panel as its insert index, and the removal code takes a
            // negative index to mean that there is no slot to clear.
            AddSlotWnd(effect, -1);
        }
        // Every occupied slot: a restored mixer may leave a gap between them.
        for (int slot = 0; slot < kMaxBuiltInPanels; ++slot)
            if (tFxEffectItem* effect = m_engine->GetEffect(strip, slot))
                AddSlotWnd(effect, slot);
    }
    SetOutputCaption();
}

// The routing is a zero-based pair number: 2 gives "Out 5,6", and a missing strip counts as pair
// 0, "Out 1,2". The buffer holds even two numbers of eleven characters each.
void CFxStripWnd::SetOutputCaption()
{
    tFxStripItem* strip = GetMixerStrip();
    const int d = strip != nullptr ? m_engine->GetOutputRouting(strip) : 0;
    char caption[32];
    std::snprintf(caption, sizeof(caption), "%s %d,%d", "Out", 2 * d + 1, 2 * d + 2);
    m_output->SetText(caption);
    RedrawControl(m_output);
}

// Goes over all panels and not just the newest, because adding one takes the mark from the panel
// before it and removing one may pass it back.
void CFxStripWnd::MarkLast()
{
    for (size_t i = 0; i < m_panels.size(); ++i)
        m_panels[i]->SetLast(i + 1 == m_panels.size());
}

// Appends below the existing panels, so callers add effects in display order. The call may make no
// panel at all: the effect can join an existing one, or be passed over.
void CFxStripWnd::AddSlotWnd(tFxEffectItem* effect, int insertIndex)
{
    const uint32_t type = m_engine->GetTypeId(effect);
    // A convolution effect shares the panel of this kind if there already is one. That uses up no
    // panel position, so it comes before the check for room.
    if (type == kQfxConvolutionTypeId) {
        for (CFxSlotWnd* panel : m_panels) {
            if (panel->GetKind() == kFxSlotVPulse) {
                static_cast<CFxSlotVPulseWnd*>(panel)->AddEffect(effect);
                return;
            }
        }
    }
    // No panel class for other effects (hosted effects of a restored mixer), and no room
    // below the fifth panel.
    if (int(m_panels.size()) >= kMaxPanels)
        return;
    CFxSlotWnd* panel = CFxSlotWnd::Make(type, m_engine, m_host, 2 * m_bus, insertIndex, effect);
    if (panel == nullptr)
        return;
    // Hidden first, then shown again further down only if another built-in effect still has room.
    // A full strip therefore ends up without the button.
    SetShown(m_add, false);
    const int n = int(m_panels.size());
    m_panels.push_back(panel);
    CRect client;
    GetClientRect(&client);
    // n is the count before this panel was added. With panels 80 high, the third one (n = 2)
    // covers 13 + 160 = 173 to 253.
    const CRect r(0, kTitleHeight + n * m_panelHeight, client.Width(),
                  kTitleHeight + (n + 1) * m_panelHeight);
    panel->Create(r, this, kFirstPanelId + UINT(n));
    MarkLast();
    // The panel reads the effect's parameter block once the render has taken the new
    // effect in; a bounded wait, never a fixed sleep on the UI thread.
    m_engine->WaitForRender();
    panel->Refresh();
    panel->Redraw(true);
    if (n < kMaxBuiltInPanels) {
        // By the panels' kinds: an effect of an older panel may be gone by now.
        const auto builtIns = std::count_if(m_panels.begin(), m_panels.end(),
                                            [](CFxSlotWnd* p) { return p->GetKind() != kFxSlotVPulse; });
        // Panels and button share one column: after the fourth panel (n = 3, height 80) the button
        // would go to 4 * 80 + 17 = 337, four pixels below that panel's end at 333. It is shown
        // there only if at least one of the four is of the kFxSlotVPulse kind, since that kind
        // does not count towards the limit of built-in panels.
        if (builtIns < kMaxBuiltInPanels)
            PlaceAddButton((n + 1) * m_panelHeight + kAddTop, true);
    }
    // A strip with a panel may not be removed as a bus, so the button goes even if this is the
    // last strip.
    SetRemovable(false);
    Redraw(true);
}

namespace {

std::string NoEffectsText(const std::vector<std::string>& folders)
{
    if (folders.empty())
        return "No effects were found: no installation folder is set, and effects are looked for only in "
               "its \"Components\" and \"qfxplugins\" folders.";
    std::string text = "No effects were found. Effects are looked for in these folders:";
    for (const std::string& folder : folders)
        text += "\r\n" + folder;
    return text;
}

} // namespace

// Offers the modules, lets the user pick, then looks for a slot. Each early return before
// InsertEffect leaves both the mixer and the panels as they were.
void CFxStripWnd::OnAddEffect(int x, int y)
{
    if (int(m_panels.size()) >= kMaxPanels)
        return;
    tFxStripItem* strip = GetMixerStrip();
    if (strip == nullptr)
        return;
    std::vector<tFxModuleItem*> offered;
    CMenu menu;
    menu.CreatePopupMenu();
    for (tFxModuleItem* module : m_engine->GetLibraryModules()) {
        if (!IsBuiltInType(m_engine->GetModuleTypeId(module)))
            continue;
        std::string name = m_engine->GetModuleName(module);
        if (name.size() > 260)
            name.resize(260);
        offered.push_back(module);
        // The ids are one-based because TrackPopupMenu returns 0 when the menu is dismissed. The
        // size is taken after the push, so id k belongs to offered[k - 1].
        menu.AppendMenu(MF_STRING, offered.size(), name.c_str());
    }
    if (offered.empty()) {
        // An empty menu would show nothing at all: say where the effects were looked for.
        ShowMessageBoxStr(NoEffectsText(m_engine->GetEffectFolders()), "Add effect",
                          MB_OK | MB_ICONINFORMATION);
        return;
    }
    const UINT chosen = static_cast<UINT>(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_LEFTALIGN, x, y, this));
    if (chosen == 0 || chosen > offered.size())
        return;
    // The first free slot of the strip's own: a restored mixer may leave a gap, and an
    // occupied slot is never written over (effects that instruments bring have no slot).
    int index = -1;
    bool occupiedAbove = false;
    // Finds the lowest free slot and whether anything sits above it. With slots 0 and 2 occupied,
    // index becomes 1 and slot 2 sets occupiedAbove, so the panels are rebuilt; with 0 and 1
    // occupied, index is 2 and the new panel can simply be appended.
    for (int slot = 0; slot < kMaxBuiltInPanels; ++slot) {
        const bool occupied = m_engine->GetEffect(strip, slot) != nullptr;
        if (!occupied && index < 0)
            index = slot;
        else if (occupied && index >= 0)
            occupiedAbove = true;
    }
    if (index < 0)
        return;
    tFxEffectItem* effect = m_engine->InsertEffect(strip, offered[chosen - 1], index);
    if (effect == nullptr)
        return;
    // The panels follow the slots' order: one put into a gap rebuilds them.
    if (occupiedAbove)
        Refresh();
    else
        AddSlotWnd(effect, index);
}

// Outputs are offered in pairs: eight outputs give ids 1 to 4, and id 3 routes to pair 2, which
// the caption shows as "Out 5,6". Id 0 means the menu was dismissed.
void CFxStripWnd::ShowOutputMenu(int x, int y)
{
    tFxStripItem* strip = GetMixerStrip();
    if (!m_engine->HasMixer() || strip == nullptr)
        return;
    const int outputs = m_engine->GetOutputCount();
    const int current = m_engine->GetOutputRouting(strip);
    CMenu menu;
    menu.CreatePopupMenu();
    for (int i = 0; i < outputs; i += 2) {
        const std::string name = m_engine->GetOutputPairName(i);
        menu.AppendMenu(MF_STRING | (i / 2 == current ? MF_CHECKED : 0U), UINT_PTR(i / 2 + 1), name.c_str());
    }
    const UINT chosen = static_cast<UINT>(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_LEFTALIGN, x, y, this));
    if (chosen == 0 || int(chosen) > outputs / 2)
        return;
    m_engine->SetOutputRouting(strip, int(chosen) - 1);
    SetOutputCaption();
    if (HWND rack = m_host != nullptr ? m_host->GetRackWnd() : nullptr)
        ::PostMessage(rack, UWM_OUTPUTS_CHANGED, 0, 0);
}

// A request to show is ignored while there are panels, so callers can ask for it on the last strip
// without checking whether it is empty. A request to hide always goes through.
void CFxStripWnd::SetRemovable(bool show)
{
    if (!m_panels.empty() && show)
        return;
    SetShown(m_remove, show);
    RedrawControl(m_remove);
}

// Works from the last panel to the first. Panels with a negative index lose only their window,
// because their effects come from instruments. The add button is not moved back up, so this suits
// a strip about to be destroyed, as in CFxWnd::OnRemoveBus.
void CFxStripWnd::RemoveAllEffects()
{
    tFxStripItem* strip = GetMixerStrip();
    for (auto it = m_panels.rbegin(); it != m_panels.rend(); ++it) {
        CFxSlotWnd* panel = *it;
        if (strip != nullptr && panel->GetInsertIndex() >= 0)
            m_engine->RemoveEffect(strip, panel->GetInsertIndex());
        panel->DestroyWindow();
        delete panel;
    }
    m_panels.clear();
}

POINT CFxStripWnd::TopRightOnScreen(CWnd* control) const
{
    CRect r;
    control->GetWindowRect(&r);
    return POINT{r.right, r.top};
}

LRESULT CFxStripWnd::OnControlClicked(WPARAM wParam, LPARAM lParam)
{
    if (LOWORD(lParam) == 0)
        return 0;
    switch (UINT(wParam)) {
    case kAddEffectId: {
        const POINT at = TopRightOnScreen(m_add);
        OnAddEffect(at.x, at.y);
        break;
    }
    case kOutputId: {
        const POINT at = TopRightOnScreen(m_output);
        ShowOutputMenu(at.x, at.y);
        break;
    }
    case kRemoveBusId:
        if (CConfirmDlg::Confirm("Are you sure you want to remove this effects bus?", kVxiFlagNoAskRemoveBus,
                                 this))
            ::PostMessage(::GetParent(m_hWnd), UWM_REMOVE_FX_BUS, reinterpret_cast<WPARAM>(this), m_bus);
        break;
    default:
        break;
    }
    return 0;
}

// The pointer in wParam is only compared until it is found in m_panels, because the panel may
// already be deleted; the order of the tests below matters for that. The index must match too,
// since a new panel could have been allocated at the old address. Negative indexes are refused, so
// instrument effects cannot be removed here.
LRESULT CFxStripWnd::OnRemoveSlot(WPARAM wParam, LPARAM lParam)
{
    // The message was posted: the panel may have gone with a rebuild meanwhile.
    auto* panel = reinterpret_cast<CFxSlotWnd*>(wParam);
    const auto it = std::find(m_panels.begin(), m_panels.end(), panel);
    if (it == m_panels.end() || panel->GetInsertIndex() != int(lParam) || lParam < 0)
        return 0;
    // Only the effect the panel shows: the slot may hold another one since.
    tFxStripItem* strip = GetMixerStrip();
    if (strip != nullptr && panel->Reach() != nullptr)
        m_engine->RemoveEffect(strip, int(lParam));
    m_panels.erase(it);
    panel->DestroyWindow();
    delete panel;
    PlaceAddButton(int(m_panels.size()) * m_panelHeight + kAddTop, true);
    MarkLast();
    // Only the last bus can be removed, so emptying any other strip does not bring up its remove
    // button.
    if (m_panels.empty() && m_window->GetStripCount() > 0 &&
        m_window->GetStrip(m_window->GetStripCount() - 1) == this)
        SetRemovable(true);
    Redraw(true);
    return 0;
}

// WM_DESTROY reaches a parent before its children are destroyed, so the panels and buttons still
// have their windows here. The pointers are cleared because IsRemoveShown tests m_remove for null.
void CFxStripWnd::OnDestroy()
{
    DestroyPanels();
    CWnd* buttons[] = {m_add, m_output, m_remove};
    for (CWnd* b : buttons) {
        if (b != nullptr) {
            b->DestroyWindow();
            delete b;
        }
    }
    m_add = m_output = nullptr;
    m_remove = nullptr;
    CXS3BaseWnd::OnDestroy();
}

void CFxStripWnd::RedrawControl(CWnd* control)
{
    RedrawChildArea(this, control);
}

void CFxStripWnd::Draw(Gdiplus::Graphics* graphics, const RECT*)
{
    CRect client;
    GetClientRect(&client);
    const int w = client.Width();
    const int h = client.Height();
    // Everything above this row belongs to the panels and the title band, so the background starts
    // here. With two panels of height 80 it is 173.
    const int top = int(m_panels.size()) * m_panelHeight + kTitleHeight;
    const CSkinColors* colours = GetSkinColors();
    Gdiplus::SolidBrush base{Gdiplus::Color(colours->GetColor(CSkinColors::kStripsBackground))};
    graphics->FillRectangle(&base, 0, top, w, h - top);
    if (Gdiplus::TextureBrush* texture = GetEditorTextureBrush())
        graphics->FillRectangle(texture, 0, top, w, h - top);
    // A full strip may leave no rows, and a gradient needs a real distance between its two points.
    // It starts one row above the filled area, so every filled row lies within its span and the
    // repeating pattern does not show.
    if (h > top) {
        Gdiplus::LinearGradientBrush fill(
            Gdiplus::Point(0, top - 1), Gdiplus::Point(0, h),
            Gdiplus::Color(colours->GetColor(CSkinColors::kStripDefaultGradientStart)),
            Gdiplus::Color(colours->GetColor(CSkinColors::kStripDefaultGradientEnd)));
        graphics->FillRectangle(&fill, 0, top, w, h - top);
    }
    Gdiplus::Pen light{Gdiplus::Color(0x60FFFFFF)};
    graphics->DrawLine(&light, 0, top, 0, h - 1);
    Gdiplus::Pen dark{Gdiplus::Color(0xA0000000)};
    graphics->DrawLine(&dark, 0, h - 1, w - 1, h - 1);
    Gdiplus::Pen shade{Gdiplus::Color(0x40000000)};
    graphics->DrawLine(&shade, w - 1, top, w - 1, h - 1);

    Gdiplus::SolidBrush band{Gdiplus::Color(0xFF28323C)};
    // Leaves the outermost column free on each side for the edge lines drawn next.
    graphics->FillRectangle(&band, 1, 0, w - 2, kTitleHeight);
    Gdiplus::Pen edge{Gdiplus::Color(0xFF606060)};
    graphics->DrawLine(&edge, 0, 0, 0, kTitleHeight - 1);
    graphics->DrawLine(&edge, w - 1, 0, w - 1, kTitleHeight - 1);
    wchar_t title[32];
    std::swprintf(title, 32, L"FX INSERT %d", m_bus + 1);
    Gdiplus::StringFormat format;
    format.SetAlignment(Gdiplus::StringAlignmentCenter);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    Gdiplus::SolidBrush text{Gdiplus::Color(0xFFFFFFFF)};
    graphics->DrawString(title, -1, m_titleFont, Gdiplus::RectF(0.0f, 0.0f, float(w), float(kTitleHeight)),
                         &format, &text);
}
