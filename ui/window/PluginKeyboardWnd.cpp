/*
 * Ties an on-screen keyboard and its zone bar to the engine's key activity and to the edit model.
 * RefreshKeys, run on the editor's idle, turns the source's event and velocity bytes into lit keys
 * and can make the current region follow the played key. Recolour rebuilds the key colours from
 * the model in edit mode and from the source's key map otherwise, while RefreshZones copies the
 * model's regions to the bar. Selection changes go to the parent as a message, and its answer
 * through OnEditorUpdate brings the new colours. Note messages travel the other way, to the
 * source.
 */
#include "ui/window/PluginKeyboardWnd.h"

#include <algorithm>
#include <utility>

#include "ui/instedit/model/EditModel.h"
#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/ToolkitMessages.h"
#include "ui/toolkit/keyboard/KeyboardSplitControl.h"
#include "utils/NoteNames.h"

namespace {

constexpr int kKeys = CKeyboardControl::kKeyCount;
constexpr int kMinIdlePeriod = 20;
constexpr int kMaxIdlePeriod = 250;
constexpr int kSlowIdlePeriod = 100; // above it keys stay lit between ticks
constexpr int kLitTime = 100;        // ms a released key stays lit
constexpr int kBandHeight = 6;
constexpr Gdiplus::ARGB kBandColour = 0xFFC8C8C8;
constexpr Gdiplus::ARGB kBandTop = 0xFFE0E0E0;
constexpr Gdiplus::ARGB kBandBottom = 0xFF202020;
// Alpha 0 is fully transparent. It marks a region neither current nor selected and, outside region
// editing, a key that the instrument maps.
constexpr Gdiplus::ARGB kUncoloured = 0x00000000;
constexpr int kHighestShownKey = 84; // the keyboard shows at least 36..84
constexpr int kLowestShownKey = 36;

// GetKeyState gives a negative value while a key is down, as of the last input message this thread
// took from its queue.
bool Held(int key)
{
    return ::GetKeyState(key) < 0;
}

} // namespace

BEGIN_MESSAGE_MAP(CPluginKeyboardWnd, CKeyboardWnd)
ON_WM_SIZE()
ON_WM_DESTROY()
ON_MESSAGE(UWM_CONTROL_CLICKED, OnControlClicked)
ON_MESSAGE(UWM_NOTE_ON, OnNoteOn)
ON_MESSAGE(UWM_NOTE_OFF, OnNoteOff)
ON_MESSAGE(UWM_ZONE_SELECT, OnZoneSelect)
END_MESSAGE_MAP()

CPluginKeyboardWnd::CPluginKeyboardWnd(const tXS3WndStyle* style, CEditModel* model,
                                       IKeyboardStripSource* source)
    : CKeyboardWnd(style, 0), m_model(model), m_source(source)
{}

// OnDestroy has normally freed the bar and cleared the pointer, which makes this a delete of null.
// It matters when the object goes without its window having been destroyed.
CPluginKeyboardWnd::~CPluginKeyboardWnd()
{
    delete m_zoneBar;
}

BOOL CPluginKeyboardWnd::Create(bool topLevel, int sizeStyle, const RECT* rect, CWnd* parent, UINT id,
                                CXS3BaseWnd* owner, bool drawNow)
{
    // The panel and its zone bar are drawn once, when both are made and placed.
    const bool couldDraw = std::exchange(m_drawingEnabled, false);
    // The base class is told not to draw, and drawing is switched back to its earlier state on
    // failure as well as on success.
    if (!CKeyboardWnd::Create(topLevel, sizeStyle, rect, parent, id, owner, false)) {
        m_drawingEnabled = couldDraw;
        return FALSE;
    }
    ModifyStyle(0, WS_CLIPSIBLINGS);
    CreateChildren();
    // Restored before RedrawAll, so that this one drawing runs under the caller's own setting.
    m_drawingEnabled = couldDraw;
    RedrawAll();
    return TRUE;
}

void CPluginKeyboardWnd::CreateChildren()
{
    const tXS3WndStyle childStyle = kBufferedWndStyle;
    // The right edge of m_keyboardRect is inclusive, hence the 1: edges 10 and 709 make 700
    // pixels. The bar's rectangle below has an exclusive right edge, as Windows expects.
    const int width = m_keyboardRect.right - m_keyboardRect.left + 1;
    m_zoneBar = new CKeyboardSplitControl(&childStyle, width, kZoneBarHeight, 0);
    const RECT barRect{m_keyboardRect.left, kZoneBarTop, m_keyboardRect.left + width,
                       kZoneBarTop + kZoneBarHeight};
    m_zoneBar->Create(&barRect, this, kZoneBarId, this, false);
    ShowZoneBar();
    m_keyboard->m_octaveNumberBase = KeyboardOctaveBase(ReadMiddleCOctave());
    if (m_model != nullptr) {
        m_keyDimension = HasKeyDimension();
        int high = kHighestShownKey;
        int low = kLowestShownKey;
        const int regions = m_model->GetRegionCount();
        if (regions > 0) {
            // Taking the low key of the first region and the high key of the last as the outer
            // limits relies on the regions being in key order.
            high = std::max(high, m_model->GetRegionHighKey(regions - 1));
            low = std::min(low, m_model->GetRegionLowKey(0));
        }
        if (m_keyDimension) {
            high = std::max(high, m_model->GetKeyDimHigh());
            low = std::min(low, m_model->GetKeyDimLow());
        }
        m_keyboard->EnsureKeyVisible(std::clamp(high, 0, kKeys - 1));
        // The low end is rounded down to the C that starts its octave: a lowest key of 29 asks for
        // 24. A negative key is raised to 0 first.
        m_keyboard->EnsureKeyVisible(std::max(low, 0) / 12 * 12);
    }
    // Placed after the visible range is settled, because the bar copies the keys' x positions as
    // they are at this moment.
    LayoutZoneBar();
    Recolour();
    RefreshZones();
}

// Gives the bar the x position of every key, so that its zones line up with the keys below their
// ends. It has to run again after whatever may move the keys: a new size, a new size style or a
// click on a control.
void CPluginKeyboardWnd::LayoutZoneBar()
{
    if (m_zoneBar == nullptr || m_zoneBar->m_hWnd == nullptr)
        return;
    const int width = m_keyboardRect.right - m_keyboardRect.left + 1;
    ::SetWindowPos(m_zoneBar->m_hWnd, nullptr, m_keyboardRect.left, kZoneBarTop, width, kZoneBarHeight,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    int32_t positions[kKeys];
    for (int key = 0; key < kKeys; ++key)
        positions[key] = m_keyboard->KeyToX(key);
    m_zoneBar->SetKeyPositions(kKeys, positions);
}

void CPluginKeyboardWnd::ShowZoneBar()
{
    if (m_zoneBar == nullptr || m_zoneBar->m_hWnd == nullptr)
        return;
    // The back buffer is drawn by the tree, not by the window's visibility.
    m_zoneBar->ShowWindow(m_editMode ? SW_SHOW : SW_HIDE);
    m_zoneBar->m_drawingEnabled = m_editMode;
}

// May be called before the window exists: the steps return early without their children, and
// CreateChildren applies the stored mode later.
void CPluginKeyboardWnd::SetEditMode(bool on)
{
    m_editMode = on;
    ShowZoneBar();
    Recolour();
    RefreshZones();
    if (m_hWnd != nullptr)
        RedrawAll();
}

// Only a changed instrument lets go of the keys; the other updates recolour and leave held or lit
// keys as they are. Unknown codes are ignored.
void CPluginKeyboardWnd::OnEditorUpdate(int code)
{
    switch (code) {
    case kUpdateInstrumentChanged:
        ReleaseAllKeys();
        Recolour();
        RefreshZones();
        break;
    case kUpdateRecolour:
    case kUpdateSelectionChanged:
    case kUpdateTypeChanged:
    case kUpdateStackChanged:
        Recolour();
        RefreshZones();
        break;
    default:
        break;
    }
}

void CPluginKeyboardWnd::ReleaseAllKeys()
{
    for (int key = 0; key < kKeys; ++key) {
        if (m_keyboard->GetPressCount(key) != 0) {
            m_keyboard->ReleaseKey(key, true);
            m_keyboard->InvalidateKey(key);
        }
    }
    std::fill(std::begin(m_lastEvents), std::end(m_lastEvents), uint8_t{0});
    std::fill(std::begin(m_lastVelocities), std::end(m_lastVelocities), uint8_t{0});
    std::fill(std::begin(m_countdown), std::end(m_countdown), uint8_t{0});
    std::fill(std::begin(m_lit), std::end(m_lit), false);
    // The next RefreshKeys then takes the engine's counts as its starting point. Without this, a
    // key whose count stands at 5 would differ from the zero just stored and light up as if
    // struck.
    m_firstRefresh = true;
}

void CPluginKeyboardWnd::SetIdlePeriod(int milliseconds)
{
    // The editor passes 0 when it counted no idle calls, and the lower limit turns that into 20,
    // which also keeps the division below from failing.
    m_idlePeriod = std::clamp(milliseconds, kMinIdlePeriod, kMaxIdlePeriod);
    // The lit time in idle ticks, rounded up or one more: a period of 30 ms gives 100 / 30 + 1 =
    // 4. The clamped range yields 1 to 6, so a countdown never starts at 0 and fits its byte.
    m_decay = kLitTime / m_idlePeriod + 1;
    if (m_idlePeriod > kSlowIdlePeriod)
        m_keyboard->m_optionBits |= CKeyboardControl::kKeysStayLit;
    else
        m_keyboard->m_optionBits &= ~CKeyboardControl::kKeysStayLit;
}

void CPluginKeyboardWnd::GetVelocity(int* velocity, bool* automatic) const
{
    if (velocity != nullptr)
        *velocity = m_velocity;
    if (automatic != nullptr)
        *automatic = m_autoVelocity;
}

// Needs the child controls to exist already. The number is kept and shown even in automatic mode,
// where the keyboard gets -1 in place of a fixed velocity.
void CPluginKeyboardWnd::SetVelocity(int velocity, bool automatic)
{
    m_velocity = std::clamp(velocity, 1, 127);
    m_autoVelocity = automatic;
    m_keyboard->m_fixedVelocity = automatic ? -1 : m_velocity;
    m_auto->SetStatePair(true, automatic);
    m_fader->SetValue(m_velocity);
    m_velocityDisplay->SetNumber(m_velocity);
    // Grey while the velocity follows the keys, still readable on the white field.
    m_velocityDisplay->m_textColour = automatic ? 0xFF6E6E6E : 0xFF000000;
    if (m_hWnd != nullptr)
        RedrawAll();
}

// A new key size moves the keys, so the zone bar needs their positions again.
void CPluginKeyboardWnd::SetSizeStyle(int sizeStyle, bool resize)
{
    CKeyboardWnd::SetSizeStyle(sizeStyle, resize);
    LayoutZoneBar();
}

// ---- Key lights -------------------------------------------------------------------------

bool CPluginKeyboardWnd::MoveMark(int32_t* marked, int key)
{
    // A key out of range means no mark, so callers can pass -1 to remove one.
    if (key < 0 || key >= kKeys)
        key = -1;
    // False tells RefreshKeys that nothing moved. A move from 60 to 62 invalidates both keys, the
    // old one to lose its mark and the new one to show it.
    if (*marked == key)
        return false;
    if (*marked >= 0) {
        m_keyboard->SetKeyMarker(*marked, false);
        m_keyboard->InvalidateKey(*marked);
    }
    *marked = key;
    if (key >= 0) {
        m_keyboard->SetKeyMarker(key, true);
        m_keyboard->InvalidateKey(key);
    }
    return true;
}

// Compares the source's bytes with those of the previous tick, so it must run regularly:
// countdowns are measured in calls, not in milliseconds. Presses and releases only mark keys as
// dirty, and one redraw at the end shows them together.
void CPluginKeyboardWnd::RefreshKeys()
{
    const uint8_t* events = m_source != nullptr ? m_source->GetKeyEvents() : nullptr;
    const uint8_t* velocities = m_source != nullptr ? m_source->GetKeyVelocities() : nullptr;
    if (events == nullptr || velocities == nullptr || m_keyboard == nullptr)
        return;
    // The first pass only records the counts, so that notes played earlier do not light up. A key
    // already held then stays dark until it is struck again.
    if (m_firstRefresh) {
        m_firstRefresh = false;
        std::copy(events, events + kKeys, m_lastEvents);
        return;
    }
    int firstPressed = -1;
    int firstVelocity = 0;
    // The engine counts note-ons in the event bytes and clears a key's velocity when the
    // key is released: a changed byte is a new strike, a velocity gone to 0 a release,
    // after which the key stays lit for the countdown.
    for (int key = 0; key < kKeys; ++key) {
        const uint8_t velocity = velocities[key];
        // Tested for equality only, so a count wrapping from 255 to 0 still reads as a strike.
        if (events[key] == m_lastEvents[key]) {
            // With m_decay 4, the tick that sees the release sets 4 and the following ones count
            // 3, 2, 1, 0; the key goes dark on the fourth of them.
            if (m_lastVelocities[key] != 0 && velocity == 0)
                m_countdown[key] = static_cast<uint8_t>(m_decay);
            else if (m_countdown[key] > 0)
                --m_countdown[key];
            m_lastVelocities[key] = velocity;
            // The velocity is tested too, because the countdown set at the strike runs out while a
            // long note is still held.
            if (m_countdown[key] == 0 && velocity == 0 && m_lit[key]) {
                // Only the strip's own press goes: a key the mouse holds stays down.
                m_lit[key] = false;
                if (m_keyboard->GetPressCount(key) > 0)
                    m_keyboard->ReleaseKey(key, false);
                m_keyboard->InvalidateKey(key);
            }
            continue;
        }
        // A key struck again while lit is not pressed a second time, so each lit key holds one
        // press of the strip's and the single release above balances it.
        if (!m_lit[key]) {
            m_lit[key] = true;
            m_keyboard->PressKey(key);
            m_keyboard->InvalidateKey(key);
        }
        // When several keys are struck within one tick, the lowest one sets the velocity and picks
        // the region.
        if (firstPressed < 0) {
            firstPressed = key;
            firstVelocity = velocity;
        }
        m_lastEvents[key] = events[key];
        m_lastVelocities[key] = velocity;
        // Started at the strike as well, since a note struck and released between two ticks
        // arrives with velocity 0 and no later release would be seen.
        m_countdown[key] = static_cast<uint8_t>(m_decay);
    }

    // The played key of a Keyboard dimension, and the key a keyswitch stack has switched
    // to: the stack's range starts at its low key, and the selection counts from there.
    bool marksMoved = false;
    if (m_model != nullptr)
        marksMoved |= MoveMark(&m_markedPlayedKey, HasKeyDimension() ? m_model->GetPlayedKey() : -1);
    // The rule is set only after Recolour found a valid keyswitch range. With a low key of 24,
    // selection 2 puts the mark on key 26.
    const int selection = m_keyswitch.keyswitchRule ? m_source->GetKeyswitchSelection() : -1;
    marksMoved |= MoveMark(&m_markedKeyswitchKey, selection >= 0 ? m_keyswitch.low + selection : -1);

    if (firstPressed >= 0 && m_model != nullptr) {
        // A velocity of 0 means the note has already ended, so the model keeps its last real one.
        if (firstVelocity > 0)
            m_model->SetLastVelocity(firstVelocity);
        const int region = m_model->GetFollowKey() ? m_model->FindRegionForKey(firstPressed) : -1;
        const int current = m_model->GetCurrentRegion();
        if (region >= 0 && region != current) {
            // Compared before SelectRegion, while the old region is still the current one.
            const bool layoutDiffers = !m_model->HasSameLayout(region);
            if (!Held(VK_CONTROL))
                m_model->ClearRegionSelection();
            // Shift adds the whole span in either direction: from current region 5 to region 2 it
            // selects 2 to 5. Without Control the earlier selection has been cleared by then.
            if (Held(VK_SHIFT) && current >= 0) {
                for (int r = std::min(current, region); r <= std::max(current, region); ++r)
                    m_model->SetRegionSelected(r, true);
            }
            m_model->SelectRegion(region);
            NotifySelection(layoutDiffers);
            RefreshZones();
        }
    }
    if (marksMoved || m_keyboard->GetDirtyCount() != 0)
        m_keyboard->RedrawDirtyKeys();
}

// Posted, so the editor reacts after this idle pass is done and does not recolour the keyboard in
// the middle of it. An lParam of 1 makes it drop the chosen dimension regions.
void CPluginKeyboardWnd::NotifySelection(bool layoutDiffers)
{
    HWND parent = ::GetParent(m_hWnd);
    if (parent != nullptr)
        ::PostMessage(parent, UWM_EDIT_SELECTION_CHANGED, static_cast<WPARAM>(GetDlgCtrlID()),
                      layoutDiffers ? 1 : 0);
}

bool CPluginKeyboardWnd::HasKeyDimension() const
{
    return m_model != nullptr && m_model->GetInstrument() != nullptr &&
           m_model->FindDimension(kDimTypeKeyboard) >= 0;
}

// ---- Colours ----------------------------------------------------------------------------

int CPluginKeyboardWnd::AddZone(const wchar_t* text, Gdiplus::ARGB colour, bool hatch)
{
    // Zones of one look are shared, so that 128 regions never run out of zones.
    for (int i = 0; i < m_keyboard->GetZoneCount(); ++i) {
        const tKeyZone* zone = m_keyboard->GetZone(i);
        if (zone->colour == colour && zone->hatch == hatch && zone->text == text)
            return i;
    }
    // The index stays usable until the next ClearZones, so zones are looked up anew in each
    // recolouring.
    return m_keyboard->AddZone(text, colour, hatch);
}

// Builds the colours in layers, where a later range replaces an earlier one: the base colours
// first, then the Keyboard dimension, then the stack's keyswitches. Clearing the zones voids every
// index kept from before, which is why the outside zone is added again right away.
void CPluginKeyboardWnd::Recolour()
{
    if (m_keyboard == nullptr)
        return;
    m_keyboard->ClearZones();
    m_outsideZone = m_keyboard->AddZone(L"", kDefaultZoneColour, false);
    m_keyDimZone = -1;
    // Forgotten here and set again only by ColourKeyswitch; otherwise RefreshKeys would go on
    // marking keys of a stack that is gone.
    m_keyswitch = tStackKeyswitch{};
    uint8_t map[kKeys] = {};
    // The call serves to learn whether there is an instrument; ColourKeyMap fetches the map again
    // for its own use.
    const bool hasInstrument = m_source != nullptr && m_source->GetKeyMap(map);
    if (!hasInstrument) {
        // No instrument: the whole keyboard is greyed.
        m_keyboard->SetRangeZone(0, kKeys - 1, m_outsideZone);
    } else if (m_editMode && m_model != nullptr && m_model->GetInstrument() != nullptr) {
        ColourRegions();
    } else {
        ColourKeyMap();
    }
    m_keyDimension = HasKeyDimension();
    if (hasInstrument && m_keyDimension) {
        m_keyDimZone = AddZone(L"keydim", kKeyDimColour, false);
        m_keyboard->SetRangeZone(m_model->GetKeyDimLow(), m_model->GetKeyDimHigh(), m_keyDimZone);
    }
    if (hasInstrument)
        ColourKeyswitch();
    for (int key = 0; key < kKeys; ++key)
        m_keyboard->InvalidateKey(key);
    // While the panel is made (or held undrawn) its one drawing shows the new colours.
    if (m_hWnd != nullptr && m_drawingEnabled && m_keyboard->m_hWnd != nullptr)
        m_keyboard->Redraw(false);
}

// Keys that belong to no region keep the outside zone laid down first. Where regions overlap, the
// one with the higher index shows.
void CPluginKeyboardWnd::ColourRegions()
{
    m_keyboard->SetRangeZone(0, kKeys - 1, m_outsideZone);
    const int current = m_model->GetCurrentRegion();
    const bool marksLayouts = m_model->GetSelectScope() != 4;
    for (int r = 0; r < m_model->GetRegionCount(); ++r) {
        Gdiplus::ARGB colour = kUncoloured;
        // The current region's colour goes before the selected one, as the current region may be
        // selected too.
        if (r == current)
            colour = kCurrentRegionColour;
        else if (m_model->IsRegionSelected(r))
            colour = kSelectedRegionColour;
        const bool hatch = marksLayouts && !m_model->HasSameLayout(r);
        m_keyboard->SetRangeZone(m_model->GetRegionLowKey(r), m_model->GetRegionHighKey(r),
                                 AddZone(L"", colour, hatch));
    }
}

void CPluginKeyboardWnd::ColourKeyMap()
{
    uint8_t map[kKeys] = {};
    m_source->GetKeyMap(map);
    const int mapped = AddZone(L"", kUncoloured, false);
    // Only bit 0 of a map byte decides whether the key counts as mapped.
    for (int key = 0; key < kKeys; ++key)
        m_keyboard->SetKeyZone(key, (map[key] & 1) != 0 ? mapped : m_outsideZone);
}

void CPluginKeyboardWnd::ColourKeyswitch()
{
    tStackKeyswitch keyswitch;
    if (!m_source->GetStackKeyswitch(&keyswitch) || !keyswitch.keyswitchRule)
        return;
    const int low = std::clamp(keyswitch.low, 0, kKeys - 1);
    const int high = std::clamp(keyswitch.high, 0, kKeys - 1);
    // Leaving here keeps m_keyswitch in its cleared state, so no keyswitch is marked either.
    if (high < low)
        return;
    m_keyswitch = keyswitch;
    // The clamped low key is stored, as RefreshKeys counts the selection from it.
    m_keyswitch.low = low;
    m_keyboard->SetRangeZone(low, high, AddZone(L"stack keyswitch", kKeyswitchColour, false));
    if (keyswitch.memberPosition < 0)
        return;
    // Member positions count from the low key: in a range of 24 to 35, position 3 owns key 27,
    // while position 12 would give 36 and gets no colour. The own key is set after the range,
    // which would otherwise cover it.
    const int own = low + keyswitch.memberPosition;
    if (own <= high)
        m_keyboard->SetKeyZone(own, AddZone(L"", kOwnKeyswitchColour, false));
}

// ---- Zone bar ---------------------------------------------------------------------------

void CPluginKeyboardWnd::RefreshZones()
{
    if (m_zoneBar == nullptr || m_model == nullptr)
        return;
    m_zoneBar->SetOptions(CKeyboardSplitControl::kAllSelectedColour, m_model->GetSelectMode() == 1);
    // Without an instrument the count is 0, which empties the bar. The count must stay within
    // kEditMaxRegions, the size of the array filled below.
    const int count = m_model->GetInstrument() != nullptr ? m_model->GetRegionCount() : 0;
    uint16_t ranges[kEditMaxRegions] = {};
    // Each range holds the low key in its low byte and the high key above it: keys 36 to 47 become
    // 0x2F24.
    for (int r = 0; r < count; ++r)
        ranges[r] = static_cast<uint16_t>(m_model->GetRegionLowKey(r) | m_model->GetRegionHighKey(r) << 8);
    m_zoneBar->SetZones(count, ranges);
    // The bar's selection is rebuilt from the model after the zones are replaced, so the model has
    // the last word.
    m_zoneBar->ClearSelection();
    for (int r = 0; r < count; ++r)
        m_zoneBar->SelectZone(r, m_model->IsRegionSelected(r));
    if (m_model->GetCurrentRegion() >= 0 && m_model->GetCurrentRegion() < count)
        m_zoneBar->SetCurrentZone(m_model->GetCurrentRegion());
    if (m_editMode && m_drawingEnabled && m_zoneBar->m_hWnd != nullptr)
        m_zoneBar->Redraw(false);
}

// Here the bar leads and the model follows: the selection flags are copied first, then the current
// region. The message is sent, not posted, so the editor has updated the page and this keyboard
// before the call returns.
LRESULT CPluginKeyboardWnd::OnZoneSelect(WPARAM wParam, LPARAM lParam)
{
    if (m_model == nullptr || m_zoneBar == nullptr)
        return 0;
    const int count = m_model->GetRegionCount();
    for (int r = 0; r < count; ++r)
        m_model->SetRegionSelected(r, m_zoneBar->IsZoneSelected(r));
    const int chosen = m_zoneBar->GetCurrentZone();
    if (chosen >= 0 && chosen < count && chosen != m_model->GetCurrentRegion()) {
        const bool layoutDiffers = !m_model->HasSameLayout(chosen);
        m_model->SelectRegion(chosen);
        // Set once more from the bar, so that its state holds whatever SelectRegion did to the
        // flag.
        m_model->SetRegionSelected(chosen, m_zoneBar->IsZoneSelected(chosen));
        HWND parent = ::GetParent(m_hWnd);
        if (parent != nullptr)
            ::SendMessage(parent, UWM_EDIT_SELECTION_CHANGED, static_cast<WPARAM>(GetDlgCtrlID()),
                          layoutDiffers ? 1 : 0);
    } else {
        // The current region is unchanged and no message goes out, so the new selection colours
        // have to be drawn from here.
        Recolour();
    }
    return 0;
}

// ---- Messages ---------------------------------------------------------------------------

LRESULT CPluginKeyboardWnd::OnNoteOn(WPARAM wParam, LPARAM lParam)
{
    // The two low bytes of lParam are passed on as separate numbers: 0x643C gives 60 and 100.
    if (m_source != nullptr)
        m_source->SendNoteEvent(static_cast<int>(lParam & 0xFF), static_cast<int>((lParam >> 8) & 0xFF),
                                true);
    return 0;
}

LRESULT CPluginKeyboardWnd::OnNoteOff(WPARAM wParam, LPARAM lParam)
{
    if (m_source != nullptr)
        m_source->SendNoteEvent(static_cast<int>(lParam & 0xFF), static_cast<int>((lParam >> 8) & 0xFF),
                                false);
    return 0;
}

LRESULT CPluginKeyboardWnd::OnControlClicked(WPARAM wParam, LPARAM lParam)
{
    // The base class goes first, because the click may change which keys show and where they lie.
    const LRESULT result = CKeyboardWnd::OnControlClicked(wParam, lParam);
    LayoutZoneBar();
    RefreshZones();
    return result;
}

void CPluginKeyboardWnd::OnSize(UINT type, int cx, int cy)
{
    CKeyboardWnd::OnSize(type, cx, cy);
    // A size message can come while the window is still being created; both calls return early
    // until the zone bar exists.
    LayoutZoneBar();
    RefreshZones();
}

void CPluginKeyboardWnd::OnDestroy()
{
    // The bar's window is destroyed before its object is freed. Clearing the pointer makes later
    // layout calls and the destructor find nothing to do.
    if (m_zoneBar != nullptr && m_zoneBar->m_hWnd != nullptr)
        m_zoneBar->DestroyWindow();
    delete m_zoneBar;
    m_zoneBar = nullptr;
    CKeyboardWnd::OnDestroy();
}

void CPluginKeyboardWnd::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    CKeyboardWnd::Draw(graphics, clip);
    // In edit mode the zone bar is shown and the band is left out. Otherwise it is painted after
    // the base class, so that it lies on top.
    if (m_editMode)
        return;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    Gdiplus::SolidBrush band{Gdiplus::Color(kBandColour)};
    graphics->FillRectangle(&band, 0, 0, static_cast<int>(client.right), kBandHeight);
    Gdiplus::Pen top(Gdiplus::Color(kBandTop), 1.0F);
    Gdiplus::Pen bottom(Gdiplus::Color(kBandBottom), 1.0F);
    graphics->DrawLine(&top, 0, 0, static_cast<int>(client.right), 0);
    // The band covers rows 0 to 5, so its dark lower line is drawn at kBandHeight - 1, which is
    // still inside it.
    graphics->DrawLine(&bottom, 0, kBandHeight - 1, static_cast<int>(client.right), kBandHeight - 1);
}
